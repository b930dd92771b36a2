; Test cartridge for the free BIOS: reads the four rows of the key matrix
; itself, over and over, with interrupts off so that nothing else touches
; the adapter. The rows land at $30-$33 as read (a closed line reads 0):
; row FE (player 1's directions and first fire button), row FD (its second
; fire button), row FB (player 2's directions and second fire button) and
; row F7 (player 2's first fire button). $34 counts the passes, so a test
; sees the loop running.

        .include "bios.inc"

ROWS            = 4
Seen            = CART_RAM              ; ROWS bytes: FE, FD, FB, F7
Passes          = CART_RAM + ROWS

        .segment "CODE"
Start:
        sei
        lda     #PIA_SELECT_DDR
        sta     PIA_CRB
        lda     #0                      ; port B: every line an input
        sta     PIA_PORTB
        lda     #PIA_SELECT_DATA
        sta     PIA_CRB
@pass:  ldx     #ROWS - 1
@row:   lda     RowSelect,x
        sta     PIA_PORTA
        lda     PIA_PORTB
        sta     Seen,x
        dex
        bpl     @row
        inc     Passes
        jmp     @pass

; Port A values that select rows FE, FD, FB and F7.
RowSelect:
        .byte   $FE, $FD, $FB, $F7

; IRQ2: nothing of its own (interrupts stay off)
        CART_HEADER_GRAPHICS1 Start, BIOS_IRQ_RETURN
