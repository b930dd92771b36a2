; The data and control ports: the control port's first-byte latch, the
; read-ahead byte, and address set-ups.
;
; Each case of the table leaves one byte read from the data port in
; RECORD + case - 1 and compares it with the table's expected value.
.include "check.inc"
.include "vdp.inc"
        HEADER fail, fail

SCRATCH = $1000                 ; video RAM the cases write and read

start:  ldx #$FF
        txs
        sei
        ldx #0                  ; X: case index from 0
nextCase:
        cpx #CASES
        bne :+
        jmp pass
:       txa
        clc
        adc #1
        sta CASENO
        txa
        asl
        tay
        lda caseCode,y          ; each case is a routine returning A
        sta PTR
        lda caseCode+1,y
        sta PTR+1
        txa
        pha
        jsr callCase
        sta SAVEA
        pla
        tax
        lda SAVEA
        sta RECORD,x
        cmp expected,x
        beq :+
        jmp fail
:       inx
        jmp nextCase

callCase:
        jmp (PTR)

; Clears SCRATCH .. SCRATCH+$3F.
clearScratch:
        VWRITE SCRATCH
        lda #0
        ldy #$40
:       sta VDP_DATA_W
        dey
        bne :-
        rts

; A lone control byte, then the access of the case, then a write set-up
; of SCRATCH+2 with $A5 written there: the read-back shows where it went.
.macro LATCH_CASE name, access
name:   jsr clearScratch
        VWRITE SCRATCH+$20      ; where a data write of the case lands
        lda #$55
        sta VDP_CTRL            ; the lone first byte
        access
        VWRITE SCRATCH+2
        lda #$A5
        sta VDP_DATA_W
        VREAD SCRATCH+2
        lda VDP_DATA_R
        rts
.endmacro

        LATCH_CASE afterStatusRead, {lda VDP_STATUS}
        LATCH_CASE afterDataRead, {lda VDP_DATA_R}
.macro WRITE_EE
        lda #$EE
        sta VDP_DATA_W
.endmacro
        LATCH_CASE afterDataWrite, WRITE_EE

; Two bytes written from SCRATCH: $11, $22; the read-ahead byte is $22.
writeTwo:
        jsr clearScratch
        VWRITE SCRATCH
        lda #$11
        sta VDP_DATA_W
        lda #$22
        sta VDP_DATA_W
        rts

; A write set-up fetches nothing: the first read returns the byte the
; last write left behind, then reading goes on from the set-up address.
readAfterWriteSetUp1:
        jsr writeTwo
        VWRITE SCRATCH
        lda VDP_DATA_R
        rts
readAfterWriteSetUp2:
        jsr writeTwo
        VWRITE SCRATCH
        lda VDP_DATA_R
        lda VDP_DATA_R
        rts
readAfterWriteSetUp3:
        jsr writeTwo
        VWRITE SCRATCH
        lda VDP_DATA_R
        lda VDP_DATA_R
        lda VDP_DATA_R
        rts
; A read right after data writes returns the last byte written.
readAfterWrites:
        jsr writeTwo
        lda VDP_DATA_R
        rts
; A read set-up fetches the byte at its address.
readAfterReadSetUp:
        jsr writeTwo
        VREAD SCRATCH+1
        lda VDP_DATA_R
        rts
; A write after a read set-up lands one past the set-up address (the
; fetch advanced it); the set-up address keeps its byte.
writeAfterReadSetUp1:
        jsr writeTwo
        VREAD SCRATCH
        lda #$33
        sta VDP_DATA_W
        VREAD SCRATCH
        lda VDP_DATA_R
        rts
writeAfterReadSetUp2:
        jsr writeTwo
        VREAD SCRATCH
        lda #$33
        sta VDP_DATA_W
        VREAD SCRATCH+1
        lda VDP_DATA_R
        rts
; Reads wrap from $3FFF to 0.
readWraps:
        VWRITE $3FFF
        lda #$81
        sta VDP_DATA_W
        lda #$82
        sta VDP_DATA_W          ; wrapped to address 0
        VREAD $3FFF
        lda VDP_DATA_R
        lda VDP_DATA_R
        rts

caseCode:
        .word afterStatusRead, afterDataRead, afterDataWrite
        .word readAfterWriteSetUp1, readAfterWriteSetUp2, readAfterWriteSetUp3
        .word readAfterWrites, readAfterReadSetUp
        .word writeAfterReadSetUp1, writeAfterReadSetUp2, readWraps
expected:
        .byte $A5, $A5, $A5
        .byte $22, $11, $22
        .byte $22, $22
        .byte $11, $33, $82
CASES = (expected - caseCode) / 2

        FINISH
