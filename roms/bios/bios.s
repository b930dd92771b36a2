; Quillon console BIOS: 2 KiB at $F800-$FFFF.
;
; $F800-$FAFF  character set for the codes $20-$7F (read by programs and by
;              the emulator's message box at $F700 + 8 * code)
; $FB00-...    reset, frame interrupt and the services
; $FFC0-$FFDD  service jump table (fixed addresses, see bios.inc)
; $FFFA-$FFFF  NMI, reset and IRQ vectors
;
; At reset the BIOS clears RAM, sets the adapter up for key scanning and
; sound, silences the sound generator, puts the video processor in graphics
; 1 with the character set loaded and the screen blank, then starts the
; cartridge whose header sits at $BFF0. The reset key reaches the processor
; as an NMI and restarts everything the same way.

        .include "bios.inc"

; Register values set at reset: graphics 1, 16 KiB addressing, tables as in
; bios.inc, white text on a dark blue backdrop. R1 is first written with the
; display off and switched on once the screen is ready.
R1_BLANK        = $A0           ; 16 KiB, display off, frame interrupt on
R1_SHOW         = $E0           ; 16 KiB, display on, frame interrupt on
TEXT_COLOURS    = $F0           ; colour table byte: white on transparent
R1_TEXT         = $10           ; R1 bit: 40-column text mode
SPRITE_END      = $D0           ; Y value that ends the sprite list
BLANK_CHAR      = $20           ; name used to clear the screen

PSG_LATCH       = $80           ; sound byte: latch, bits 6-5 channel
PSG_VOLUME      = $10           ; sound byte: latch addresses the attenuation
PSG_SILENT      = $0F           ; attenuation value: channel off
VDP_WRITE       = $40           ; second address byte: write set-up
VDP_REGISTER    = $80           ; second control byte: register write
VDP_PAIR_PAD    = $C0           ; control byte that completes a pair and does nothing
SYNC_ADDRESS    = $3FFE         ; video RAM used by the control-port sync test
SYNC_TRIES      = 4             ; sync attempts before giving up

; --- Character set ------------------------------------------------------------
        .segment "FONT"
Font:
        .include "font.s"
FontEnd:

; --- Reset ----------------------------------------------------------------------
        .segment "CODE"

Reset:
        sei
        cld
        ldx     #$FF
        txs

        ; All RAM to zero, stack page included (nothing is on it yet).
        lda     #0
        tax
@clear: sta     $00,x
        sta     $0100,x
        sta     $0200,x
        sta     $0300,x
        inx
        bne     @clear

        ; Adapter: port A drives the key-matrix rows, port B drives the
        ; sound generator and is turned to input only while a row is read.
        lda     #PIA_SELECT_DDR
        sta     PIA_CRA
        lda     #$FF
        sta     PIA_PORTA
        lda     #PIA_SELECT_DATA
        sta     PIA_CRA
        lda     #$FF            ; no row selected
        sta     PIA_PORTA
        jsr     PortBOutput
        jsr     Silence

        ; Video processor: pairing back in step, registers, empty screen.
        jsr     VdpSync
        ldx     #0
@regs:  lda     InitRegs,x
        jsr     WriteReg
        inx
        cpx     #8
        bne     @regs

        lda     #0              ; all video RAM to zero
        sta     ArgDst
        sta     ArgDst+1
        sta     ArgLen
        lda     #$40
        sta     ArgLen+1
        lda     #0
        jsr     FillVram

        lda     #<Font          ; character set at its codes' patterns
        sta     ArgSrc
        lda     #>Font
        sta     ArgSrc+1
        lda     #<(VRAM_PATTERNS + 8 * $20)
        sta     ArgDst
        lda     #>(VRAM_PATTERNS + 8 * $20)
        sta     ArgDst+1
        lda     #<(FontEnd - Font)
        sta     ArgLen
        lda     #>(FontEnd - Font)
        sta     ArgLen+1
        jsr     CopyToVram

        lda     #<VRAM_COLOURS  ; 32 colour groups
        sta     ArgDst
        lda     #>VRAM_COLOURS
        sta     ArgDst+1
        lda     #32
        sta     ArgLen
        lda     #0
        sta     ArgLen+1
        lda     #TEXT_COLOURS
        jsr     FillVram

        lda     #<VRAM_NAMES    ; 32 x 24 blanks
        sta     ArgDst
        lda     #>VRAM_NAMES
        sta     ArgDst+1
        lda     #<(32 * 24)
        sta     ArgLen
        lda     #>(32 * 24)
        sta     ArgLen+1
        lda     #BLANK_CHAR
        jsr     FillVram

        lda     #<VRAM_SPRITES  ; empty sprite list
        sta     ArgDst
        lda     #>VRAM_SPRITES
        sta     ArgDst+1
        jsr     VramWriteAddress
        lda     #SPRITE_END
        sta     VDP_DATA_W

        ; A cartridge made for this BIOS carries "QCRT" at $BFF0.
        ldx     #3
@sig:   lda     CART_SIGNATURE,x
        cmp     Signature,x
        bne     NoCartridge
        dex
        bpl     @sig

        lda     CART_HANDLER
        sta     FrameHandler
        lda     CART_HANDLER+1
        sta     FrameHandler+1
        jsr     ShowScreen
        jmp     (CART_ENTRY)    ; entered with interrupts masked

; Without a cartridge: say so and keep the machine ticking.
NoCartridge:
        ldx     #0
@line:  lda     NoCartLines,x   ; column, row, text address
        beq     @shown
        sta     BiosTemp
        lda     NoCartLines+2,x
        sta     ArgSrc
        lda     NoCartLines+3,x
        sta     ArgSrc+1
        txa
        pha
        ldy     NoCartLines+1,x
        ldx     BiosTemp
        jsr     Print
        pla
        clc
        adc     #4
        tax
        bne     @line
@shown: jsr     ShowScreen
        cli
@idle:  jsr     WaitFrame
        jmp     @idle

ShowScreen:
        lda     #R1_SHOW
        ldx     #1
        jmp     WriteReg

; The reset key: start again from scratch.
Nmi:
        jmp     Reset

; Brings the control port's byte pairing back in step. A program that was
; interrupted between the two bytes of a control pair leaves the port
; waiting for a second byte; a known pattern is written to video RAM and
; read back, and while it does not read back one pad byte is sent.
VdpSync:
        ldy     #SYNC_TRIES
@try:   lda     #<SYNC_ADDRESS
        sta     VDP_CTRL
        lda     #(>SYNC_ADDRESS) | VDP_WRITE
        sta     VDP_CTRL
        lda     #$5A
        sta     VDP_DATA_W
        lda     #$A5
        sta     VDP_DATA_W
        lda     #<SYNC_ADDRESS
        sta     VDP_CTRL
        lda     #>SYNC_ADDRESS
        sta     VDP_CTRL
        lda     VDP_DATA_R
        cmp     #$5A
        bne     @pad
        lda     VDP_DATA_R
        cmp     #$A5
        beq     @done
@pad:   lda     #VDP_PAIR_PAD
        sta     VDP_CTRL
        dey
        bne     @try
@done:  rts

; --- Frame interrupt ----------------------------------------------------------
; Reading the status acknowledges the video processor. Only an interrupt
; with the frame flag set counts as a frame: the frame count advances, the
; controllers are scanned, expired tones are silenced, and the cartridge's
; frame handler runs with A, X and Y saved by the BIOS.
Irq:
        pha
        txa
        pha
        tya
        pha
        lda     VDP_STATUS
        sta     VdpStatus
        bpl     @out
        inc     FrameCount
        bne     @count
        inc     FrameCount+1
@count: jsr     ScanControllers
        jsr     ToneTick
        lda     FrameHandler+1
        beq     @out
        jsr     CallHandler
@out:   pla
        tay
        pla
        tax
        pla
        rti

CallHandler:
        jmp     (FrameHandler)

; Counts down the tone timers and silences each channel whose time is up.
ToneTick:
        ldx     #2
@chan:  lda     ToneTimer,x
        beq     @next
        dec     ToneTimer,x
        bne     @next
        txa
        jsr     ChannelBits
        ora     #PSG_LATCH | PSG_VOLUME | PSG_SILENT
        sta     PIA_PORTB
@next:  dex
        bpl     @chan
        rts

; A = channel 0-3 -> A = channel in bits 6-5 of a sound latch byte.
ChannelBits:
        asl
        asl
        asl
        asl
        asl
        rts

; --- Controllers ----------------------------------------------------------------
; Reads the four console rows into KeyRows and turns them into the two
; players' controller bytes. Port B is an input while the rows are read.
ScanControllers:
        lda     #PIA_SELECT_DDR
        sta     PIA_CRB
        sta     PIA_PORTB       ; direction 0: all port B lines in
        lda     #PIA_SELECT_DATA
        sta     PIA_CRB
        ldx     #3
@row:   lda     RowSelect,x
        sta     PIA_PORTA
        lda     PIA_PORTB
        sta     KeyRows,x
        dex
        bpl     @row
        lda     #$FF
        sta     PIA_PORTA
        jsr     PortBOutput

        ldy     #5              ; player 1: table entries 0-5
        jsr     DecodeJoy
        tax
        lda     Joy1
        eor     #$FF
        stx     Joy1
        and     Joy1
        sta     Joy1New
        ldy     #11             ; player 2: table entries 6-11
        jsr     DecodeJoy
        tax
        lda     Joy2
        eor     #$FF
        stx     Joy2
        and     Joy2
        sta     Joy2New
        rts

; Builds one controller byte from the rows, bit 5 first (entry Y) down to
; bit 0 (entry Y - 5). A sentinel bit marks when six bits are in.
DecodeJoy:
        lda     #1
        sta     IrqTemp
@bit:   ldx     JoyRow,y
        lda     KeyRows,x
        and     JoyMask,y
        cmp     #1              ; carry set: line high, not pressed
        rol     IrqTemp
        dey
        bit     IrqTemp         ; sentinel reached bit 6 after six bits
        bvc     @bit
        lda     IrqTemp
        and     #$3F
        eor     #$3F            ; active high
        rts

PortBOutput:
        lda     #PIA_SELECT_DDR
        sta     PIA_CRB
        lda     #$FF
        sta     PIA_PORTB       ; direction $FF: port B drives the sound generator
        lda     #PIA_SELECT_DATA
        sta     PIA_CRB
        rts

; --- Services ---------------------------------------------------------------------

; A = value, X = register. Keeps a copy of R0-R7 in VdpRegs. A, X, Y kept.
WriteReg:
        cpx     #8
        bcs     @port
        sta     VdpRegs,x
@port:  sta     VDP_CTRL
        pha
        txa
        ora     #VDP_REGISTER
        sta     VDP_CTRL
        pla
        rts

; Video RAM write address = ArgDst.
VramWriteAddress:
        lda     ArgDst
        sta     VDP_CTRL
        lda     ArgDst+1
        and     #$3F
        ora     #VDP_WRITE
        sta     VDP_CTRL
        rts

; ArgLen bytes from ArgSrc to video RAM at ArgDst.
CopyToVram:
        jsr     VramWriteAddress
        lda     ArgSrc
        sta     BiosPtr
        lda     ArgSrc+1
        sta     BiosPtr+1
        ldy     #0
        ldx     ArgLen+1
        beq     @tail
@page:  lda     (BiosPtr),y
        sta     VDP_DATA_W
        iny
        bne     @page
        inc     BiosPtr+1
        dex
        bne     @page
@tail:  ldx     ArgLen
        beq     @done
@byte:  lda     (BiosPtr),y
        sta     VDP_DATA_W
        iny
        dex
        bne     @byte
@done:  rts

; ArgLen copies of A to video RAM at ArgDst.
FillVram:
        pha
        jsr     VramWriteAddress
        pla
        ldx     ArgLen+1
        beq     @tail
        ldy     #0
@page:  sta     VDP_DATA_W
        iny
        bne     @page
        dex
        bne     @page
@tail:  ldy     ArgLen
        beq     @done
@byte:  sta     VDP_DATA_W
        dey
        bne     @byte
@done:  rts

; Text at ArgSrc (ended by 0) into the name table at column X, row Y. The
; table base comes from R2; rows are 40 names wide in text mode, else 32.
Print:
        lda     VdpRegs+2
        and     #$0F
        asl
        asl
        sta     BiosPtr+1
        stx     BiosPtr
        lda     VdpRegs+1
        and     #R1_TEXT
        beq     @narrow
        lda     #40
        bne     @width
@narrow:
        lda     #32
@width: sta     BiosTemp
        cpy     #0
        beq     @addr
@row:   clc
        lda     BiosPtr
        adc     BiosTemp
        sta     BiosPtr
        bcc     @next
        inc     BiosPtr+1
@next:  dey
        bne     @row
@addr:  lda     BiosPtr
        sta     VDP_CTRL
        lda     BiosPtr+1
        ora     #VDP_WRITE
        sta     VDP_CTRL
        ldy     #0
@char:  lda     (ArgSrc),y
        beq     @done
        sta     VDP_DATA_W
        iny
        bne     @char
@done:  rts

; Scans the controllers now; A = Joy1, X = Joy2.
ReadControllers:
        php
        sei
        jsr     ScanControllers
        plp
        lda     Joy1
        ldx     Joy2
        rts

; Tone on channel X (0-2): period TonePeriod (10 bits), attenuation A (0
; loudest, 15 off), for Y frames (0: until changed). The three bytes go out
; with interrupts masked so that the frame interrupt's own sound bytes cannot
; split them; for the same reason IrqTemp is free to use here. No argument
; cell of the other services is touched, so a frame handler may call this.
PlayTone:
        php
        sei
        sty     ToneTimer,x
        and     #PSG_SILENT
        pha                     ; attenuation, sent last
        txa
        jsr     ChannelBits
        sta     IrqTemp
        lda     TonePeriod      ; latch: channel and low four period bits
        and     #$0F
        ora     #PSG_LATCH
        ora     IrqTemp
        sta     PIA_PORTB
        lda     TonePeriod+1    ; data: period bits 9-4
        and     #$03
        sta     BiosTone
        lda     TonePeriod
        ldy     #4
@shift: lsr     BiosTone
        ror
        dey
        bne     @shift
        sta     PIA_PORTB
        pla                     ; attenuation last, so the new pitch starts clean
        ora     #PSG_LATCH | PSG_VOLUME
        ora     IrqTemp
        sta     PIA_PORTB
        ldy     ToneTimer,x
        plp
        rts

; All four channels to attenuation 15; tone timers stopped.
Silence:
        ldx     #3
@chan:  txa
        jsr     ChannelBits
        ora     #PSG_LATCH | PSG_VOLUME | PSG_SILENT
        sta     PIA_PORTB
        dex
        bpl     @chan
        lda     #0
        sta     ToneTimer
        sta     ToneTimer+1
        sta     ToneTimer+2
        rts

PsgWrite:
        sta     PIA_PORTB
        rts

; Waits until the frame interrupt has counted another frame.
WaitFrame:
        lda     FrameCount
@wait:  cmp     FrameCount
        beq     @wait
        rts

; --- Tables -------------------------------------------------------------------------
        .segment "RODATA"

;               R0   R1        R2   R3   R4   R5   R6   R7
InitRegs:
        .byte   $00, R1_BLANK, $06, $80, $00, $36, $07, $F4

Signature:
        .byte   "QCRT"

; Port A values that select the console rows FE, FD, FB, F7.
RowSelect:
        .byte   $FE, $FD, $FB, $F7

; Controller bits 0-5 (up, down, left, right, fire 1, fire 2): which row
; (index into KeyRows) and which bit carries each, player 1 then player 2.
;               up   down left right fire1 fire2
JoyRow:
        .byte   0,   0,   0,   0,   0,   1
        .byte   2,   2,   2,   2,   3,   2
JoyMask:
        .byte   $08, $02, $20, $04, $80, $80
        .byte   $08, $02, $20, $04, $80, $80

; No-cartridge screen: column, row, text address; a zero column ends it.
NoCartLines:
        .byte   7, 8
        .word   TextTitle
        .byte   10, 11
        .word   TextNoCart
        .byte   5, 14
        .word   TextHint1
        .byte   5, 15
        .word   TextHint2
        .byte   0
TextTitle:      .byte   "QUILLON FREE BIOS", 0
TextNoCart:     .byte   "NO CARTRIDGE", 0
TextHint1:      .byte   "THIS BIOS STARTS ONLY", 0
TextHint2:      .byte   "CARTRIDGES MADE FOR IT", 0

; --- Fixed entry points ---------------------------------------------------------------
        .segment "JUMPS"
        jmp     WriteReg                ; $FFC0
        jmp     CopyToVram              ; $FFC3
        jmp     FillVram                ; $FFC6
        jmp     Print                   ; $FFC9
        jmp     ReadControllers         ; $FFCC
        jmp     PlayTone                ; $FFCF
        jmp     Silence                 ; $FFD2
        jmp     PsgWrite                ; $FFD5
        jmp     WaitFrame               ; $FFD8
        jmp     VramWriteAddress        ; $FFDB

        .segment "VECTORS"
        .word   Nmi
        .word   Reset
        .word   Irq
