; Quillon console BIOS: 2 KiB at $F800-$FFFF.
;
; Cartridges for this console share one convention, which the BIOS
; speaks: a header at $BFE8-$BFFF (entry, two interrupt vectors, the video
; register values, a reset vector), public entry points at fixed addresses
; (start-up $F808, tune player $FBED, volume table $FCD5, video register
; $FE1F, silence $FE54, sound byte $FE77, interrupt chain $FF3F and $FF52)
; and zero page $00-$1F for the BIOS. The emulator's message box draws its
; text with glyphs it reads at $F700 + 8 * code, so the space, the digits
; and the capitals sit where that formula finds them, between the entries.
;
; $F800-$F807  glyph of the space
; $F808-$F87F  start-up
; $F880-$F9D7  glyphs $30-$5A: digits, : ; < = > ? @, capitals
; $F9D8-$FFBF  code and tables around the fixed entry points (bios.cfg)
; $FFC0-$FFDD  this BIOS's own services (jump table)
; $FFFA-$FFFF  NMI, reset and IRQ vectors
;
; Reset and the reset key (an NMI) go through the cartridge's reset vector,
; which points back at $F808; with no cartridge the BIOS shows its own
; screen. The start-up prepares the machine, sets the video registers from
; the header, loads a character set and jumps to the cartridge's entry.

        .include "bios.inc"

R1_SETUP        = $80           ; 16 KiB, display off, no interrupt: start-up work
R1_SHOW         = $E0           ; 16 KiB, display on, frame interrupt on
R1_TEXT         = $10           ; R1 bit: 40-column text mode
SPRITE_END      = $D0           ; Y value that ends the sprite list
OWN_FONT_BASE   = $20           ; own screen: characters at their own codes
WHITE           = $0F
BLACK           = $01

PSG_LATCH       = $80           ; sound byte: latch, bits 6-5 channel
PSG_VOLUME      = $10           ; sound byte: latch addresses the attenuation
PSG_SILENT      = $0F           ; attenuation value: channel off
PSG_DATA_BITS   = $3F           ; data byte: upper six period bits
TUNE_CHANNEL    = 0             ; tone channel the tune player uses
TUNE_LATCH      = PSG_LATCH | (TUNE_CHANNEL << 5)
TUNE_REST       = $80           ; TuneStep of a rest: the channel stays silent
VOLUME_STEPS    = 16            ; entries of a volume table

VDP_WRITE       = $40           ; second address byte: write set-up
VDP_REGISTER    = $80           ; second control byte: register write
VRAM_SIZE_PAGES = $40           ; 16 KiB of video RAM in pages
NAMES_GRAPHICS  = 32 * 24       ; name table size in the graphics modes
NAMES_TEXT      = 40 * 24       ; name table size in text mode

NO_CARTRIDGE    = $FF           ; what an empty cartridge slot reads as
MODE_CARTRIDGE  = $80           ; BiosMode: interrupts go through the header
KEY_LINES       = $7F           ; row bits 0-6: keys close two of these
KEY_HELD        = $80           ; Key: bit 7 set while a key is held
ONE_KEY_ROW     = $80           ; RowKeys: the row has one key, on lines 2 and 3
PAIR_LINES_2_3  = 11            ; pair index of lines 2 and 3

; ==============================================================================
; $F800: the space, then the start-up entry.
; ==============================================================================
        .segment "GLYPHSPACE"
GlyphSpace:
        .include "font_space.s"

        .segment "STARTUP"

; Public start-up entry: a cartridge's reset vector points here.
StartUp:
        ldy     #MODE_CARTRIDGE
        bne     Init

; Power-on and the reset key: through the cartridge's reset vector, or to
; the BIOS's own screen when the slot is empty. Only the high byte is read,
; so an empty slot costs one read of unmapped space.
Reset:
        ldy     CART_RESET+1
        cpy     #NO_CARTRIDGE
        bne     @cart
        ldy     #0
        beq     Init
