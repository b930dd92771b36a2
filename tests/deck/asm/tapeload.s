; Tape load test program for the console models.
;
; Loads a line-packet cassette the way a BASIC load routine does: port A of
; the adapter is made an input on bit 7 (the tape signal), every cell is
; measured by counting samples from one rising edge to the next, and a cell
; counts as a 1 when it is clearly longer than a 0 cell. The 0-cell length
; is learnt from the leader (or the lead-in) first, so the same program
; reads every speed.
;
; A packet is found by its sync run 1110011 (the lead-in never holds three
; 1 cells in a row); then come 64 payload bytes, byte 63 first, and a
; checksum, the sum of the payload bytes. Line payloads are stored one after
; the other; the first all-zero payload is an end packet, and a second end
; packet must follow it.
;
; Verdict in RESULT: kPass when every packet had its checksum and the stream
; ended with two end packets; kBadSum + n when packet n failed its
; checksum; kTooMany when there were more lines than the buffer holds;
; kNoSecondEnd when the second end packet was missing.
; LINES: program lines read. Payloads from BUFFER on, 64 bytes per line,
; byte 0 first.

PORTA     = $1000         ; adapter port A data / direction
CTRLA     = $1001         ; adapter control A: bit 2 selects data

RESULT    = $00F0
LINES     = $00F1
ZEROLEN   = $00F2         ; samples in a 0 cell, learnt from the leader
THRESHOLD = $00F3         ; samples from which a cell is a 1
SHIFT     = $00F4         ; the last cells read, newest in bit 0
VALUE     = $00F5         ; byte being assembled
COUNT     = $00F6         ; cells left in the byte
SUM       = $00F7
PTR       = $00F8         ; payload destination (two bytes)
ENDS      = $00FA         ; end packets seen
CHECK     = $00FB         ; checksum read from the tape

BUFFER    = $0200         ; line payloads
MAXLINES  = 6             ; $0200-$037F

kPass        = $01
kBadSum      = $80
kTooMany     = $C0
kNoSecondEnd = $C1
kSync        = %01110011  ; 1, 1, 1, 0, 0, 1, 1 in the low seven bits
kLearnCells  = 8          ; cells looked at to find a 0 cell

.segment "CODE"

start:
        sei
        cld
        ldx #$FF
        txs
        lda #0
        sta RESULT
        sta LINES
        sta ENDS
        lda #<BUFFER
        sta PTR
        lda #>BUFFER
        sta PTR+1

        ; Port A bit 7 an input, the other bits outputs.
        lda #$00
        sta CTRLA           ; select the direction register
        lda #$7F
        sta PORTA
        lda #$04
        sta CTRLA           ; select the data register

        ; Learn the length of a 0 cell: the shortest of a few cells, after
        ; one cell to find the first rising edge.
        jsr readcell
        lda #$FF
        sta ZEROLEN
        ldy #kLearnCells
learn:  jsr readcell
        cpx ZEROLEN
        bcs :+
        stx ZEROLEN
:       dey
        bne learn
        ; A 1 cell is at least 1.75 times a 0 cell: split at 1.375.
        lda ZEROLEN
        lsr a
        lsr a
        sta THRESHOLD
        lda ZEROLEN
        lsr a
        lsr a
        lsr a
        clc
        adc THRESHOLD
        adc ZEROLEN
        sta THRESHOLD

packet:
        ; Hunt for the sync run.
        lda #0
        sta SHIFT
sync:   jsr readbit
        rol SHIFT
        lda SHIFT
        and #$7F
        cmp #kSync
        bne sync

        ; Payload, byte 63 first, then the checksum.
        ldy #63
payload:
        jsr readbyte
        sta (PTR),y
        dey
        bpl payload
        jsr readbyte
        sta CHECK

        ldy #63
        lda #0
sumloop:
        clc
        adc (PTR),y
        dey
        bpl sumloop
        cmp CHECK
        beq goodsum
        lda LINES
        clc
        adc ENDS
        ora #kBadSum
        sta RESULT
        jmp done

goodsum:
        ; An all-zero payload is an end packet.
        ldy #63
        lda #0
zeroloop:
        ora (PTR),y
        dey
        bpl zeroloop
        cmp #0
        bne newline
        inc ENDS
        lda ENDS
        cmp #2
        bne packet
        lda #kPass
        sta RESULT
        jmp done

newline:
        lda ENDS
        beq :+
        lda #kNoSecondEnd   ; a line after an end packet
        sta RESULT
        jmp done
:       inc LINES
        lda LINES
        cmp #MAXLINES
        bcc :+
        lda #kTooMany
        sta RESULT
        jmp done
:       lda PTR
        clc
        adc #64
        sta PTR
        bcc :+
        inc PTR+1
:       jmp packet

done:   jmp done

; readbyte: eight cells, the first into bit 7. Returns the byte in A; keeps Y.
readbyte:
        lda #8
        sta COUNT
:       jsr readbit
        rol VALUE
        dec COUNT
        bne :-
        lda VALUE
        rts

; readbit: measures one cell; carry set for a 1 cell.
readbit:
        jsr readcell
        cpx THRESHOLD
        rts

; readcell: counts samples until the input has been high, then low, and rises
; again. Returns the count in X; keeps Y.
readcell:
        ldx #0
@high:  inx
        bit PORTA
        bmi @high
@low:   inx
        bit PORTA
        bpl @low
        rts
