; Quillon demo cartridge: 8 KiB at $A000-$BFFF, started by the free BIOS.
; It uses the BIOS's own services (bios.inc) and carries its character set.
;
; Three screens, switched with fire button 2 of either player (SHIFT):
;   0  title in graphics 1 with the BIOS character set and coloured bars
;   1  a graphics 2 picture of rainbow stripes with captions
;   2  the 40-column text mode with a live read-out of the controllers
; In the two graphics screens each player steers a ship sprite (player 1 with
; the arrow keys or the joystick) and six balls bounce through the same band
; of lines, so more than four sprites share a line. Fire button 1 (CTRL)
; changes the player's ship colour, flashes the backdrop and fires a burst
; of noise. A tune plays on two tone channels throughout, driven from the
; frame interrupt through the header's IRQ2 vector.

        .include "bios.inc"
        .linecont +

; --- Cartridge RAM -----------------------------------------------------------
Scene           = CART_RAM + $00        ; screen shown: 0, 1, 2
SceneR7         = CART_RAM + $01        ; backdrop register of the screen
PlayerX         = CART_RAM + $02        ; 2 bytes: ship X of players 1, 2
PlayerY         = CART_RAM + $04        ; 2 bytes: ship sprite Y
PlayerColour    = CART_RAM + $06        ; 2 bytes: index into ShipColours
FlashTimer      = CART_RAM + $08        ; frames of backdrop flash left
ShotLevel       = CART_RAM + $09        ; noise attenuation, 16 = no shot
ShotRequest     = CART_RAM + $0A        ; non-zero: frame handler starts a shot
MusicStep       = CART_RAM + $0B        ; index into Melody
MusicTimer      = CART_RAM + $0C        ; frames until the next step
Temp            = CART_RAM + $0D
Count           = CART_RAM + $0E
TileRow         = CART_RAM + $0F
Ptr             = CART_RAM + $10        ; 16 bits
BallX           = CART_RAM + $12        ; 6 bytes each
BallY           = CART_RAM + $18
BallDX          = CART_RAM + $1E
BallDY          = CART_RAM + $24
BALLS           = 6
GlyphPtr        = CART_RAM + $2A        ; 16 bits: glyph being drawn into the bitmap

SpriteTable     = $0200                 ; 8 entries + end marker, copied each frame
SPRITES         = 8
StatusLine      = $0240                 ; text of one read-out line

; --- Constants ---------------------------------------------------------------
SPEED           = 2                     ; ship pixels per frame
MAX_X           = 240                   ; ships and balls stay left of this
MAX_Y           = 174                   ; ship sprite Y limit
BAND_TOP        = 72                    ; balls bounce between these Y values
BAND_BOTTOM     = 140
SHIP_NAME       = 0                     ; sprite pattern names (16 x 16 uses 4)
BALL_NAME       = 4
FLASH_FRAMES    = 6
FLASH_COLOUR    = $0F                   ; white backdrop during a flash
NO_SHOT         = 16
NOISE_WHITE     = $E4                   ; sound latch: noise, white, fastest rate
NOISE_VOLUME    = $F0                   ; sound latch: noise attenuation
STEP_FRAMES     = 9                     ; frames per tune step
NOTE_FRAMES     = 7                     ; melody notes are a little shorter
BASS_FRAMES     = 34
MELODY_LOUD     = 3
BASS_LOUD       = 5
SPRITE_END      = $D0

R1_G_OFF        = $A2   ; 16 KiB, display off, frame interrupt, 16 x 16 sprites
R1_G_ON         = $E2   ; the same with the display on
R1_TEXT_OFF     = $90   ; 16 KiB, display off, frame interrupt, text mode
R1_TEXT_ON      = $D0
R0_GRAPHICS2    = $02

BAR_FIRST       = $80   ; bar characters: $80, $88, ... $F8, one per colour group
NAMES_TEXT_SIZE = 40 * 24
NAMES_SIZE      = 32 * 24

        .segment "CODE"

