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

        .segment "HEADER"
        .word   Start                   ; entry
        .word   BIOS_IRQ_RETURN         ; IRQ2: nothing of its own
        .res    4, 0
;               R0   R1   R2   R3   R4   R5   R6   R7
        .byte   $00, $E0, $06, $80, $00, $36, $07, $F4
        .res    4, 0
        .word   BIOS_START              ; reset and NMI
        .word   BIOS_IRQ_SCAN           ; IRQ1
