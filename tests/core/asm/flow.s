; Branches, jumps, subroutines, the stack and the status bits it carries,
; BRK and RTI, and the flag instructions.
.include "check.inc"
        HEADER brkHandler, fail

SEEN_P  = $0660         ; P inside the BRK handler
SEEN_SP = $0661         ; P as BRK pushed it
SEEN_LO = $0662         ; return address BRK pushed
SEEN_HI = $0663
VECTOR  = $02FF         ; JMP indirect pointer at the end of a page

; Taken: the branch must jump over the failure.
.macro TAKEN flags, op
        SETP flags
        op :+
        jmp fail
:
.endmacro

; Not taken: the branch must fall through.
.macro NOT_TAKEN flags, op
        SETP flags
        op :+
        jmp :++
:       jmp fail
:
.endmacro

start:  php             ; first of all: P after reset, pushed unchanged
        pla
        cmp #$22
        beq :+
        jmp fail
:       ldx #$FF
        txs

        CASE 1          ; each branch on its flag, both ways
        TAKEN 0, bpl
        NOT_TAKEN FN, bpl
        TAKEN FN, bmi
        NOT_TAKEN 0, bmi
        TAKEN 0, bvc
        NOT_TAKEN FV, bvc
        TAKEN FV, bvs
        NOT_TAKEN 0, bvs
        TAKEN 0, bcc
        NOT_TAKEN FC, bcc
        TAKEN FC, bcs
        NOT_TAKEN 0, bcs
        TAKEN 0, bne
        NOT_TAKEN FZ, bne
        TAKEN FZ, beq
        NOT_TAKEN 0, beq

        CASE 2          ; a backward branch loop runs the expected count
        ldx #$05
        ldy #$00
:       iny
        dex
        bne :-
        EXPECT_Y $05

        CASE 3          ; JMP absolute
        jmp :+
        jmp fail
:

        CASE 4          ; JMP indirect
        lda #<jumped1
        sta $0680
        lda #>jumped1
        sta $0681
        jmp ($0680)
        jmp fail
jumped1:

        CASE 5          ; JMP indirect: the high byte comes from the pointer's own page
        lda #<(padRight+$10)
        sta VECTOR      ; $02FF
        lda #>padRight
        sta $0200       ; read as the high byte
        lda #>padWrong
        sta $0300       ; would be read with a carry into the page
        .byte $6C       ; jmp (VECTOR), spelled out: the assembler warns
        .word VECTOR    ; about the very page wrap this case checks
        jmp fail
jumped2:

        CASE 6          ; JSR pushes the address of its last byte; RTS returns after it
        ldx #$FF
        txs
        lda #$00
        sta $0682
        jsr subroutine
retAddr:
        EXPECT_M $0682, $01
        tsx
        EXPECT_X $FF
        EXPECT_M $01FF, >(retAddr-1)
        EXPECT_M $01FE, <(retAddr-1)

        CASE 7          ; PHA/PLA: PLA sets N and Z
        lda #$80
        pha
        lda #$00
        pha
        lda #$01
        pla
        EXPECT_ANZ $00, FZ
        pla
        EXPECT_ANZ $80, FN

        CASE 8          ; PLP sets B and R; PHP pushes P unchanged
        lda #$00
        pha
        plp
        php
        pla
        EXPECT_A $30
        lda #$CF
        pha
        plp
        php
        pla
        EXPECT_A $FF

        CASE 9          ; RTI sets only R, then pulls the return address
        lda #>afterRti
        pha
        lda #<afterRti
        pha
        lda #$00
        pha
        rti
        jmp fail
afterRti:
        php
        pla
        EXPECT_A $20

        CASE 10         ; BRK: skips one byte, pushes P with B, sets I, clears D
        SETP FD|FC      ; I clear, D set
brkAddr:
        brk
        .byte $EA       ; skipped
        php             ; back here with P restored by RTI
        pla
        and #$CF
        EXPECT_A FD|FC
        cld
        EXPECT_M SEEN_SP, FR|FB|FD|FC
        lda SEEN_P
        and #(FI|FD)
        EXPECT_A FI
        EXPECT_M SEEN_LO, <(brkAddr+2)
        EXPECT_M SEEN_HI, >(brkAddr+2)

        CASE 11         ; flag instructions set or clear their own bit
        SETP 0
        sec
        EXPECT_P FC, FC
        clc
        EXPECT_P 0, FC
        sed
        EXPECT_P FD, FD
        cld
        EXPECT_P 0, FD
        sei
        EXPECT_P FI, FI
        cli
        EXPECT_P 0, FI
        SETP FV|FN|FZ|FC
        clv
        EXPECT_P FN|FZ|FC, $CF

        CASE 12         ; NOP changes nothing
        ldx #$01
        ldy #$02
        lda #$80        ; N set
        sec
        nop
        EXPECT_P FN|FC, $CF
        EXPECT_A $80
        EXPECT_X $01
        EXPECT_Y $02

        CASE 13         ; JSR reads its target's high byte after the pushes:
                        ; a JSR in the stack page whose first push lands on
                        ; that byte goes where the pushed byte points
JSR_AT  = $01F0         ; JSR $0620, its high byte at $01F2
        lda #$20
        sta JSR_AT      ; JSR
        sta JSR_AT+1    ; target low byte $20
        lda #$06
        sta JSR_AT+2    ; target high byte $06, before the pushes
        lda #$4C        ; $0620: JMP fail (the target read ahead of the pushes)
        sta $0620
        lda #<fail
        sta $0621
        lda #>fail
        sta $0622
        lda #$4C        ; $0120: JMP jsrPushed (the target after the pushes)
        sta $0120
        lda #<jsrPushed
        sta $0121
        lda #>jsrPushed
        sta $0122
        ldx #<(JSR_AT+2)
        txs             ; the first push (PCH = $01) goes to $01F2
        jmp JSR_AT
jsrPushed:
        tsx
        EXPECT_X <JSR_AT
        EXPECT_M JSR_AT+2, >(JSR_AT+2)
        EXPECT_M JSR_AT+1, <(JSR_AT+2)
        ldx #$FF
        txs

        jmp pass

subroutine:
        inc $0682
        rts

brkHandler:
        php
        pla
        sta SEEN_P
        tsx
        lda $0101,x     ; stacked P
        sta SEEN_SP
        lda $0102,x
        sta SEEN_LO
        lda $0103,x
        sta SEEN_HI
        rti

        FINISH

; Two landing pads at the same offset of two pages: the right one goes on,
; the one a carry into the pointer's page would reach fails.
.segment "PADS"
padRight:
        .res $10, $EA
        jmp jumped2
        .res $100 - $13, $EA
padWrong:
        .res $10, $EA
        jmp fail
