; Wait loops of every kind a program uses to wait for the frame interrupt,
; one after the other, a few frames each, then a jump to itself for good.
; Some only read memory (and so repeat exactly until a line ends); others
; write, call, poll a device or change a register on every pass. The
; frame-end interrupt handler counts frames and stamps into the name table
; where it interrupted the program (the return address it finds on the
; stack) and the work counters, at a place that moves every frame: the
; pictures show on which instruction each interrupt landed.
;
; Graphics 1, no sprites. The runner points the IRQ vector at the jump
; table's second entry.

VDP_DATA   = $3000      ; video data port (write)
VDP_CTRL   = $3001      ; video control port (write)
VDP_READ   = $2000      ; video data port (read)
VDP_STATUS = $2001      ; video status port (read)
VDP_WRITE  = $40        ; address high-byte flag: write set-up
VDP_REG    = $80        ; control byte flag: register write
VDP_FRAME  = $80        ; status bit: a frame has ended

NAMES      = $1800      ; name table (R2 = 6)
SPRITES    = $1B00      ; sprite attribute table (R5 = $36)
SPRITE_END = $D0        ; Y value that ends the sprite list
NAME_BYTES = 768        ; 32 x 24 names
STAMP      = 6          ; bytes the handler writes per frame
STACK      = $0100      ; the stack page
MARKER     = $3000      ; video address of the byte the scan stops at
SCAN_BYTES = $0C00      ; zero bytes read before it
MARK       = $55        ; its value

.segment "ZEROPAGE"
ticks:   .res 1         ; frames counted by the handler
flag:    .res 1         ; set by the handler, cleared by the waiting loop
target:  .res 1         ; ticks value a phase waits for
work:    .res 2         ; counted by the loops that write
spot:    .res 2         ; name-table offset of this frame's stamp
polls:   .res 1         ; frame flags seen by polling the status port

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
        lda #<SPRITES   ; no sprites
        sta VDP_CTRL
        lda #>SPRITES | VDP_WRITE
        sta VDP_CTRL
        lda #SPRITE_END
        sta VDP_DATA
        cli

; A compare against the frame counter until it moves (the usual wait).
        jsr next
        lda ticks
@cmp:   cmp ticks
        beq @cmp
        jsr next
@cmp2:  lda ticks
        cmp target
        bne @cmp2

; A flag the handler sets.
        lda #0
        sta flag
@flag:  lda flag
        beq @flag

; A bit test of the counter, waiting for bit 3.
        lda #$08
@bit:   bit ticks
        beq @bit

; The device: the frame flag polled with interrupts off, three times.
        sei
        lda VDP_STATUS
        ldx #3
@poll:  lda VDP_STATUS
        bpl @poll
        inc polls
        dex
        bne @poll
        cli

; The data port: every read moves the video address on, so no two passes
; are alike. Writes SCAN_BYTES zeros and a marker, then reads until the
; marker comes back.
        sei
        lda #<(MARKER - SCAN_BYTES)
        sta VDP_CTRL
        lda #>(MARKER - SCAN_BYTES) | VDP_WRITE
        sta VDP_CTRL
        lda #0          ; the zeros, then the marker
        tax
        ldy #>SCAN_BYTES
@clear: sta VDP_DATA
        inx
        bne @clear
        dey
        bne @clear
        lda #MARK
        sta VDP_DATA
        lda #<(MARKER - SCAN_BYTES)
        sta VDP_CTRL
        lda #>(MARKER - SCAN_BYTES)
        sta VDP_CTRL
@scan:  lda VDP_READ
        beq @scan
        cli

; A loop that writes on every pass.
        jsr next
@write: inc work
        bne @same
        inc work+1
@same:  lda ticks
        cmp target
        bne @write

; A loop that calls on every pass.
        jsr next
@call:  jsr ticked
        bne @call

; A loop with a short count inside: its state changes on every pass.
        jsr next
@outer: ldy #5
@inner: dey
        bne @inner
        lda ticks
        cmp target
        bne @outer

; A read-only loop with a branch inside it.
        jsr next
@fork:  lda ticks
        and #1
        bne @odd
        lda ticks
        jmp @check
@odd:   lda target
        eor #$FF
@check: cmp target
        bne @fork

; A read-only loop across a page boundary.
        jsr next
        jmp across

; Sets the next phase's target: three frames on.
next:   lda ticks
        clc
        adc #3
        sta target
        rts

; Z clear once the target is reached.
ticked: lda ticks
        cmp target
        rts

; --- Frame-end interrupt -----------------------------------------------------
irq:    pha
        txa
        pha
        lda VDP_STATUS  ; acknowledge the frame flag
        inc ticks
        lda #1
        sta flag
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
        tsx             ; where the program was: the pushed return address
        lda STACK+4,x
        sta VDP_DATA
        lda STACK+5,x
        sta VDP_DATA
        lda ticks
        sta VDP_DATA
        lda work
        sta VDP_DATA
        lda work+1
        sta VDP_DATA
        lda polls
        sta VDP_DATA
        pla
        tax
        pla
        rti

.segment "ACROSS"
        .res 253, $EA   ; the loop's head sits three bytes before the page's end
across: lda ticks
        cmp target
        bne across
@idle:  jmp @idle       ; and then nothing but the interrupt, for good

.segment "RODATA"
regs:   .byte $00, $E0, $06, $80, $00, $36, $07, $F4