; --- Start ---------------------------------------------------------------------
Start:
        ldx     #InitEnd - InitValues - 1
@init:  lda     InitValues,x
        sta     CART_RAM,x
        dex
        bpl     @init

        lda     #<SpritePatterns
        sta     ArgSrc
        lda     #>SpritePatterns
        sta     ArgSrc+1
        lda     #<VRAM_SPRITE_PAT
        sta     ArgDst
        lda     #>VRAM_SPRITE_PAT
        sta     ArgDst+1
        lda     #SpritePatternsEnd - SpritePatterns
        sta     ArgLen
        lda     #0
        sta     ArgLen+1
        jsr     BiosCopyToVram

        jsr     SetupScene
        cli

Main:
        jsr     BiosWaitFrame
        jsr     HandleButtons
        jsr     MovePlayers
        lda     Scene
        cmp     #2
        beq     @text
        jsr     MoveBalls
        jsr     PutSprites
        jmp     Main
@text:  jsr     ShowStatus
        jmp     Main

; --- Buttons --------------------------------------------------------------------
; Fire 1: new ship colour, backdrop flash, noise. Fire 2: next screen.
HandleButtons:
        ldx     #1
@fire:  lda     Joy1New,x
        and     #JOY_FIRE1
        beq     @next
        lda     PlayerColour,x
        clc
        adc     #1
        and     #7
        sta     PlayerColour,x
        lda     #FLASH_FRAMES
        sta     FlashTimer
        sta     ShotRequest
@next:  dex
        bpl     @fire

        lda     SceneR7
        ldx     FlashTimer
        beq     @r7
        dec     FlashTimer
        and     #$F0
        ora     #FLASH_COLOUR
@r7:    ldx     #7
        jsr     BiosWriteReg

        lda     Joy1New
        ora     Joy2New
        and     #JOY_FIRE2
        beq     @done
        ldx     Scene
        inx
        cpx     #3
        bne     @set
        ldx     #0
@set:   stx     Scene
        jmp     SetupScene
@done:  rts

; --- Ships and balls ------------------------------------------------------------
MovePlayers:
        ldx     #1
@player:
        lda     Joy1,x
        sta     Temp
        lsr     Temp            ; up
        bcc     @down
        lda     PlayerY,x
        cmp     #SPEED
        bcc     @down
        sbc     #SPEED
        sta     PlayerY,x
@down:  lsr     Temp
        bcc     @left
        lda     PlayerY,x
        cmp     #MAX_Y
        bcs     @left
        adc     #SPEED
        sta     PlayerY,x
@left:  lsr     Temp
        bcc     @right
        lda     PlayerX,x
        cmp     #SPEED
        bcc     @right
        sbc     #SPEED
        sta     PlayerX,x
@right: lsr     Temp
        bcc     @done
        lda     PlayerX,x
        cmp     #MAX_X
        bcs     @done
        adc     #SPEED
        sta     PlayerX,x
@done:  dex
        bpl     @player
        rts

; Each ball moves by its speed and turns back at the edges of its band.
MoveBalls:
        ldx     #BALLS - 1
@ball:  lda     BallX,x
        clc
        adc     BallDX,x
        cmp     #MAX_X          ; also catches a step below 0
        bcc     @keepX
        lda     BallDX,x
        eor     #$FF
        clc
        adc     #1
        sta     BallDX,x
        bne     @moveY
@keepX: sta     BallX,x
@moveY: lda     BallY,x
        clc
        adc     BallDY,x
        cmp     #BAND_TOP
        bcc     @turnY
        cmp     #BAND_BOTTOM
        bcs     @turnY
        sta     BallY,x
        bcc     @next
@turnY: lda     BallDY,x
        eor     #$FF
        clc
        adc     #1
        sta     BallDY,x
@next:  dex
        bpl     @ball
        rts

