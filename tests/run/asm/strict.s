; Cartridges for quillon-run --strict, one per case, chosen when assembling
; (ca65 -D CASE=n). Each sets up the video processor, then repeats one loop
; of video memory writes forever, so the loop meets picture lines and the
; vertical border alike. The cycles in the comments are the console's:
; the spacing between two writes is the sum over one turn of the loop.

VDP_DATA        = $3000                 ; data port (write)
VDP_CONTROL     = $3001                 ; control port (write)
VDP_READ        = $2000                 ; data port (read)
POINTER         = $80                   ; zero-page pointer of the table cases

R1_16K          = $80                   ; 16 KiB of video RAM
R1_DISPLAY      = $40                   ; display on
R1_TEXT         = $10                   ; M1: text mode

; The cases.
GRAPHICS_15     = 1     ; graphics I, display on: 15 cycles apart, 7.55 us (kept)
GRAPHICS_13     = 2     ; the same loop without its padding: 13 cycles (broken)
PAGE_CROSSING   = 3     ; 14 base cycles and the page crossing's one: 15 (kept)
DISPLAY_OFF     = 4     ; display off: writes back to back, 4 cycles (kept)
TEXT_9          = 5     ; text mode: 9 cycles, 4.5 us (kept)
TEXT_4          = 6     ; text mode: back to back, 4 cycles (broken)
STACK_PUSH      = 7     ; a push with S at $00 (broken)
STACK_PULL      = 8     ; a pull with S at $FF (broken)
READ_AHEAD      = 9     ; a data read 4 cycles after a read set-up (broken)
NO_CROSSING     = 10    ; case 3's loop where no page is crossed: 14 (broken)

        .segment "CODE"
start:
.if CASE = TEXT_9 || CASE = TEXT_4
        lda     #R1_16K | R1_DISPLAY | R1_TEXT
.elseif CASE = DISPLAY_OFF
        lda     #R1_16K
.else
        lda     #R1_16K | R1_DISPLAY
.endif
        sta     VDP_CONTROL
        lda     #$81                    ; register 1
        sta     VDP_CONTROL

again:  lda     #$00                    ; write address $0000
        sta     VDP_CONTROL
        lda     #$40
        sta     VDP_CONTROL

.if CASE = GRAPHICS_15
        ldx     #0
fill:   stx     VDP_DATA                ; 4
        inx                             ; 2
        nop                             ; 2
        nop                             ; 2
        cpx     #0                      ; 2
        bne     fill                    ; 3 taken: 15 in all
.elseif CASE = GRAPHICS_13
        ldx     #0
fill:   stx     VDP_DATA                ; 4
        inx                             ; 2
        nop                             ; 2
        cpx     #0                      ; 2
        bne     fill                    ; 3 taken: 13
.elseif CASE = PAGE_CROSSING || CASE = NO_CROSSING
.if CASE = PAGE_CROSSING
        lda     #<(table - 1)           ; the pointer ends the page before
        ldx     #>(table - 1)
.else
        lda     #<table
        ldx     #>table
.endif
        sta     POINTER
        stx     POINTER + 1
        ldy     #1
fill:   lda     (POINTER),y             ; 5; 1 more when pointer + y is in the next page
        sta     VDP_DATA                ; 4
        iny                             ; 2
        bne     fill                    ; 3 taken: 14 charged, 15 spent when crossing
.elseif CASE = DISPLAY_OFF || CASE = TEXT_4
        ldx     #0
fill:   stx     VDP_DATA                ; 4
        stx     VDP_DATA                ; 4
        stx     VDP_DATA                ; 4
        stx     VDP_DATA                ; 4
        inx                             ; 2
        bne     fill                    ; 3
.elseif CASE = TEXT_9
        ldx     #0
fill:   stx     VDP_DATA                ; 4
        inx                             ; 2
        bne     fill                    ; 3 taken: 9
.elseif CASE = STACK_PUSH
        ldx     #$00
        txs
        pha                             ; S at $00: the push wraps it
.elseif CASE = STACK_PULL
        ldx     #$FF
        txs
        pla                             ; S at $FF: the pull wraps it
.elseif CASE = READ_AHEAD
        lda     #$00                    ; read address $0000: the chip reads ahead
        sta     VDP_CONTROL
        lda     #$00
        sta     VDP_CONTROL
        lda     VDP_READ                ; 4 cycles later
.endif
        jmp     again

.if CASE = PAGE_CROSSING || CASE = NO_CROSSING
        .res    $100 - (* - start), $EA ; the table starts a page ($B100)
table:  .res    $100, $55
.endif
