; Test cartridge for the free BIOS: draws one still picture that a test can
; describe exactly, then waits for frames forever.
;
; Graphics 1 as the BIOS leaves it, backdrop light blue (colour 5). Sixteen
; vertical bars, each two characters (16 pixels) wide: in the top half of
; the screen bar k has colour k, in the bottom half colour 15 - k. Colour 0
; is transparent, so that bar shows the backdrop. Two solid 8 x 8 sprites:
; white at X 100, Y 47 (drawn on lines 48-55), and light yellow with the
; early clock bit at X 40, Y 99 (drawn 32 pixels further left, at X 8, on
; lines 100-107).

        .include "bios.inc"

Row             = CART_RAM + 0          ; name-table row being written

BACKDROP        = $05                   ; R7: backdrop colour 5
SOLID_FIRST     = $80                   ; codes $80-$FF all get a solid pattern
SOLID_PATTERNS  = VRAM_PATTERNS + SOLID_FIRST * 8
SOLID_BYTES     = (256 - SOLID_FIRST) * 8
BAR_COLOURS     = VRAM_COLOURS + SOLID_FIRST / 8
ROWS            = 24
HALF_ROWS       = 12

        .segment "CODE"
Start:
        lda     #BACKDROP
        ldx     #7
        jsr     BiosWriteReg

        lda     #<SOLID_PATTERNS        ; solid patterns for the bar codes
        sta     ArgDst
        lda     #>SOLID_PATTERNS
        sta     ArgDst+1
        lda     #<SOLID_BYTES
        sta     ArgLen
        lda     #>SOLID_BYTES
        sta     ArgLen+1
        lda     #$FF
        jsr     BiosFillVram

        lda     #<VRAM_SPRITE_PAT       ; sprite pattern 0: a solid block
        sta     ArgDst
        lda     #>VRAM_SPRITE_PAT
        sta     ArgDst+1
        lda     #8
        sta     ArgLen
        lda     #0
        sta     ArgLen+1
        lda     #$FF
        jsr     BiosFillVram

        lda     #<BarColours            ; colour k for the group of code $80 + 8k
        sta     ArgSrc
        lda     #>BarColours
        sta     ArgSrc+1
        lda     #<BAR_COLOURS
        sta     ArgDst
        lda     #>BAR_COLOURS
        sta     ArgDst+1
        lda     #16
        sta     ArgLen
        jsr     BiosCopyToVram

        lda     #<Sprites
        sta     ArgSrc
        lda     #>Sprites
        sta     ArgSrc+1
        lda     #<VRAM_SPRITES
        sta     ArgDst
        lda     #>VRAM_SPRITES
        sta     ArgDst+1
        lda     #SpritesEnd - Sprites
        sta     ArgLen
        jsr     BiosCopyToVram

        ; The name table, one row of 32 names at a time.
        lda     #<VRAM_NAMES
        sta     ArgDst
        lda     #>VRAM_NAMES
        sta     ArgDst+1
        lda     #32
        sta     ArgLen
        lda     #0
        sta     Row
@row:   ldx     #<TopRow
        ldy     #>TopRow
        lda     Row
        cmp     #HALF_ROWS
        bcc     @copy
        ldx     #<BottomRow
        ldy     #>BottomRow
@copy:  stx     ArgSrc
        sty     ArgSrc+1
        jsr     BiosCopyToVram
        lda     ArgDst
        clc
        adc     #32
        sta     ArgDst
        bcc     @next
        inc     ArgDst+1
@next:  inc     Row
        lda     Row
        cmp     #ROWS
        bne     @row

        cli
@idle:  jsr     BiosWaitFrame
        jmp     @idle

        .segment "RODATA"
; Colour table bytes for the groups $80-$F8: foreground k, background 0.
BarColours:
        .repeat 16, k
        .byte   k << 4
        .endrepeat

; Name rows: column c shows bar c / 2.
TopRow:
        .repeat 32, c
        .byte   SOLID_FIRST + 8 * (c / 2)
        .endrepeat
BottomRow:
        .repeat 32, c
        .byte   SOLID_FIRST + 8 * (15 - c / 2)
        .endrepeat

; Sprite attributes: Y, X, pattern, colour (bit 7: early clock); $D0 ends.
Sprites:
        .byte   47, 100, 0, $0F
        .byte   99, 40, 0, $80 | $0B
        .byte   $D0
SpritesEnd:

; IRQ2: nothing of its own
        CART_HEADER_GRAPHICS1 Start, BIOS_IRQ_RETURN