; Builds the sprite table (ships first, so they stay in front) and copies it.
PutSprites:
        ldy     #0
        ldx     #0
@ship:  lda     PlayerY,x
        sta     SpriteTable,y
        lda     PlayerX,x
        sta     SpriteTable+1,y
        lda     #SHIP_NAME
        sta     SpriteTable+2,y
        stx     Temp
        lda     PlayerColour,x
        clc
        adc     ShipColourBase,x
        tax
        lda     ShipColours,x
        ldx     Temp
        sta     SpriteTable+3,y
        tya
        clc
        adc     #4
        tay
        inx
        cpx     #2
        bne     @ship
        ldx     #0
@ball:  lda     BallY,x
        sta     SpriteTable,y
        lda     BallX,x
        sta     SpriteTable+1,y
        lda     #BALL_NAME
        sta     SpriteTable+2,y
        lda     BallColours,x
        sta     SpriteTable+3,y
        tya
        clc
        adc     #4
        tay
        inx
        cpx     #BALLS
        bne     @ball
        lda     #SPRITE_END
        sta     SpriteTable,y

        lda     #<SpriteTable
        sta     ArgSrc
        lda     #>SpriteTable
        sta     ArgSrc+1
        lda     #<VRAM_SPRITES
        sta     ArgDst
        lda     #>VRAM_SPRITES
        sta     ArgDst+1
        lda     #SPRITES * 4 + 1
        sta     ArgLen
        lda     #0
        sta     ArgLen+1
        jmp     BiosCopyToVram

; --- Screens ----------------------------------------------------------------------
SetupScene:
        lda     #R1_G_OFF       ; picture off while the tables change
        ldx     #1
        jsr     BiosWriteReg
        lda     Scene
        beq     SetupTitle
        cmp     #1
        bne     @text
        jmp     SetupBitmap
@text:  jmp     SetupText

; Writes R0 and R2-R7 from the 8-byte table at Ptr (its R1 entry is unused).
SetRegisters:
        ldx     #0
        ldy     #0
@reg:   lda     (Ptr),y
        cpx     #1
        beq     @skip
        jsr     BiosWriteReg
@skip:  iny
        inx
        cpx     #8
        bne     @reg
        lda     VdpRegs+7
        sta     SceneR7
        rts

; Character set at its codes' patterns (the bitmap screen overwrites it).
LoadFont:
        lda     #<Font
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
        jmp     BiosCopyToVram

; Fills the name table with blanks; A = low byte, X = high byte of the count.
ClearNames:
        sta     ArgLen
        stx     ArgLen+1
        lda     #<VRAM_NAMES
        sta     ArgDst
        lda     #>VRAM_NAMES
        sta     ArgDst+1
        lda     #' '
        jmp     BiosFillVram

; Prints the lines of a table at Ptr: column, row, text address; column $FF ends.
PrintLines:
        ldy     #0
@line:  lda     (Ptr),y
        cmp     #$FF
        beq     @done
        sta     Temp
        iny
        lda     (Ptr),y
        sta     Count
        iny
        lda     (Ptr),y
        sta     ArgSrc
        iny
        lda     (Ptr),y
        sta     ArgSrc+1
        iny
        tya
        pha
        ldx     Temp
        ldy     Count
        jsr     BiosPrint
        pla
        tay
        jmp     @line
@done:  rts

SetupTitle:
        lda     #<TitleRegs
        sta     Ptr
        lda     #>TitleRegs
        sta     Ptr+1
        jsr     SetRegisters
        jsr     LoadFont

        ; One solid block pattern for each bar character.
        lda     #0
        sta     Count
