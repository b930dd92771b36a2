; Tape save test program for the console models.
;
; Sends MESSAGE and then the three bits 1, 0, 1 through the recording
; handshake, the way a BASIC save routine does: port A is all outputs, and
; each cycle of the tape signal is one write of $80 to port A with the
; accumulator holding the model's value for a 1 or a 0 bit. The runner
; puts the two accumulator values of the model at ONE and ZERO.
;
; RESULT becomes kPass once everything has been sent.

PORTA   = $1000         ; adapter port A data / direction
CTRLA   = $1001         ; adapter control A: bit 2 selects data

ONE     = $00E0         ; accumulator for a 1 bit (set by the runner)
ZERO    = $00E1         ; accumulator for a 0 bit (set by the runner)
RESULT  = $00F0
VALUE   = $00F5
COUNT   = $00F6

kPass      = $01
kHandshake = $80        ; the byte written for every recorded cycle

.segment "CODE"

start:
        sei
        cld
        ldx #$FF
        txs
        lda #0
        sta RESULT
        sta CTRLA           ; select the direction register
        lda #$FF
        sta PORTA           ; every bit an output
        lda #$04
        sta CTRLA           ; select the data register

        ldy #0
nextbyte:
        lda message,y
        sta VALUE
        lda #8
        sta COUNT
bits:   asl VALUE           ; most significant bit first, into carry
        jsr sendbit
        dec COUNT
        bne bits
        iny
        cpy #messageEnd - message
        bne nextbyte

        sec
        jsr sendbit
        clc
        jsr sendbit
        sec
        jsr sendbit

        lda #kPass
        sta RESULT
done:   jmp done

; sendbit: records the bit in carry.
sendbit:
        ldx #kHandshake
        lda ZERO
        bcc :+
        lda ONE
:       stx PORTA
        rts

message:
        .byte "QUILLON", $00, $FF, $5A, $A5, $0D
messageEnd:
