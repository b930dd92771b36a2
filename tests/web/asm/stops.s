; Test cartridge for the free BIOS: waits about a second, then executes an
; opcode the NMOS 6502 does not have, which stops the emulator with its
; "Illegal Opcode" message. The page must show that message and start the
; machine again on Reset.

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
        .byte   $02                     ; not an NMOS 6502 instruction
@hold:  jmp     @hold

; IRQ2: nothing of its own
        CART_HEADER_GRAPHICS1 Start, BIOS_IRQ_RETURN