@block: lda     Count
        asl
        asl
        asl
        asl
        asl
        asl                     ; (BAR_FIRST + 8 * i) * 8 = $400 + 64 * i
        sta     ArgDst
        lda     Count
        lsr
        lsr
        clc
        adc     #$04
        sta     ArgDst+1
        lda     #<BarPattern
        sta     ArgSrc
        lda     #>BarPattern
        sta     ArgSrc+1
        lda     #8
        sta     ArgLen
        lda     #0
        sta     ArgLen+1
        jsr     BiosCopyToVram
        inc     Count
        lda     Count
        cmp     #16
        bne     @block

        lda     #<TitleColours
        sta     ArgSrc
        lda     #>TitleColours
        sta     ArgSrc+1
        lda     #<VRAM_COLOURS
        sta     ArgDst
        lda     #>VRAM_COLOURS
        sta     ArgDst+1
        lda     #32
        sta     ArgLen
        lda     #0
        sta     ArgLen+1
        jsr     BiosCopyToVram

        lda     #<NAMES_SIZE
        ldx     #>NAMES_SIZE
        jsr     ClearNames

        lda     #<BarNames      ; bars along the top and bottom rows
        sta     ArgSrc
        lda     #>BarNames
        sta     ArgSrc+1
        lda     #32
        sta     ArgLen
        lda     #0
        sta     ArgLen+1
        lda     #<VRAM_NAMES
        sta     ArgDst
        lda     #>VRAM_NAMES
        sta     ArgDst+1
        jsr     BiosCopyToVram
        lda     #<(VRAM_NAMES + 23 * 32)
        sta     ArgDst
        lda     #>(VRAM_NAMES + 23 * 32)
        sta     ArgDst+1
        jsr     BiosCopyToVram

        lda     #<TitleLines
        sta     Ptr
        lda     #>TitleLines
        sta     Ptr+1
        jsr     PrintLines
        lda     #R1_G_ON
        ldx     #1
        jmp     BiosWriteReg

; Graphics 2: every third of the screen has its own patterns and colours, so
; each 8-pixel row of the picture can be drawn and coloured on its own.
SetupBitmap:
        lda     #<BitmapRegs
        sta     Ptr
        lda     #>BitmapRegs
        sta     Ptr+1
        jsr     SetRegisters

        lda     #<VRAM_NAMES    ; names 0-255 in each third
        sta     ArgDst
        lda     #>VRAM_NAMES
        sta     ArgDst+1
        jsr     BiosVramWriteAddress
        ldy     #3
        ldx     #0
@names: stx     VDP_DATA_W
        inx
        bne     @names
        dey
        bne     @names

        ; Patterns: diagonal stripes, 16 pixels wide, rising to the right.
        lda     #0
        sta     ArgDst
        sta     ArgDst+1
        jsr     BiosVramWriteAddress
        lda     #0
        sta     TileRow
@pRow:  ldx     #0
@pCol:  txa
        clc
        adc     TileRow
        and     #1
        asl
        asl
        asl
        tay                     ; 0 or 8: where this tile starts in the stripe
        lda     #8
        sta     Count
@pByte: lda     StripeBytes,y
        sta     VDP_DATA_W
        iny
        dec     Count
        bne     @pByte
        inx
        cpx     #32
        bne     @pCol
        inc     TileRow
        lda     TileRow
        cmp     #24
        bne     @pRow

        ; Colours: a rainbow that runs down and across in 4-tile steps.
        lda     #<VRAM_COLOURS
        sta     ArgDst
        lda     #>VRAM_COLOURS
        sta     ArgDst+1
        jsr     BiosVramWriteAddress
        lda     #0
        sta     TileRow
@cRow:  ldx     #0
@cCol:  txa
        lsr
        lsr
        clc
        adc     TileRow
        and     #15
        tay
        lda     Rainbow,y
        ldy     #8
@cByte: sta     VDP_DATA_W
        dey
        bne     @cByte
        inx
        cpx     #32
        bne     @cCol
        inc     TileRow
        lda     TileRow
        cmp     #24
        bne     @cRow

        lda     #<BitmapLines
        sta     Ptr
        lda     #>BitmapLines
        sta     Ptr+1
        jsr     BitmapPrintLines
        lda     #R1_G_ON
        ldx     #1
        jmp     BiosWriteReg

