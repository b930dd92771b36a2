; A program for the monitor's label tests, built with `ca65 -g` and
; `ld65 -Ln` so the test reads the linker's own label file: zero-page
; variables, a loop, a subroutine that is a .proc with an inner label at
; its first byte (two names at one address) and a cheap local label.
;
; It counts `counter` down from 3, calling `sum` each time, which adds the
; table entry at `counter` to `total`; then it stops in `done`.

        .zeropage
counter: .res   1
total:  .res    1

        .code
main:   ldx     #3
        stx     counter
        lda     #0
        sta     total
loop:   jsr     sum
        dec     counter
        bne     loop
done:   jmp     done

.proc sum
first:  ldy     counter
        lda     table,y
        clc
        adc     total
        sta     total
        beq     @none
        rts
@none:  brk
.endproc

table:  .byte   0, 1, 2, 4