@cart:  jmp     (CART_RESET)

; Y = the mode: MODE_CARTRIDGE, or 0 for the BIOS's own screen.
Init:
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
        sty     BiosMode

        jsr     SetupAdapter
        jsr     Silence
        jsr     VdpSync

        ; The registers from the header (or the BIOS's own), R1 with the
        ; display off until the screen is ready.
        lda     #<CART_REGS
        ldx     #>CART_REGS
        ldy     #CART_FONT_BASE
        bit     BiosMode
        bmi     @regs
        lda     #<OwnRegs
        ldx     #>OwnRegs
        ldy     #OWN_FONT_BASE
@regs:  sta     BiosPtr
        stx     BiosPtr+1
        sty     BiosTemp
        ldy     #7
@reg:   tya
        tax
        lda     (BiosPtr),y
        cpy     #1
        bne     @set
        lda     #R1_SETUP
@set:   jsr     WriteReg
        dey
        bpl     @reg
        jsr     PrepareVram
        bit     BiosMode
        bmi     @enter
        jmp     OwnScreen
@enter: lda     CART_REGS+1     ; display as the header asks, then the cartridge
        ldx     #1
        jsr     WriteReg
        jmp     (CART_ENTRY)    ; entered with interrupts masked

        .assert StartUp = BIOS_START, error, "the start-up entry moved"

; ==============================================================================
; $F880: digits, signs and capitals, then code.
; ==============================================================================
        .segment "GLYPHS"
GlyphDigits:                    ; $30-$40
        .include "font_capitals.s"
GlyphCapitalsEnd:
GlyphCapitals = GlyphDigits + 8 * ('A' - '0')

; Video RAM for the screen: cleared, the sprite list ended, a colour table
; that shows the character set, the character set from pattern BiosTemp on
; and every name on the blank first pattern of the set. Tables at the
; addresses the registers in VdpRegs name, as graphics 1 and text mode
; read them.
PrepareVram:
        lda     #0              ; all 16 KiB to zero
        sta     ArgDst
        sta     ArgDst+1
        sta     ArgLen
        lda     #VRAM_SIZE_PAGES
        sta     ArgLen+1
        lda     #0
        jsr     FillVram

        lda     VdpRegs+5       ; sprite list ended at its first entry:
        lsr                     ; (R5 & $7F) * $80
        sta     ArgDst+1
        lda     #0
        ror
        sta     ArgDst
        jsr     VramWriteAddress
        lda     #SPRITE_END
        sta     VDP_DATA_W

        lda     VdpRegs+3       ; colour table: R3 * $40, 32 bytes
        ldx     #0
        stx     ArgDst+1
        ldx     #6
@shift: asl
        rol     ArgDst+1
        dex
        bne     @shift
        sta     ArgDst
        lda     #32
        sta     ArgLen
        lda     #0
        sta     ArgLen+1
        jsr     TextColour
        jsr     FillVram

        jsr     LoadFont

        lda     VdpRegs+2       ; name table: (R2 & $0F) * $400
        and     #$0F
        asl
        asl
        sta     ArgDst+1
        lda     #0
        sta     ArgDst
        ldx     #>NAMES_GRAPHICS
        lda     VdpRegs+1
        and     #R1_TEXT
        beq     @graphics
        ldx     #>NAMES_TEXT
        lda     #<NAMES_TEXT
        bne     @len
@graphics:
        lda     #<NAMES_GRAPHICS
@len:   sta     ArgLen
        stx     ArgLen+1
        lda     BiosTemp
        jmp     FillVram

; The colour byte for the character set: R7's text colour on a
; transparent background, so the backdrop shows behind it; white (black on
; a white backdrop) when R7's text colour would not show.
TextColour:
        lda     VdpRegs+7
        and     #$0F
        sta     BiosPtr         ; backdrop
        lda     VdpRegs+7
        lsr
        lsr
        lsr
        lsr
        beq     @fallback
        cmp     BiosPtr
        bne     @shift
@fallback:
        lda     #WHITE
        cmp     BiosPtr
        bne     @shift
        lda     #BLACK
@shift: asl
        asl
        asl
        asl
        rts

; Loads the characters $20-$5A from pattern BiosTemp on, in the pattern
; table that R4 names (VdpRegs+4). The glyphs come from four places.
LoadFont:
        lda     BiosTemp
        ldx     #0
        stx     ArgDst+1
        asl                     ; pattern * 8
        rol     ArgDst+1
        asl
        rol     ArgDst+1
        asl
        rol     ArgDst+1
        sta     ArgDst
        lda     VdpRegs+4       ; + (R4 & 7) * $800
        and     #$07
        asl
        asl
        asl
        clc
        adc     ArgDst+1
        sta     ArgDst+1
        jsr     VramWriteAddress
        ldx     #0
@piece: lda     FontPieces,x
        sta     BiosPtr
        lda     FontPieces+1,x
        sta     BiosPtr+1
        ldy     #0
@byte:  lda     (BiosPtr),y
        sta     VDP_DATA_W
        iny
        tya
        cmp     FontPieces+2,x
        bne     @byte
        inx
        inx
        inx
        cpx     #FontPiecesEnd - FontPieces
        bne     @piece
        rts

; Without a cartridge: the BIOS's own screen, then frames counted and the
; controllers scanned for ever.
OwnScreen:
        ldx     #0
@line:  lda     OwnLines,x      ; column, row, text address
        beq     @shown
        sta     BiosTemp
        lda     OwnLines+2,x
        sta     ArgSrc
        lda     OwnLines+3,x
        sta     ArgSrc+1
        txa
        pha
        ldy     OwnLines+1,x
        ldx     BiosTemp
        jsr     Print
        pla
        clc
        adc     #4
        tax
        bne     @line
@shown: lda     #R1_SHOW
        ldx     #1
        jsr     WriteReg
        cli
@idle:  jsr     WaitFrame
        jmp     @idle

; Brings the control port's byte pairing back in step. A program that was
; interrupted between the two bytes of a control pair leaves the port
; waiting for a second byte; reading the status register starts a new pair.
VdpSync:
        lda     VDP_STATUS
        rts

; Adapter: port A drives the key-matrix rows, port B drives the sound
; generator and is turned to input only while a row is read.
SetupAdapter:
        lda     #PIA_SELECT_DDR
        sta     PIA_CRA
        lda     #$FF
        sta     PIA_PORTA
        lda     #PIA_SELECT_DATA
        sta     PIA_CRA
        lda     #$FF            ; no row selected
        sta     PIA_PORTA
PortBOutput:
        lda     #PIA_SELECT_DDR
        sta     PIA_CRB
        lda     #$FF
        sta     PIA_PORTB       ; direction $FF: port B drives the sound generator
        lda     #PIA_SELECT_DATA
        sta     PIA_CRB
        rts

; --- Services of this BIOS -------------------------------------------------------

; A = value, X = register. Keeps a copy of R0-R7 in VdpRegs. A, X, Y kept.
WriteReg:
        cpx     #8
        bcs     @port
        sta     VdpRegs,x
@port:  jmp     WriteVdp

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

;               R0   R1       R2   R3   R4   R5   R6   R7
OwnRegs:
        .byte   $00, R1_SHOW, $06, $80, $00, $36, $07, $F4

; Where the character set's glyphs are: address, byte count.
FontPieces:
        .word   GlyphSpace
        .byte   8
        .word   GlyphPunctuation
        .byte   GlyphPunctuationEnd - GlyphPunctuation
        .word   GlyphDigits
        .byte   GlyphCapitals - GlyphDigits
        .word   GlyphCapitals
        .byte   GlyphCapitalsEnd - GlyphCapitals
FontPiecesEnd:

; Key table of the rows FD and F7: 21 entries each, one per pair of lines
; (a, b), a < b, in the order (0,1) (0,2) ... (0,6) (1,2) ... (5,6).
KEY_BACKSPACE   = $08
KEY_RETURN      = $0D
KeyCodes:
        ; row FD
        .byte   'F', 'G', KEY_BACKSPACE, 'A', 'S', 'D'
        .byte   'B', 'Z', 'X', 'C', 'V'
        .byte   'W', 'E', 'R', 'T'
        .byte   'Q', '4', '5'
        .byte   '2', '6'
        .byte   '3'
        ; row F7
        .byte   'U', 'Y', KEY_RETURN, 'P', 'O', 'I'
        .byte   '7', '-', '0', '9', '8'
        .byte   'L', 'K', 'J', 'H'
        .byte   ';', ',', 'M'
        .byte   '/', 'N'
        .byte   '.'

; ==============================================================================
; $FBED: the tune player, then the key and controller scan.
; ==============================================================================
        .segment "TUNE"

; Public entry. TunePtr = the tune, TuneVolumes = a table of 16
; attenuations, Y = the tune's length - 1. The caller has masked
; interrupts and pushed its status; the tune starts at the next frame and
; plays on from the frame interrupt while the program runs.
PlayTune:
        sty     TuneLast
        lda     #0
        sta     TuneIndex
        lda     #1              ; the first note starts at the next frame
        sta     TuneFrames
        plp
        cli
        rts

        .assert PlayTune = BIOS_PLAY_TUNE, error, "the tune player moved"

; A tune is a list of notes of three bytes: frames (1-255; 0 ends the
; tune), tone period low byte, tone period bits 9-8 (period 0: a rest). The
; note sounds for its frames while its attenuation steps along the volume
; table, one entry a frame, holding the table's last entry.
TuneTick:
        lda     TuneFrames
        beq     @done
        dec     TuneFrames
        bne     @volume
        ldy     TuneIndex       ; the next note, or the end of the tune
        cpy     TuneLast
        beq     @note
        bcc     @note
        lda     #TUNE_LATCH | PSG_VOLUME | PSG_SILENT
        sta     PIA_PORTB
@done:  rts
@note:  lda     (TunePtr),y
        sta     TuneFrames
        iny
        lda     (TunePtr),y
        iny
        ora     (TunePtr),y
        dey
        cmp     #1              ; carry clear: period 0, a rest
        lda     #0
        bcs     @step
        lda     #TUNE_REST
@step:  sta     TuneStep
        lda     (TunePtr),y     ; latch: channel and low four period bits
        sta     IrqTemp
        and     #$0F
        ora     #TUNE_LATCH
        sta     PIA_PORTB
        iny
        lda     IrqTemp         ; data: period bits 9-4
        lsr
        lsr
        lsr
        lsr
        sta     IrqTemp
        lda     (TunePtr),y
        and     #$03
        asl
        asl
        asl
        asl
        ora     IrqTemp
        sta     PIA_PORTB
        iny
        sty     TuneIndex
@volume:
        lda     #PSG_SILENT
        ldy     TuneStep
        bmi     @send           ; a rest
        lda     (TuneVolumes),y
        cpy     #VOLUME_STEPS - 1
        bcs     @send
        inc     TuneStep
@send:  and     #PSG_SILENT
        ora     #TUNE_LATCH | PSG_VOLUME
        sta     PIA_PORTB
        rts

; Reads the four console rows into KeyRows and turns them into the key
; code, both players' controller bytes, direction codes and buttons. Port B
; is an input while the rows are read.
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

        lda     Joy1            ; direction codes and button bytes
        jsr     Direction
        sta     Joy1Dir
        lda     Joy1
        jsr     Buttons
        sta     Joy1Buttons
        lda     Joy2
        jsr     Direction
        sta     Joy2Dir
        lda     Joy2
        jsr     Buttons
        asl
        asl
        sta     Joy2Buttons
        jmp     DecodeKey

; ==============================================================================
; $FCD5: the volume table, then code.
; ==============================================================================
        .segment "VOLUMES"

; A note's attenuation frame by frame: loud at once, then fading.
Volumes:
        .byte   0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 8

        .assert Volumes = BIOS_VOLUMES, error, "the volume table moved"

; Only an interrupt with the frame flag set counts as a frame: the frame
; count advances, keys and controllers are scanned, tone timers run down
; and the tune moves on.
FrameWork:
        lda     VdpStatus
        bpl     @done
        inc     FrameCount
        bne     @count
        inc     FrameCount+1
@count: jsr     ScanControllers
        jsr     ToneTick
        jmp     TuneTick
@done:  rts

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

; A key closes two of the lines 0-6 of one row. The first row (from F7
; down) with exactly two lines closed gives the key; one line alone (a
; joystick direction, a fire button, SHIFT) or three are no key.
DecodeKey:
        lda     #0
        sta     Key
        ldx     #3
@row:   lda     KeyRows,x
        eor     #$FF
        and     #KEY_LINES
        beq     @next
        ldy     #$FF
@low:   iny                     ; Y = the lowest closed line
        lsr
        bcc     @low
        beq     @next           ; nothing above it: one line
        sta     IrqTemp         ; the lines above it, shifted down
        lda     PairStart,y     ; first pair of that line
        tay
@high:  lsr     IrqTemp         ; Y steps along until the second line
        bcs     @found
        iny
        bne     @high
@found: lda     IrqTemp
        bne     @next           ; a third line
        lda     RowKeys,x
        bpl     @table
        cpy     #PAIR_LINES_2_3 ; a row with one key
        bne     @next
        and     #$7F
        bne     @held
@table: sty     IrqTemp
        clc
        adc     IrqTemp
        tay
        lda     KeyCodes,y
        beq     @next
@held:  ora     #KEY_HELD
        sta     Key
        rts
@next:  dex
        bpl     @row
        rts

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
        asl
        asl
        asl
        asl
        sta     IrqTemp
        lda     TonePeriod
        lsr
        lsr
        lsr
        lsr
        ora     IrqTemp
        and     #PSG_DATA_BITS
        sta     PIA_PORTB
        txa
        jsr     ChannelBits
        sta     IrqTemp
        pla                     ; attenuation last, so the new pitch starts clean
        ora     #PSG_LATCH | PSG_VOLUME
        ora     IrqTemp
        sta     PIA_PORTB
        plp
        rts

; Waits until the frame interrupt has counted another frame.
WaitFrame:
        lda     FrameCount
@wait:  cmp     FrameCount
        beq     @wait
        rts

; A = channel 0-3 -> A = channel in bits 6-5 of a sound latch byte.
ChannelBits:
        asl
        asl
        asl
        asl
        asl
        rts

; ==============================================================================
; $FE1F: the video register entry, then tables.
; ==============================================================================
        .segment "WRITEVDP"

; Public entry: video register X = A, the two control bytes sent with
; interrupts masked. A, X and Y kept.
WriteVdp:
        php
        sei
        sta     VDP_CTRL
        pha
        txa
        ora     #VDP_REGISTER
        sta     VDP_CTRL
        pla
        plp
        rts

        .assert WriteVdp = BIOS_WRITE_VDP, error, "the register entry moved"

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

; Where the pairs of each lowest line a (0-5) begin in a row's key table.
PairStart:
        .byte   0, 6, 11, 15, 18, 20

; ==============================================================================
; $FE54: silence.
; ==============================================================================
        .segment "SILENCE"

; Public entry: all four channels to attenuation 15; tone timers and the
; tune stopped.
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
        sta     TuneFrames
        rts

        .assert Silence = BIOS_SILENCE, error, "the silence entry moved"

; Each row's key table (offset into KeyCodes), or ONE_KEY_ROW | the key of
; a row whose only key closes lines 2 and 3: the key 1 shares row FE with
; joystick 1's up and right, the space row FB with joystick 2's.
RowKeys:
        .byte   ONE_KEY_ROW | '1', 0, ONE_KEY_ROW | ' ', 21

; ==============================================================================
; $FE77: the sound byte entry, then the interrupt entry and tables.
; ==============================================================================
        .segment "SOUNDOUT"

; Public entry: A = one byte for the sound generator.
PsgWrite:
        sta     PIA_PORTB
        rts

        .assert PsgWrite = BIOS_SOUND_OUT, error, "the sound entry moved"

; Reading the status acknowledges the video processor. With a cartridge
; running the interrupt goes on through the header's IRQ1 vector (normally
; to BIOS_IRQ_SCAN, which ends through the IRQ2 vector at BIOS_IRQ_RETURN);
; under the BIOS's own screen the frame work runs here.
Irq:
        pha
        txa
        pha
        tya
        pha
        cld
        lda     VDP_STATUS
        sta     VdpStatus
        bit     BiosMode
        bpl     @own
        jmp     (CART_IRQ1)