; Like PrintLines, but draws into the graphics 2 picture: the glyphs are
; copied from the character set and their tiles coloured white on black.
BitmapPrintLines:
        ldy     #0
@line:  lda     (Ptr),y
        cmp     #$FF
        beq     @done
        sta     Temp            ; column
        iny
        lda     (Ptr),y
        sta     TileRow
        iny
        lda     (Ptr),y
        sta     ArgSrc
        iny
        lda     (Ptr),y
        sta     ArgSrc+1
        iny
        tya
        pha
        jsr     BitmapText
        pla
        tay
        jmp     @line
@done:  rts

; Text at ArgSrc into the picture at tile column Temp, tile row TileRow.
; The tile's pattern bytes are at TileRow * 256 + column * 8, its colours
; $2000 further on.
BitmapText:
        ldy     #0
@char:  lda     (ArgSrc),y
        beq     @done
        sty     Count
        lsr                     ; glyph address Font + 8 * (code - $20)
        lsr
        lsr
        lsr
        lsr
        sta     GlyphPtr+1
        lda     (ArgSrc),y
        asl
        asl
        asl
        clc
        adc     #<(Font - 8 * $20)
        sta     GlyphPtr
        lda     GlyphPtr+1
        adc     #>(Font - 8 * $20)
        sta     GlyphPtr+1
        lda     Temp
        asl
        asl
        asl
        sta     VDP_CTRL
        lda     TileRow
        ora     #$40
        sta     VDP_CTRL
        ldy     #0
@glyph: lda     (GlyphPtr),y
        sta     VDP_DATA_W
        iny
        cpy     #8
        bne     @glyph
        lda     Temp
        asl
        asl
        asl
        sta     VDP_CTRL
        lda     TileRow
        clc
        adc     #>VRAM_COLOURS
        ora     #$40
        sta     VDP_CTRL
        lda     #$F1
        ldy     #8
@colour:
        sta     VDP_DATA_W
        dey
        bne     @colour
        inc     Temp
        ldy     Count
        iny
        bne     @char
@done:  rts

SetupText:
        lda     #R1_TEXT_OFF
        ldx     #1
        jsr     BiosWriteReg
        lda     #<TextRegs
        sta     Ptr
        lda     #>TextRegs
        sta     Ptr+1
        jsr     SetRegisters
        jsr     LoadFont
        lda     #<NAMES_TEXT_SIZE
        ldx     #>NAMES_TEXT_SIZE
        jsr     ClearNames
        lda     #<TextLines
        sta     Ptr
        lda     #>TextLines
        sta     Ptr+1
        jsr     PrintLines
        jsr     ShowStatus
        lda     #R1_TEXT_ON
        ldx     #1
        jmp     BiosWriteReg

; --- Text-mode read-out ---------------------------------------------------------
; Three lines: the frame count, then each player's controller bits and ship
; position, all in hexadecimal.
ShowStatus:
        ldy     #0
        lda     #<TextFrame
        ldx     #>TextFrame
        jsr     PutText
        lda     FrameCount+1
        jsr     PutHex
        lda     FrameCount
        jsr     PutHex
        lda     #17
        jsr     PrintStatus

        ldx     #0
@player:
        stx     Temp
        ldy     #0
        lda     #<TextPlayer
        ldx     #>TextPlayer
        jsr     PutText
        lda     Temp
        clc
        adc     #'1'
        sta     StatusLine,y
        iny
        lda     #<TextJoy
        ldx     #>TextJoy
        jsr     PutText
        ldx     Temp
        lda     Joy1,x
        jsr     PutHex
        lda     #<TextX
        ldx     #>TextX
        jsr     PutText
        ldx     Temp
        lda     PlayerX,x
        jsr     PutHex
        lda     #<TextY
        ldx     #>TextY
        jsr     PutText
        ldx     Temp
        lda     PlayerY,x
        jsr     PutHex
        lda     Temp
        clc
        adc     #18
        jsr     PrintStatus
        ldx     Temp
        inx
        cpx     #2
        bne     @player
        rts

