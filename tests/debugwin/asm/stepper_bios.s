; A console BIOS for the debugger window test: it draws vertical stripes
; (graphics mode 1, white and dark red columns inside a dark blue border),
; then counts in a loop of one-byte instructions and a jump, so every step
; of the processor moves the program counter and the picture never changes.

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

        ; Pattern 0 solid, pattern 1 empty.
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

        ; Name table: cells alternating pattern 0 and pattern 1.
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

        ; No sprites.
        lda #<SPRITE_TABLE
        sta VDP_CTRL
        lda #>SPRITE_TABLE | WRITE_FLAG
        sta VDP_CTRL
        lda #$D0
        sta VDP_DATA

        ; Every pattern group white on dark red.
        lda #<COLOUR_TABLE
        sta VDP_CTRL
        lda #>COLOUR_TABLE | WRITE_FLAG
        sta VDP_CTRL
        ldx #32
        lda #$F6
colour: sta VDP_DATA
        dex
        bne colour

        ; Display on.
        lda #$C0
        sta VDP_CTRL
        lda #$81
        sta VDP_CTRL

count:  inx
        iny
        inc $10
        nop
        jmp count

ignore: rti

registers:
        .byte $00, $80, $06, $80, $00, $36, $07, $04

.segment "VECTORS"
        .word ignore, reset, ignore
