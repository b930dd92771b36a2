; Test cartridge for the free BIOS: waits about a second, then jumps to
; $0000, the monitor's break address until one is set, where the desktop
; program enters its 6502 monitor. The page has no monitor: it must say
; where the program stopped and start the machine again on Reset.

        .include "bios.inc"

WAIT_ROUNDS     = 5                     ; each round is about 460,000 cycles

        .segment "CODE"
Start:
        ldy     #WAIT_ROUNDS
@round: ldx     #0
@row:   lda     #0
@count: sec
        sbc     #1
        bne     @count
        dex
        bne     @row
        dey
        bne     @round
        jmp     $0000

; IRQ2: nothing of its own
        CART_HEADER_GRAPHICS1 Start, BIOS_IRQ_RETURN
