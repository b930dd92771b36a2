; The busy cartridge: the free BIOS starts it in Graphics 1 and it never
; waits. Its loop works through loads, stores, arithmetic, shifts, indexed
; and indirect modes, calls and the stack, writing on every pass, so no
; pass is like the one before it; the BIOS's frame interrupt keeps scanning
; the keys. What every instruction costs when the processor is busy all
; the time.

        .include "bios.inc"

Seed    = CART_RAM + 0          ; seed = seed * 5 + 1
Sum     = CART_RAM + 1          ; two-byte running sum
Ptr     = CART_RAM + 3          ; pointer for the indirect modes
Buffer  = $0200                 ; 256 bytes the loop writes into

        .segment "CODE"
Start:  lda     #<Table
        sta     Ptr
        lda     #>Table
        sta     Ptr+1
        ldy     #0
Work:   lda     Seed
        asl
        asl
        clc
        adc     Seed
        adc     #1
        sta     Seed
        tax
        and     #$1F
        tay
        lda     (Ptr),y
        eor     Table,x
        sta     Buffer,x
        jsr     Add
        lsr     Buffer,x
        rol     Sum
        iny
        bne     Work
        inc     Sum+1
        jmp     Work

Add:    pha
        clc
        adc     Sum
        sta     Sum
        lda     Sum+1
        adc     #0
        sta     Sum+1
        pla
        rts

        .segment "RODATA"
Table:  .repeat 256, I
        .byte   <(I * 7 + 3)
        .endrepeat

        CART_HEADER_GRAPHICS1 Start, BIOS_IRQ_RETURN