@own:   jsr     FrameWork
        jmp     IrqReturn

; A = controller byte -> A = its direction code.
Direction:
        and     #JOY_UP | JOY_DOWN | JOY_LEFT | JOY_RIGHT
        tax
        lda     DirectionCodes,x
        rts

; A = controller byte -> A = $11 for the first button, $22 for the second.
Buttons:
        lsr
        lsr
        lsr
        lsr
        tax
        lda     ButtonBytes,x
        rts

; Direction code of each combination of up (1), down (2), left (4) and
; right (8). Opposite directions together cancel out.
DirectionCodes:
        .byte   0,         JOYDIR_N,  JOYDIR_S,  0
        .byte   JOYDIR_W,  JOYDIR_NW, JOYDIR_SW, JOYDIR_W
        .byte   JOYDIR_E,  JOYDIR_NE, JOYDIR_SE, JOYDIR_E
        .byte   0,         JOYDIR_N,  JOYDIR_S,  0

; Button byte of fire 1 (bit 0) and fire 2 (bit 1), for player 1; player
; 2's are these shifted two bits up.
ButtonBytes:
        .byte   $00, $11, $22, $33

GlyphPunctuation:               ; $21-$2F
        .include "font_punctuation.s"
GlyphPunctuationEnd:

; ==============================================================================
; $FF3F and $FF52: the interrupt chain.
; ==============================================================================
        .segment "IRQSCAN"

