; The status register and sprites: the fifth-sprite flag and number held
; until a status read, a status read clearing bits 7-5, the coincidence
; flag only for pixels two sprites have in common (colour 0 and magnified
; sprites too, not sprites hidden by the fifth-sprite rule), sprites
; entering at the top counting on the lines they reach, and register
; numbers decoded from bits 2-0 only.
;
; Each case writes its sprite attribute table and R1, lets two frames pass
; and records the two status reads of the second frame interrupt at
; RECORD + 2 x (case - 1): the first, masked with the case's mask, must
; equal the case's value; the second must have bits 7-5 clear.
.include "check.inc"
.include "vdp.inc"
        HEADER frameIrq, fail

ATTRIBUTES      = $1000         ; R5 = $20
OTHER_TABLE     = $1080         ; R5 = $21
SPRITE_PATTERNS = $1800         ; R6 = $03
END             = $D0           ; Y that ends the sprite list
R1_SPRITES      = $C0           ; 16K, display on, 8 x 8
R1_MAGNIFIED    = $C1
FLAGS           = $E0           ; frame, fifth sprite, coincidence
CASE_BYTES      = 7             ; R1, mask, value, sprites, R5, its second byte

start:  ldx #$FF
        txs
        VREG $00, $80           ; graphics 1
        VREG R1_SPRITES, $81
        VREG $01, $82           ; names at $0400
        VREG $00, $83
        VREG $01, $84           ; patterns at $0800
        VREG $20, $85           ; sprite attributes at $1000
        VREG $03, $86           ; sprite patterns at $1800
        VREG $F4, $87
        VWRITE SPRITE_PATTERNS  ; pattern 0 solid, pattern 1 one pixel
        ldy #8
        lda #$FF
:       sta VDP_DATA_W
        dey
        bne :-
        lda #$80
        sta VDP_DATA_W
        lda #0
        ldy #7
:       sta VDP_DATA_W
        dey
        bne :-
        VWRITE OTHER_TABLE      ; eight sprites, the fifth on a line is 7
        ldy #0
:       lda otherTable,y
        sta VDP_DATA_W
        iny
        cpy #otherTableEnd - otherTable
        bne :-
        cli

        ldx #0                  ; X: offset of the case in the table
        lda #1
        sta CASENO
nextCase:
        cpx #casesEnd - cases
        bne :+
        jmp pass
:       lda cases+3,x           ; the case's sprites into ATTRIBUTES
        sta PTR
        lda cases+4,x
        sta PTR+1
        VWRITE ATTRIBUTES
        ldy #0
:       lda (PTR),y
        sta VDP_DATA_W
        iny
        cmp #END
        bne :-
        lda cases+5,x           ; R5, through the case's register number
        sta VDP_CTRL
        lda cases+6,x
        sta VDP_CTRL
        lda cases,x             ; R1
        sta VDP_CTRL
        lda #$81
        sta VDP_CTRL
        WAIT_FRAME              ; a whole frame with the new sprites
        WAIT_FRAME
        lda CASENO              ; record both reads
        sec
        sbc #1
        asl
        tay
        lda STAT1
        sta RECORD,y
        lda STAT2
        sta RECORD+1,y
        and #FLAGS
        beq :+
        jmp fail
:       lda STAT1
        and cases+1,x
        cmp cases+2,x
        beq :+
        jmp fail
:       inc CASENO
        txa
        clc
        adc #CASE_BYTES
        tax
        jmp nextCase

        FRAME_IRQ

; R1, mask, expected first status read, sprites, R5 and the second byte
; that writes it.
cases:
        .byte R1_SPRITES, $FF, $C4
        .word fiveOnALine
        .byte $20, $85
        .byte R1_SPRITES, $FF, $C4
        .word sixOnALine
        .byte $20, $85
        .byte R1_SPRITES, FLAGS, $80
        .word fourOnALine
        .byte $20, $85
        .byte R1_SPRITES, $FF, $C4
        .word hiddenOverlap
        .byte $20, $85
        .byte R1_SPRITES, FLAGS, $A0
        .word overlap
        .byte $20, $85
        .byte R1_SPRITES, FLAGS, $A0
        .word transparentOverlap
        .byte $20, $85
        .byte R1_SPRITES, FLAGS, $80
        .word onePixelApart
        .byte $20, $85
        .byte R1_MAGNIFIED, FLAGS, $A0
        .word onePixelApart
        .byte $20, $85
        .byte R1_SPRITES, FLAGS, $A0
        .word earlyClockOverlap
        .byte $20, $85
        .byte R1_SPRITES, $FF, $C4
        .word enteringReachesLine1
        .byte $20, $85
        .byte R1_SPRITES, FLAGS, $80
        .word enteringOnLine0Only
        .byte $20, $85
        .byte R1_SPRITES, $FF, $C7   ; "R13" is R5
        .word fiveOnALine
        .byte $21, $8D
        .byte R1_SPRITES, $FF, $C7   ; bit 6 is not decoded either
        .word fiveOnALine
        .byte $21, $C5
        .byte R1_SPRITES, $FF, $C4   ; and R5 again
        .word fiveOnALine
        .byte $20, $FD
casesEnd:

; Y, X, name, colour. Solid 8 x 8 sprites 20 pixels apart never meet.
fiveOnALine:
        .byte 50, 0, 0, 2,  50, 20, 0, 3,  50, 40, 0, 4,  50, 60, 0, 5,  50, 80, 0, 6,  END
sixOnALine:
        .byte 50, 0, 0, 2,  50, 20, 0, 3,  50, 40, 0, 4,  50, 60, 0, 5,  50, 80, 0, 6
        .byte 50, 100, 0, 7,  END
fourOnALine:
        .byte 50, 0, 0, 2,  50, 20, 0, 3,  50, 40, 0, 4,  50, 60, 0, 5,  60, 80, 0, 6,  END
; The fifth and sixth overlap, but the fifth is not drawn on that line.
hiddenOverlap:
        .byte 50, 0, 0, 2,  50, 20, 0, 3,  50, 40, 0, 4,  50, 60, 0, 5,  50, 80, 0, 6
        .byte 50, 84, 0, 7,  END
overlap:
        .byte 50, 0, 0, 2,  57, 7, 0, 3,  END
transparentOverlap:
        .byte 50, 0, 0, 0,  50, 4, 0, 0,  END
; One pixel each, at X 10 and 11: apart, or sharing column 11 magnified.
onePixelApart:
        .byte 50, 10, 1, 2,  50, 11, 1, 3,  END
; X 40 with the early clock is drawn at 8.
earlyClockOverlap:
        .byte 50, 40, 0, $82,  50, 8, 0, 3,  END
; Four sprites on lines 1-8; a fifth at Y $FA is on lines 0-2.
enteringReachesLine1:
        .byte 0, 0, 0, 2,  0, 20, 0, 3,  0, 40, 0, 4,  0, 60, 0, 5,  $FA, 80, 0, 6,  END
; At Y $F8 only its last row reaches the picture, on line 0.
enteringOnLine0Only:
        .byte 0, 0, 0, 2,  0, 20, 0, 3,  0, 40, 0, 4,  0, 60, 0, 5,  $F8, 80, 0, 6,  END

; For OTHER_TABLE: three sprites elsewhere, then five on one line.
otherTable:
        .byte 100, 0, 0, 2,  100, 20, 0, 3,  100, 40, 0, 4
        .byte 50, 0, 0, 2,  50, 20, 0, 3,  50, 40, 0, 4,  50, 60, 0, 5,  50, 80, 0, 6,  END
otherTableEnd:

        FINISH