; Appends the zero-ended text at X:A to StatusLine at Y; Y moves past it.
PutText:
        sta     Ptr
        stx     Ptr+1
        tya
        tax
        ldy     #0
@char:  lda     (Ptr),y
        beq     @done
        sta     StatusLine,x
        inx
        iny
        bne     @char
@done:  txa
        tay
        rts

; Appends A as two hexadecimal digits to StatusLine at Y.
PutHex:
        pha
        lsr
        lsr
        lsr
        lsr
        tax
        lda     HexDigits,x
        sta     StatusLine,y
        iny
        pla
        and     #$0F
        tax
        lda     HexDigits,x
        sta     StatusLine,y
        iny
        lda     #0
        sta     StatusLine,y
        rts

; Prints StatusLine at column 2 of row A.
PrintStatus:
        tay
        lda     #<StatusLine
        sta     ArgSrc
        lda     #>StatusLine
        sta     ArgSrc+1
        ldx     #2
        jmp     BiosPrint

; --- Frame handler: the tune and the shot ----------------------------------------
; The header's IRQ2 vector leads here once the BIOS has done its frame work
; (A, X, Y already saved); the interrupt ends at the BIOS's return entry.
; It only touches the sound generator, so it never disturbs the main
; program's video writes.
FrameIrq:
        jsr     FrameTick
        jmp     BIOS_IRQ_RETURN

FrameTick:
        lda     ShotRequest
        beq     @noShot
        lda     #0
        sta     ShotRequest
        sta     ShotLevel
        lda     #NOISE_WHITE
        jsr     BiosPsgWrite
@noShot:
        lda     ShotLevel
        cmp     #NO_SHOT
        bcs     @music
        ora     #NOISE_VOLUME
        jsr     BiosPsgWrite
        inc     ShotLevel

@music: dec     MusicTimer
        bne     @done
        lda     #STEP_FRAMES
        sta     MusicTimer
        ldy     MusicStep
        lda     Melody,y
        beq     @bass           ; 0: a rest
        tax
        lda     NotePeriodLo,x
        sta     TonePeriod
        lda     NotePeriodHi,x
        sta     TonePeriod+1
        ldx     #0
        lda     #MELODY_LOUD
        ldy     #NOTE_FRAMES
        jsr     BiosPlayTone
@bass:  lda     MusicStep
        and     #3
        bne     @step
        lda     MusicStep
        lsr
        lsr
        tay
        lda     Bass,y
        tax
        lda     NotePeriodLo,x
        sta     TonePeriod
        lda     NotePeriodHi,x
        sta     TonePeriod+1
        ldx     #1
        lda     #BASS_LOUD
        ldy     #BASS_FRAMES
        jsr     BiosPlayTone
@step:  inc     MusicStep
        lda     MusicStep
        cmp     #MelodyEnd - Melody
        bne     @done
        lda     #0
        sta     MusicStep
@done:  rts

; --- Data ---------------------------------------------------------------------------
        .segment "RODATA"

; Start values of the cartridge RAM from CART_RAM on.
InitValues:
        .byte   0                       ; Scene
        .byte   $F4                     ; SceneR7
        .byte   64, 176                 ; PlayerX
        .byte   150, 150                ; PlayerY
        .byte   0, 0                    ; PlayerColour
        .byte   0                       ; FlashTimer
        .byte   NO_SHOT                 ; ShotLevel
        .byte   0                       ; ShotRequest
        .byte   0                       ; MusicStep
        .byte   1                       ; MusicTimer
        .byte   0, 0, 0                 ; Temp, Count, TileRow
        .word   0                       ; Ptr
        .byte   8, 48, 96, 136, 176, 216        ; BallX
        .byte   80, 96, 112, 88, 120, 104       ; BallY
        .byte   1, 2, $FF, 3, $FE, 1            ; BallDX
        .byte   1, $FF, 2, $FE, 1, $FF          ; BallDY
