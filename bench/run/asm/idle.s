; The idle cartridge: the free BIOS starts it in Graphics 1 and it spins in
; a 3-cycle jump to itself for ever, while the BIOS's frame interrupt keeps
; scanning the keys. What the machine costs when a program waits for the
; next frame, as most games do most of the time.

        .include "bios.inc"

        .segment "CODE"
Start:  jmp     Start

        CART_HEADER_GRAPHICS1 Start, BIOS_IRQ_RETURN
