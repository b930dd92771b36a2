; Test cartridge for the free BIOS: waits about a second, then executes an
; opcode the NMOS 6502 does not have, which stops the emulator with its
; "Illegal Opcode" message. The page must show that message and start the
; machine again on Reset.

        .include "bios.inc"
        .include "wait.inc"

        .segment "CODE"
Start:
        WAIT_ABOUT_A_SECOND
        .byte   $02                     ; not an NMOS 6502 instruction
@hold:  jmp     @hold

; IRQ2: nothing of its own
        CART_HEADER_GRAPHICS1 Start, BIOS_IRQ_RETURN
