; A short program for the monitor sessions, and one instruction of every
; addressing mode for the disassembler (never executed).
.include "check.inc"
        HEADER irq, irq

start:  lda #$12        ; $4009
        ldx #$34        ; $400B
        ldy #$56        ; $400D
        jsr copyText    ; $400F
        nop             ; $4012
done:   jmp done        ; $4013

copyText:               ; $4016: "Quil" to $0300
        ldx #$00
:       lda text,x
        sta $0300,x
        inx
        cpx #$04
        bne :-
        rts
irq:    rti

text:   .byte "Quil"

modes:  asl a
        lda #$12
        lda $34
        lda $35,x
        ldx $36,y
        lda $1234
        lda $1234,x
        lda $1234,y
        .byte $6C       ; jmp ($12FF)
        .word $12FF
        lda ($44,x)
        lda ($45),y
self:   bne self
        bpl modes
        .byte $02
        brk
        rti
