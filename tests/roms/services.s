; Calls every BIOS service once with known arguments and keeps what it
; observes in RAM at $0300-$03FF for the test to compare with docs/bios.md.
; $03FF = $A5 when the program reached its end.

        .include "bios.inc"

Seen            = $0300
SEEN_REG_AXY    = Seen + $00    ; A, X, Y after BiosWriteReg
SEEN_ARGS       = Seen + $03    ; ArgSrc, ArgDst, ArgLen after BiosCopyToVram
SEEN_JOYS       = Seen + $10    ; A, X from BiosReadControllers
SEEN_TONE_XY    = Seen + $12    ; X, Y after BiosPlayTone
SEEN_FRAMES     = Seen + $14    ; frames counted across five BiosWaitFrame calls
SEEN_TIMER      = Seen + $18    ; 5 bytes: channel 2's tone timer after each frame
DONE            = $03FF
DONE_MARK       = $A5

        .segment "CODE"
Start:
        ; BiosWriteReg: R3 = $5A, registers kept.
        lda     #$5A
        ldx     #3
        ldy     #$77
        jsr     BiosWriteReg
        sta     SEEN_REG_AXY
        stx     SEEN_REG_AXY+1
        sty     SEEN_REG_AXY+2

        ; BiosFillVram: two $EE at $3200.
        lda     #<$3200
        sta     ArgDst
        lda     #>$3200
        sta     ArgDst+1
        lda     #2
        sta     ArgLen
        lda     #0
        sta     ArgLen+1
        lda     #$EE
        jsr     BiosFillVram

        ; BiosCopyToVram with length 0 at $3200 writes nothing.
        lda     #0
        sta     ArgLen
        jsr     BiosCopyToVram

        ; BiosCopyToVram: 300 bytes (a page and a tail) from Table to $3000.
        lda     #<Table
        sta     ArgSrc
        lda     #>Table
        sta     ArgSrc+1
        lda     #<$3000
        sta     ArgDst
        lda     #>$3000
        sta     ArgDst+1
        lda     #<300
        sta     ArgLen
        lda     #>300
        sta     ArgLen+1
        jsr     BiosCopyToVram
        ldx     #5
@args:  lda     ArgSrc,x
        sta     SEEN_ARGS,x
        dex
        bpl     @args

        ; BiosVramWriteAddress, then one byte written by hand.
        lda     #<$3300
        sta     ArgDst
        lda     #>$3300
        sta     ArgDst+1
        jsr     BiosVramWriteAddress
        lda     #$A5
        sta     VDP_DATA_W

        ; BiosPrint in graphics 1: "HELLO" ends at the last column of row 23.
        lda     #<Hello
        sta     ArgSrc
        lda     #>Hello
        sta     ArgSrc+1
        ldx     #27
        ldy     #23
        jsr     BiosPrint
        ; ... and in text mode, 40 names to a row: "TEXT" at column 39 of row 1.
        lda     #$D0
        ldx     #1
        jsr     BiosWriteReg
        lda     #<Text
        sta     ArgSrc
        lda     #>Text
        sta     ArgSrc+1
        ldx     #39
        ldy     #1
        jsr     BiosPrint
        lda     #$E0
        ldx     #1
        jsr     BiosWriteReg

        ; BiosReadControllers with interrupts still masked: it scans by itself.
        jsr     BiosReadControllers
        sta     SEEN_JOYS
        stx     SEEN_JOYS+1

        ; BiosPlayTone: channel 2, period $3FF, attenuation 4, three frames.
        lda     #<$3FF
        sta     TonePeriod
        lda     #>$3FF
        sta     TonePeriod+1
        ldx     #2
        ldy     #3
        lda     #4
        jsr     BiosPlayTone
        stx     SEEN_TONE_XY
        sty     SEEN_TONE_XY+1

        ; BiosWaitFrame five times: five frames counted.
        cli
        lda     FrameCount
        pha
        ldx     #0
@wait:  jsr     BiosWaitFrame
        lda     ToneTimer+2
        sta     SEEN_TIMER,x
        inx
        cpx     #5
        bne     @wait
        pla
        eor     #$FF
        sec
        adc     FrameCount
        sta     SEEN_FRAMES

        ; BiosPsgWrite, then BiosSilence.
        lda     #$E5
        jsr     BiosPsgWrite
        jsr     BiosSilence

        lda     #DONE_MARK
        sta     DONE
@idle:  jmp     @idle

Hello:  .byte   "HELLO", 0
Text:   .byte   "TEXT", 0
Table:
        .repeat 300, i
        .byte   <(i * 3 + 1)
        .endrepeat

; IRQ2: nothing of its own
        CART_HEADER_GRAPHICS1 Start, BIOS_IRQ_RETURN