; Public entry, where a cartridge's IRQ1 vector normally leads: the frame
; work, then on through the cartridge's IRQ2 vector.
IrqScan:
        jsr     FrameWork
        jmp     (CART_IRQ2)

        .assert IrqScan = BIOS_IRQ_SCAN, error, "the interrupt scan entry moved"

        .segment "IRQRETURN"

; Public entry: the end of every interrupt. Y, X and A as the IRQ entry
; saved them.
IrqReturn:
        pla
        tay
        pla
        tax
        pla
        rti

        .assert IrqReturn = BIOS_IRQ_RETURN, error, "the interrupt return moved"

; Own screen: column, row, text address; a zero column ends it.
OwnLines:
        .byte   7, 8
        .word   TextTitle
        .byte   10, 11
        .word   TextNoCart
        .byte   7, 14
        .word   TextHint1
        .byte   8, 15
        .word   TextHint2
        .byte   0
TextTitle:      .byte   "QUILLON FREE BIOS", 0
TextNoCart:     .byte   "NO CARTRIDGE", 0
TextHint1:      .byte   "INSERT A CARTRIDGE", 0
TextHint2:      .byte   "AND PRESS RESET", 0

; ==============================================================================
; $FFC0: this BIOS's services; $FFFA: the vectors.
; ==============================================================================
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
        .word   Reset                   ; NMI: the reset key restarts as a reset does
        .word   Reset
        .word   Irq
