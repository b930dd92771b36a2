; Seed program for the machine fuzz target: touches every device a
; cartridge can reach, so that the fuzzer starts from inputs that already
; drive the video processor, the sound generator, the tape input, the
; recorder handshake and the printer, then loops on a frame counter.
;
; Graphics 2 with sprites; video RAM filled with a byte sequence; one tone
; and one noise setting through the adapter's port B; the tape input read a
; few hundred times; eight recorder handshakes; one character to the
; printer.

VDP_DATA = $3000        ; video data port (write)
VDP_CTRL = $3001        ; video control port (write)
VDP_STAT = $2001        ; video status port (read)
PIA_PA   = $1000        ; adapter port A: data or direction
PIA_CRA  = $1001        ; adapter control A: bit 2 selects data
PIA_PB   = $1002        ; adapter port B: data or direction
PIA_CRB  = $1003        ; adapter control B: bit 2 selects data
PRN_DATA = $E000        ; printer data (control bit 2 set) or direction
PRN_CTRL = $E001        ; printer control: bit 2 select, bit 3 strobe

.segment "ZEROPAGE"
frames: .res 1
value:  .res 1

.segment "CODE"
start:  sei
        cld
        ldx #$FF
        txs

        ldx #0          ; the eight video registers
@reg:   lda regs,x
        sta VDP_CTRL
        txa
        ora #$80
        sta VDP_CTRL
        inx
        cpx #8
        bne @reg

        lda #$00        ; write set-up at video RAM address 0
        sta VDP_CTRL
        lda #$40
        sta VDP_CTRL
        lda #$3C
        sta value
        ldy #64         ; 64 pages of 256 bytes
        ldx #0
@fill:  lda value       ; value = value * 5 + 3
        asl a
        asl a
        clc
        adc value
        adc #3
        sta value
        sta VDP_DATA
        inx
        bne @fill
        dey
        bne @fill

        lda #$00        ; port B: every bit an output, then data
        sta PIA_CRB
        lda #$FF
        sta PIA_PB
        lda #$04
        sta PIA_CRB
        ldx #0
@sound: lda sound,x
        sta PIA_PB
        inx
        cpx #sound_end - sound
        bne @sound

        lda #$00        ; port A: bit 7 an input, then read the tape
        sta PIA_CRA
        lda #$7F
        sta PIA_PA
        lda #$04
        sta PIA_CRA
        ldx #0
@tape:  lda PIA_PA
        inx
        bne @tape

        lda #$00        ; port A: every bit an output for the recorder
        sta PIA_CRA
        lda #$FF
        sta PIA_PA
        lda #$04
        sta PIA_CRA
        ldx #8
@save:  lda #$70        ; a 1 bit, then the handshake
        ldy #$80
        sty PIA_PA
        dex
        bne @save

        lda #$04        ; printer: select data, put a character, strobe
        sta PRN_CTRL
        lda #'Q'
        sta PRN_DATA
        lda #$0C
        sta PRN_CTRL

        cli
@loop:  lda VDP_STAT
        inc frames
        jmp @loop

.segment "RODATA"
; Graphics 2, 16 x 16 sprites, interrupts on; tables spread over 16 KiB.
regs:   .byte $02, $E2, $0E, $FF, $03, $76, $03, $F4
; Tone 0 period and volume, noise white at rate 1 and volume.
sound:  .byte $8E, $0F, $90, $E5, $F3
sound_end:
