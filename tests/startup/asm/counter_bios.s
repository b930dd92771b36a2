; A minimal BIOS for start-up and hook tests (built as a 2 KiB console
; BIOS and as a 16 KiB CSL / Salora BIOS). It enables the
; maskable interrupt and idles; each interrupt counts itself in RAM:
;   $00  maskable interrupts taken (one per frame from the scanline hook,
;        even though the video processor's interrupt enable stays clear)
;   $01  non-maskable interrupts taken (the reset key)
; The counters are the program's verdict for the test that runs it.

IRQ_COUNT = $00
NMI_COUNT = $01

.segment "CODE"
reset:
        ldx #$FF
        txs
        lda #0
        sta IRQ_COUNT
        sta NMI_COUNT
        cli
idle:   jmp idle

irq:    inc IRQ_COUNT
        rti

nmi:    inc NMI_COUNT
        rti

.segment "VECTORS"
        .word nmi, reset, irq
