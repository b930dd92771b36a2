; A stand-in BIOS for the runner's tests, so that they depend on nothing
; but the machine: it sets up the stack and starts the 4 KiB cartridge at
; its first byte. Its interrupt routine counts frames in zero page, since
; the machine interrupts the processor once at the end of every frame.

FRAMES          = $00                   ; frames counted by the interrupt
CARTRIDGE       = $B000                 ; a 4 KiB cartridge's first byte

        .segment "CODE"
reset:  sei
        cld
        ldx     #$FF
        txs
        jmp     CARTRIDGE

irq:    inc     FRAMES
nmi:    rti

        .segment "VECTORS"
        .word   nmi, reset, irq