InitEnd:

;               R0            R1  R2   R3   R4   R5   R6   R7
TitleRegs:
        .byte   $00,          0,  $06, $80, $00, $36, $07, $F4
BitmapRegs:
        .byte   R0_GRAPHICS2, 0,  $06, $FF, $03, $36, $07, $F1
TextRegs:
        .byte   $00,          0,  $06, $80, $00, $36, $07, $F4

; Colour of each group of eight characters on the title screen.
TitleColours:
        .byte   $F0, $F0, $F0, $F0              ; $00-$1F (unused)
        .byte   $70, $70, $70, $70              ; $20-$3F punctuation, digits: cyan
        .byte   $B0, $B0, $B0, $B0              ; $40-$5F capitals: light yellow
        .byte   $30, $30, $30, $30              ; $60-$7F lower case: light green
        .byte   $60, $80, $90, $A0, $B0, $30, $20, $C0  ; $80-$FF bars
        .byte   $70, $50, $D0, $E0, $F0, $60, $80, $90

BarPattern:
        .byte   %01111110
        .byte   %11111111
        .byte   %11111111
        .byte   %11111111
        .byte   %11111111
        .byte   %11111111
        .byte   %11111111
        .byte   %01111110

BarNames:
        .repeat 2
        .repeat 16, i
        .byte   BAR_FIRST + 8 * i
        .endrepeat
        .endrepeat

TitleLines:
        .byte   5, 3
        .word   :+
        .byte   3, 5
        .word   :++
        .byte   4, 9
        .word   :+++
        .byte   4, 11
        .word   :++++
        .byte   4, 13
        .word   :+++++
        .byte   $FF
:       .byte   "QUILLON DEMO CARTRIDGE", 0
:       .byte   "Running on the free BIOS.", 0
:       .byte   "ARROWS  MOVE PLAYER 1", 0
:       .byte   "CTRL    FIRE", 0
:       .byte   "SHIFT   NEXT SCREEN", 0

BitmapLines:
        .byte   11, 2
        .word   :+
        .byte   10, 21
        .word   :++
        .byte   $FF
:       .byte   "GRAPHICS 2", 0
:       .byte   "QUILLON DEMO", 0

TextLines:
        .byte   3, 1
        .word   :+
        .byte   1, 4
        .word   :++
        .byte   1, 5
        .word   :+++
        .byte   1, 6
        .word   :++++
        .byte   1, 8
        .word   :+++++
        .byte   1, 9
        .word   :++++++
        .byte   2, 22
        .word   :+++++++
        .byte   $FF
:       .byte   "QUILLON DEMO - 40 COLUMN TEXT MODE", 0
:       .byte   "Forty columns of six pixels each: the", 0
:       .byte   "video processor shows bits 7-2 of every", 0
:       .byte   "pattern byte and draws no sprites here.", 0
:       .byte   "The lines below are read live from the", 0
:       .byte   "BIOS RAM every frame.", 0
:       .byte   "SHIFT / FIRE 2: NEXT SCREEN", 0

TextFrame:      .byte   "FRAME ", 0
TextPlayer:     .byte   "PLAYER ", 0
TextJoy:        .byte   "  JOY ", 0
TextX:          .byte   "  X ", 0
TextY:          .byte   "  Y ", 0
HexDigits:      .byte   "0123456789ABCDEF"

; The whole character set, $20-$7F, upper and lower case.
Font:
        .include "font.s"
FontEnd:

; One 16-pixel period of the stripes: the byte that starts at pixel s.
StripeBytes:
        .byte   $FF, $FE, $FC, $F8, $F0, $E0, $C0, $80
        .byte   $00, $01, $03, $07, $0F, $1F, $3F, $7F

