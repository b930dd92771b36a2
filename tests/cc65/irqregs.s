; unsigned char registersSurvive(void): holds A = $5A, X = $A5, Y = $3C
; through a loop of about four frames and checks them on every turn;
; returns 1 when they never changed, 0 otherwise.

        .export _registersSurvive

TURNS_HIGH      = 32            ; 32 * 256 turns of about 21 cycles

        .segment "BSS"
turns:  .res    2

        .segment "CODE"
_registersSurvive:
        lda     #0
        sta     turns
        lda     #TURNS_HIGH
        sta     turns+1
        ldy     #$3C
        ldx     #$A5
        lda     #$5A
@spin:  cmp     #$5A
        bne     @changed
        cpx     #$A5
        bne     @changed
        cpy     #$3C
        bne     @changed
        dec     turns
        bne     @spin
        dec     turns+1
        bne     @spin
        lda     #1
        ldx     #0
        rts
@changed:
        lda     #0
        tax
        rts
