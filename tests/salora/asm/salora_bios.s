; A 16 KiB test BIOS for the Salora Manager / Laser 2001 model.
;
; It holds, at the three addresses where the emulator patches the real
; BIOS, the original call sequences (JSR $EEC3; JSR $EE46; JSR ...), so that
; the loader's patches turn them into the cassette block requests; and a set
; of test routines chosen by the runner through SELECT:
;
;   1 keyboard   scan the eight rows on port A and the two extra rows on
;                port B, compare with the pattern the runner pressed
;   2 sound      send tone bytes on port B with control B $26, watching the
;                ready flags stay hidden for the ready window and appear after
;   3 printer    print a text through port B with control A $30
;   4 blocks     load a program block, a block at pointer and a plain block
;                through the patched routines and check the data and pointers
;   5 mirror     write the mirrored RAM through each of its three windows
;   6 record     record bytes through the cassette handshake
;
; With SELECT 0, as after power-on, it runs the floppy routine for a whole
; run of the emulator: it checks that the disk ROM is at $1200, writes a
; pattern to track 1, reads it back, writes its verdict ('P' or the letter
; of the failed check) after the pattern, and then asks for a cassette block
; with no image present, whose error box ends the run. The runner looks at
; the disk image written back at shutdown.
;
; Verdict in RESULT: kPass, or kFail + the number of the failed check in
; FAILED.

PORTA   = $1000         ; port A data / direction
CTRLA   = $1001         ; control A
PORTB   = $1002         ; port B data / direction
CTRLB   = $1003         ; control B

SELECT  = $00EF         ; routine chosen by the runner
RESULT  = $00F0
FAILED  = $00F1         ; number of the failed check
CALLS   = $00F2         ; times the loader's set-up routine ran
PTR     = $00F4         ; two bytes
SEED    = $00F6
COUNT   = $00F7
VALUE   = $00F8
BLKPTR  = $00E8         ; where a block at pointer goes (two bytes)
ENDPTR  = $0069         ; BASIC's end-of-program pointer
ENDCOPY = $00AF         ; and its copy
SCAN    = $0300         ; the rows as read, for the runner's messages

kPass   = $01
kFail   = $80
kBlockLength = 200      ; data bytes in each test block
kSoundControl = $26     ; control B before a sound byte: becomes $A6
kSoundReady   = $A6
kPrinterSelect = $30
kHandshake = $30        ; control A write that records one bit

.macro check number
        beq :+
        lda #number
        jmp fail
:
.endmacro

.segment "CODE"
.org $C000

reset:
        sei
        cld
        ldx #$FF
        txs
        lda #0
        sta RESULT
        sta FAILED
        sta CALLS
        lda SELECT
        bne :+
        jmp floppy
:       asl a
        tax
        lda routines-2,x
        sta PTR
        lda routines-1,x
        sta PTR+1
        jmp (PTR)

routines:
        .word keyboard, sound, printer, blocks, mirror, record

pass:   lda #kPass
        sta RESULT
@here:  jmp @here

fail:   sta FAILED
        lda #kFail
        sta RESULT
@here:  jmp @here

; --- 1: keyboard ------------------------------------------------------------
keyboard:
        jsr portBOutputs
        lda #$04
        sta CTRLB
        ldy #0
@row:   lda rowSelect,y
        sta PORTB           ; one bit low selects a row
        lda PORTA
        sta SCAN,y
        cmp rowPressed,y
        beq :+
        tya
        ora #$10
        jmp fail
:       iny
        cpy #8
        bne @row

        ; The extra rows: port A selects, port B reads.
        lda #$00
        sta CTRLA
        lda #$FF
        sta PORTA           ; port A all outputs
        lda #$04
        sta CTRLA
        lda #$FE
        sta PORTA
        lda PORTB
        sta SCAN+8
        cmp auxPressed
        check $18
        lda #$FD
        sta PORTA
        lda PORTB
        sta SCAN+9
        cmp auxPressed+1
        check $19
        jmp pass

rowSelect:  .byte $FE, $FD, $FB, $F7, $EF, $DF, $BF, $7F
; The pattern the runner presses: one or two keys per row, no two rows alike.
rowPressed: .byte $FB, $F7, $EF, $DF, $BF, $7B, $F3, $3F
auxPressed: .byte $D7, $7F

