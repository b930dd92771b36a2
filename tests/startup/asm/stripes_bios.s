; A console BIOS that draws a known picture for the window test: graphics
; mode 1 with the name table alternating two patterns column by column, so
; the 256 x 192 picture shows vertical stripes 8 pixels wide, white (colour
; 15) and dark red (colour 6), inside a dark blue (colour 4) border. Then it
; idles with interrupts off. The picture in the window is the verdict.

VDP_DATA = $3000        ; video RAM data port (write)
VDP_CTRL = $3001        ; control port: address / register set-up

NAME_TABLE   = $1800    ; R2 = $06
SPRITE_TABLE = $1B00    ; R5 = $36
COLOUR_TABLE = $2000    ; R3 = $80
WRITE_FLAG   = $40      ; high address byte bit 6: set up a write

.segment "CODE"
reset:
        sei
        cld
        ldx #$FF
        txs

        ; Registers 0-7, display still off.
        ldx #0
setreg: lda registers,x
        sta VDP_CTRL
        txa
        ora #$80
        sta VDP_CTRL
        inx
        cpx #8
        bne setreg

        ; Pattern 0 solid (foreground), pattern 1 empty (background).
        lda #$00
        sta VDP_CTRL
        lda #WRITE_FLAG
        sta VDP_CTRL
        ldx #8
        lda #$FF
solid:  sta VDP_DATA
        dex
        bne solid
        ldx #8
        lda #$00
empty:  sta VDP_DATA
        dex
        bne empty

        ; Name table: 768 cells alternating pattern 0 and pattern 1.
        lda #<NAME_TABLE
        sta VDP_CTRL
        lda #>NAME_TABLE | WRITE_FLAG
        sta VDP_CTRL
        ldy #3
page:   ldx #0
cell:   txa
        and #1
        sta VDP_DATA
        inx
        bne cell
        dey
        bne page

        ; No sprites: the first attribute entry ends the list.
        lda #<SPRITE_TABLE
        sta VDP_CTRL
        lda #>SPRITE_TABLE | WRITE_FLAG
        sta VDP_CTRL
        lda #$D0
        sta VDP_DATA

        ; Every pattern group: foreground white, background dark red.
        lda #<COLOUR_TABLE
        sta VDP_CTRL
        lda #>COLOUR_TABLE | WRITE_FLAG
        sta VDP_CTRL
        ldx #32
        lda #$F6
colour: sta VDP_DATA
        dex
        bne colour

        ; Display on (16 KiB, graphics 1, no frame interrupt).
        lda #$C0
        sta VDP_CTRL
        lda #$81
        sta VDP_CTRL

idle:   jmp idle

ignore: rti

registers:
        .byte $00, $80, $06, $80, $00, $36, $07, $04

.segment "VECTORS"
        .word ignore, reset, ignore
