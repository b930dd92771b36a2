; A program for the debugger's tests. Each pass of the main loop (one per
; frame) calls a subroutine that fills a RAM buffer, stores the pass count
; into video RAM at $0100 and reads video RAM at $0200 back; then it counts
; the pass, reads a byte nobody writes, sets the backdrop register R7 to the
; pass count and waits for the frame interrupt, whose handler counts frames.
; A test asks for a fault by setting `trigger`: 1 runs an undocumented
; opcode, 2 pushes with the stack pointer at $00 (a stack wrap) once.
; The labels file names every place a test stops at.

.debuginfo +            ; every label into the labels file

VDP_DATA   = $3000      ; video data port (write)
VDP_CTRL   = $3001      ; video control port (write)
VDP_READ   = $2000      ; video data port (read)
VDP_STATUS = $2001      ; video status port (read)
VDP_WRITE  = $40        ; address high-byte flag: write set-up
VDP_REG    = $80        ; control byte flag: register write
BACKDROP   = 7          ; the backdrop colour register
STORED_AT  = $0100      ; video RAM byte the pass count goes to
READ_AT    = $0200      ; video RAM byte read back
BUFFER_LEN = 8          ; bytes of the RAM buffer

.segment "ZEROPAGE"
counter: .res 1         ; passes of the main loop
ticks:   .res 1         ; frames counted by the interrupt handler
probe:   .res 1         ; read once a pass, written only at the start
trigger: .res 1         ; a fault a test asks for
saved:   .res 1         ; the stack pointer around the wrap
got:     .res 1         ; the byte read back from video RAM
buffer:  .res BUFFER_LEN

.segment "HEADER"
        jmp start
        jmp irq

.segment "CODE"
start:  sei
        cld
        ldx #$FF
        txs
        lda #0
clear_counter:
        sta counter
clear_ticks:
        sta ticks
        sta trigger
        lda #$42
        sta probe
        cli
main:
main_call:
        jsr work
main_inc:
        inc counter
probe_read:
        lda probe
show:   lda counter
        sta VDP_CTRL
        lda #VDP_REG | BACKDROP
reg_store:
        sta VDP_CTRL
        lda trigger
        beq wait
        cmp #1
        bne wrap
illegal:
        .byte $02               ; undocumented
wrap:   tsx
        stx saved
        ldx #0
        txs
wrap_push:
        pha                     ; S is $00: the push wraps
        ldx saved
        txs
        lda #0
        sta trigger
wait:   lda ticks
wait_loop:
        cmp ticks
        beq wait_loop
        jmp main

work:   ldx #0
work_loop:
        txa
        clc
        adc counter
buffer_store:
        sta buffer,x
        inx
        cpx #BUFFER_LEN
        bne work_loop
        lda #<STORED_AT
        sta VDP_CTRL
        lda #>STORED_AT | VDP_WRITE
        sta VDP_CTRL
        lda counter
vram_store:
        sta VDP_DATA
read_setup:
        lda #<READ_AT
        sta VDP_CTRL
        lda #>READ_AT
        sta VDP_CTRL
vram_load:
        lda VDP_READ
got_store:
        sta got
work_end:
        rts

irq:    pha
        lda VDP_STATUS
        inc ticks
        pla
        rti