; --- 2: sound ---------------------------------------------------------------
sound:
        jsr portBOutputs
        lda #kSoundControl
        sta CTRLB
        ldy #0
@next:  lda tones,y
        sta PORTB           ; control B becomes $A6: the byte is queued
        lda CTRLB           ; inside the ready window the flags are hidden
        cmp #kSoundControl
        check $20
@wait:  lda CTRLB
        bpl @wait           ; the flags show once the window has passed
        cmp #kSoundReady
        check $21
        iny
        cpy #tonesEnd - tones
        bne @next
        jmp pass

tones:  .byte $8E, $0F, $90, $AC, $1A, $B4, $FF, $9F
tonesEnd:

; --- 3: printer ---------------------------------------------------------------
printer:
        lda #$00
        sta CTRLA
        lda #$FF
        sta PORTA           ; port A direction non-zero: no tape handshake
        lda #kPrinterSelect
        sta CTRLA
        jsr portBOutputs
        lda #$04
        sta CTRLB
        ldy #0
@char:  lda text,y
        beq @end
        sta PORTB
        iny
        bne @char
@end:   jmp pass

text:   .byte "HELLO, PRINTER", $0D, $0A, "LINE 2", $0D, $0A, 0

; --- 4: cassette blocks through the patched routines -------------------------
blocks:
        jsr loadProgram     ; patched: set-up, request $5A
        lda #<$5001
        sta PTR
        lda #>$5001
        sta PTR+1
        lda #1
        jsr checkBlock
        check $40
        lda ENDPTR
        cmp #<($5001 + kBlockLength - 1)
        check $41
        lda ENDPTR+1
        cmp #>($5001 + kBlockLength - 1)
        check $42
        lda ENDCOPY
        cmp #<($5001 + kBlockLength - 1)
        check $43
        lda ENDCOPY+1
        cmp #>($5001 + kBlockLength - 1)
        check $44

        jsr loadAtPointer   ; patched: set-up, pointer, request $A5
        lda #<$6000
        sta PTR
        lda #>$6000
        sta PTR+1
        lda #2
        jsr checkBlock
        check $45

        jsr loadPlain       ; patched: request $55
        lda #<$9000
        sta PTR
        lda #>$9000
        sta PTR+1
        lda #3
        jsr checkBlock
        check $46

        lda CALLS           ; the set-up routine ran for the first two
        cmp #2
        check $47
        jmp pass

; checkBlock: the kBlockLength bytes at PTR are seed, seed + 3, ...
; (A = seed). Returns with Z set when they are.
checkBlock:
        ldy #0
@byte:  cmp (PTR),y
        bne @bad
        clc
        adc #3
        iny
        cpy #kBlockLength
        bne @byte
        lda #0
@bad:   rts

; --- 5: mirrored RAM ------------------------------------------------------------
mirror:
        lda #$5A
        sta $4010
        cmp $0010
        check $50
        cmp $8010
        check $51
        lda #$A5
        sta $8FFF
        cmp $0FFF
        check $52
        cmp $4FFF
        check $53
        lda #$3C
        sta $0123
        cmp $4123
        check $54
        cmp $8123
        check $55
        ; RAM outside the three windows is not mirrored.
        lda #$77
        sta $5010
        cmp $9010
        bne :+
        lda #$56
        jmp fail
:       lda $5010
        cmp #$77
        check $57
        jmp pass

; --- 6: recording through the cassette handshake -------------------------------
record:
        lda #$00
        sta CTRLA
        sta PORTA           ; port A direction 0
        lda #$04
        sta CTRLA
        lda #$00
        sta PORTA           ; port A output 0
        ldy #0
@byte:  lda message,y
        sta VALUE
        lda #8
        sta COUNT
@bit:   asl VALUE
        jsr sendBit
        dec COUNT
        bne @bit
        iny
        cpy #messageEnd - message
        bne @byte
        sec
        jsr sendBit
        clc
        jsr sendBit
        sec
        jsr sendBit
        jmp pass