; Colour bytes of the bitmap: rainbow foreground on black.
Rainbow:
        .byte   $81, $91, $B1, $A1, $31, $21, $C1, $71
        .byte   $51, $41, $D1, $61, $E1, $F1, $91, $B1

ShipColourBase: .byte   0, 8
ShipColours:
        .byte   $0F, $0B, $07, $03, $09, $0D, $0E, $0A  ; player 1
        .byte   $08, $0C, $05, $0F, $0A, $02, $06, $0E  ; player 2
BallColours:
        .byte   $09, $03, $07, $0B, $0D, $05

; Tone periods (2 MHz / 32 / frequency) of the notes the tune uses.
;                   -   C3   E3   F3   G3   A3   C5   D5   E5   F5   G5   A5   B5   C6
NotePeriodLo:
        .byte   0, <478, <379, <358, <319, <284, <119, <106, <95, <89, <80, <71, <63, <60
NotePeriodHi:
        .byte   0, >478, >379, >358, >319, >284, >119, >106, >95, >89, >80, >71, >63, >60
NC3 = 1
NE3 = 2
NF3 = 3
NG3 = 4
NA3 = 5
NC5 = 6
ND5 = 7
NE5 = 8
NF5 = 9
NG5 = 10
NA5 = 11
NB5 = 12
NC6 = 13

; A little tune of our own, one note per step, 0 = rest.
Melody:
        .byte   NC5, NE5, NG5, NE5,  NC6, NG5, NE5, NG5
        .byte   NA5, NF5, NC5, NF5,  NA5, NC6, NA5, NF5
        .byte   NG5, NB5, ND5, NG5,  NB5, NG5, NF5, ND5
        .byte   NE5, NG5, NC6, NG5,  NE5, NC5, 0,   0
MelodyEnd:
; One bass note every four steps.
Bass:
        .byte   NC3, NC3, NF3, NF3, NG3, NG3, NC3, NC3

; 16 x 16 sprite patterns: the left 8 columns of rows 0-15, then the right 8.
.macro SPRITE16 r0, r1, r2, r3, r4, r5, r6, r7, r8, r9, r10, r11, r12, r13, r14, r15
        .byte   >(r0), >(r1), >(r2), >(r3), >(r4), >(r5), >(r6), >(r7)
        .byte   >(r8), >(r9), >(r10), >(r11), >(r12), >(r13), >(r14), >(r15)
        .byte   <(r0), <(r1), <(r2), <(r3), <(r4), <(r5), <(r6), <(r7)
        .byte   <(r8), <(r9), <(r10), <(r11), <(r12), <(r13), <(r14), <(r15)
.endmacro

SpritePatterns:
        SPRITE16 \
                %0000000110000000, \
                %0000000110000000, \
                %0000001111000000, \
                %0000001111000000, \
                %0000011001100000, \
                %0000011001100000, \
                %0000111001110000, \
                %0001111111111000, \
                %0011111111111100, \
                %0111011111101110, \
                %1111011111101111, \
                %1111001111001111, \
                %1110000110000111, \
                %1100000110000011, \
                %1000000110000001, \
                %0000000110000000
        SPRITE16 \
                %0000011111100000, \
                %0001111111111000, \
                %0011111111111100, \
                %0111101111111110, \
                %0111001111111110, \
                %1111011111111111, \
                %1111111111111111, \
                %1111111111111111, \
                %1111111111111111, \
                %1111111111111111, \
                %0111111111111110, \
                %0111111111111110, \
                %0011111111111100, \
                %0001111111111000, \
                %0000011111100000, \
                %0000000000000000
SpritePatternsEnd:

; --- Cartridge header ----------------------------------------------------------------
; IRQ2: after the BIOS's frame work
        CART_HEADER_GRAPHICS1 Start, FrameIrq
