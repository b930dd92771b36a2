; A long run whose every frame shows how many instructions the processor got
; through: the main loop works through loads, stores, decimal and binary
; arithmetic, shifts, indexed and indirect modes, the stack and calls, and
; counts its passes; the frame-end interrupt handler writes the pass count,
; the running sums and a few work bytes into the name table, at a place that
; moves every frame. Any change in what an instruction costs, where an
; interrupt lands or what a result is changes the pictures.
;
; Graphics 1, no sprites (the attribute table ends at its first entry), the
; sound generator untouched. The runner points the IRQ vector at the jump
; table's second entry.

VDP_DATA   = $3000      ; video data port (write)
VDP_CTRL   = $3001      ; video control port (write)
VDP_STATUS = $2001      ; video status port (read)
VDP_WRITE  = $40        ; address high-byte flag: write set-up
VDP_REG    = $80        ; control byte flag: register write

NAMES      = $1800      ; name table (R2 = 6)
COLOURS    = $2000      ; colour table (R3 = $80)
SPRITES    = $1B00      ; sprite attribute table (R5 = $36)
SPRITE_END = $D0        ; Y value that ends the sprite list
NAME_BYTES = 768        ; 32 x 24 names
STAMP      = 8          ; bytes the handler writes per frame

.segment "ZEROPAGE"
passes:  .res 2         ; main-loop passes (binary)
decsum:  .res 2         ; decimal running sum
seed:    .res 1         ; value = value * 5 + 1
mix:     .res 1         ; shifted and rotated work byte
frame:   .res 1         ; frames seen by the handler
spot:    .res 2         ; name-table offset of this frame's stamp
ptr:     .res 2         ; pointer for the indirect modes
vector:  .res 2         ; target of the indirect jump
fill:    .res 1         ; value of the start-up fill

.segment "HEADER"
        jmp start
        jmp irq
        jmp irq

.segment "CODE"
start:  sei
        cld
        ldx #$FF
        txs
        ldx #0          ; the eight registers
@reg:   lda regs,x
        sta VDP_CTRL
        txa
        ora #VDP_REG
        sta VDP_CTRL
        inx
        cpx #8
        bne @reg

        lda #$00        ; patterns: 2 KiB of the fill sequence from address 0
        sta VDP_CTRL
        lda #VDP_WRITE
        sta VDP_CTRL
        lda #$3C
        sta fill
        ldy #8
        ldx #0
@pat:   jsr step
        sta VDP_DATA
        inx
        bne @pat
        dey
        bne @pat

        lda #<COLOURS   ; colours: 32 bytes of the sequence
        sta VDP_CTRL
        lda #>COLOURS | VDP_WRITE
        sta VDP_CTRL
        ldx #32
@col:   jsr step
        sta VDP_DATA
        dex
        bne @col

        lda #<SPRITES   ; no sprites
        sta VDP_CTRL
        lda #>SPRITES | VDP_WRITE
        sta VDP_CTRL
        lda #SPRITE_END
        sta VDP_DATA

        lda #<work      ; the indirect jump's target
        sta vector
        lda #>work
        sta vector+1
        lda #<table
        sta ptr
        lda #>table
        sta ptr+1
        lda #1
        sta seed
        cli

; --- The main loop ---------------------------------------------------------
main:   inc passes
        bne @same
        inc passes+1
@same:  jmp (vector)
work:   lda seed        ; seed = seed * 5 + 1
        asl a
        asl a
        clc
        adc seed
        adc #1
        sta seed
        sed             ; decimal sum += seed & $99 (valid digits mostly)
        and #$99
        clc
        adc decsum
        sta decsum
        lda decsum+1
        adc #0
        sta decsum+1
        sec
        sbc #$01
        cld
        tay
        lda (ptr),y     ; table read through the pointer
        ldx #2
        eor (ptr,x)     ; and through the pointer list
        eor table,x
        php
        pha
        jsr churn
        pla
        plp
        ror mix
        rol a
        bit mix
        bvs main
        bmi main
        ldx #4
@spin:  dex
        bne @spin
        jmp main

churn:  lda mix
        lsr a
        eor seed
        sta mix
        asl mix
        lda passes
        sta $0200,y
        tya
        tax
        inc $0200,x
        rts

; The fill sequence, in A.
step:   lda fill
        asl a
        asl a
        clc
        adc fill
        adc #1
        sta fill
        rts

; --- Frame-end interrupt: stamp the counts into the name table -------------
irq:    pha
        txa
        pha
        lda VDP_STATUS  ; acknowledge the frame flag
        inc frame
        lda spot        ; spot += STAMP, wrapping inside the name table
        clc
        adc #STAMP
        sta spot
        lda spot+1
        adc #0
        sta spot+1
        cmp #>NAME_BYTES
        bne @set
        lda #0
        sta spot
        sta spot+1
@set:   lda spot
        sta VDP_CTRL
        lda spot+1
        ora #>NAMES | VDP_WRITE
        sta VDP_CTRL
        lda passes
        sta VDP_DATA
        lda passes+1
        sta VDP_DATA
        lda decsum
        sta VDP_DATA
        lda decsum+1
        sta VDP_DATA
        lda seed
        sta VDP_DATA
        lda mix
        sta VDP_DATA
        lda frame
        sta VDP_DATA
        tsx
        txa
        sta VDP_DATA
        pla
        tax
        pla
        rti

.segment "RODATA"
regs:   .byte $00, $E0, $06, $80, $00, $36, $07, $F4
table:  .word table+8, table+16, table+24, table+32
        .byte $12, $34, $56, $78, $9A, $BC, $DE, $F0
        .byte $0F, $1E, $2D, $3C, $4B, $5A, $69, $78
        .byte $87, $96, $A5, $B4, $C3, $D2, $E1, $F0
        .res 256, $A5