; sendBit: records the bit in carry; a 1 bit alternates $80 and $90.
sendBit:
        ldx #kHandshake
        lda #$40
        bcc :+
        lda COUNT
        and #$01
        asl a
        asl a
        asl a
        asl a
        ora #$80
:       stx CTRLA
        rts

message: .byte "SALORA"
messageEnd:

; --- 0: floppy, for a whole run ----------------------------------------------
DRIVE_PHASE1 = $1183    ; read: stepper phase 1 on
DRIVE_PHASE2 = $1185    ; read: stepper phase 2 on
DRIVE_OFF    = $1188    ; read: motor off, write mode off, track start
DRIVE_ON     = $118A    ; read: motor on
DRIVE_DATA   = $118C    ; read: next byte, or store the latched one
DRIVE_LATCH  = $118D    ; write: latch a byte
DRIVE_WRITE  = $118F    ; write: write mode
DISK_ROM     = $1200

floppy:
        lda #'P'
        sta VALUE           ; verdict so far
        ldy #3
@rom:   lda DISK_ROM,y
        cmp romMark,y
        beq :+
        lda #'R'
        sta VALUE
:       dey
        bpl @rom

        lda DRIVE_ON
        lda DRIVE_PHASE1    ; half-track 1
        lda DRIVE_PHASE2    ; half-track 2: track 1
        sta DRIVE_WRITE
        ldy #0
@write: lda pattern,y
        sta DRIVE_LATCH
        lda DRIVE_DATA
        iny
        cpy #patternEnd - pattern
        bne @write

        lda DRIVE_OFF       ; back to the start of the track, reading
        lda DRIVE_ON
        ldy #0
@read:  lda DRIVE_DATA
        cmp pattern,y
        beq :+
        lda #'F'
        sta VALUE
:       iny
        cpy #patternEnd - pattern
        bne @read

        sta DRIVE_WRITE     ; the verdict goes right after the pattern
        lda VALUE
        sta DRIVE_LATCH
        lda DRIVE_DATA
        jsr loadProgram     ; no cassette image: the error box ends the run
@here:  jmp @here

romMark: .byte "DISK"
pattern: .byte $D5, $AA, $96, "QUILLON FLOPPY", $DE, $AA, $EB
patternEnd:

; --- helpers ------------------------------------------------------------------
; portBOutputs: every port B bit an output, the direction register selected.
portBOutputs:
        lda #$00
        sta CTRLB
        lda #$FF
        sta PORTB
        rts

; The loaders' set-up routine in the real BIOS; here it counts its calls.
setup:
        inc CALLS
        rts

; Where the block at pointer goes, as the real BIOS's routine sets it.
setPointer:
        lda #<$6000
        sta BLKPTR
        lda #>$6000
        sta BLKPTR+1
        rts

; Entry points used by the tests.
loadProgram   = $F188
loadAtPointer = $F048
loadPlain     = $CC8B

nothing:
        rts

; --- the three patched places and the routines they call -------------------------
        .res $CC8B - *, $FF
        ; JSR $EEC3; JSR $EE46; JSR $F057, then return
        .byte $20, $C3, $EE, $20, $46, $EE, $20, $57, $F0
        rts

        .res $EE46 - *, $FF
        rts                 ; $EE46: not reached once patched
        .res $EE85 - *, $FF
        jmp setup           ; $EE85: loader set-up
        .res $EEC3 - *, $FF
        rts                 ; $EEC3: not reached once patched

        .res $F048 - *, $FF
        ; JSR $EEC3; JSR $EE46; JSR $F072, then return
        .byte $20, $C3, $EE, $20, $46, $EE, $20, $72, $F0
        rts
        .res $F057 - *, $FF
        rts                 ; $F057: not reached once patched
        .res $F069 - *, $FF
        rts                 ; $F069: not reached once patched
        .res $F072 - *, $FF
        jmp setPointer      ; $F072: pointer for the block at pointer

        .res $F188 - *, $FF
        ; JSR $EEC3; JSR $EE46; JSR $F069, then return
        .byte $20, $C3, $EE, $20, $46, $EE, $20, $69, $F0
        rts

irq:    rti

        .res $FFFA - *, $FF
        .word irq, reset, irq
