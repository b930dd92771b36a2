; Test cartridge for the free BIOS: waits about a second, then jumps to
; $0000, the monitor's break address until one is set, where the desktop
; program enters its 6502 monitor. The page has no monitor: it must say
; where the program stopped and start the machine again on Reset.

        .include "bios.inc"
        .include "wait.inc"

        .segment "CODE"
Start:
        WAIT_ABOUT_A_SECOND
        jmp     $0000

; IRQ2: nothing of its own
        CART_HEADER_GRAPHICS1 Start, BIOS_IRQ_RETURN
