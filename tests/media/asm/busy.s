; Keeps the picture and the sound changing on every frame, so that a machine
; restored from a snapshot can be compared frame by frame and sample by
; sample with the machine that saved it. Graphics 2 with 16 x 16 sprites;
; video RAM is first filled with a byte sequence, then rewritten one byte per
; loop pass as the data port address runs round all 16 KiB (names, patterns,
; colours and sprite attributes all change). Every 64 passes a tone period
; goes to the sound generator through the adapter's port B; every 256
; passes the backdrop colour changes.

VDP_DATA = $3000        ; video data port (write)
VDP_CTRL = $3001        ; video control port (write)
PIA_PB   = $1002        ; adapter port B: data or direction
PIA_CRB  = $1003        ; adapter control B: bit 2 selects data

.segment "ZEROPAGE"
count:  .res 2          ; loop passes
value:  .res 1          ; byte sequence of the fill

.segment "CODE"
start:  sei
        cld
        ldx #$FF
        txs
        lda #$00        ; port B: every bit an output
        sta PIA_CRB
        lda #$FF
        sta PIA_PB
        lda #$04
        sta PIA_CRB

        ldx #0          ; the eight registers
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
        lda #$5A
        sta value
        ldy #64         ; 64 pages of 256 bytes
        ldx #0
@fill:  lda value       ; value = value * 5 + 1
        asl a
        asl a
        clc
        adc value
        adc #1
        sta value
        sta VDP_DATA
        inx
        bne @fill
        dey
        bne @fill

        ldx #0          ; tones and noise on
@snd:   lda sound,x
        sta PIA_PB
        inx
        cpx #sound_end - sound
        bne @snd

        lda #0
        sta count
        sta count+1
main:   inc count
        bne @same
        inc count+1
        lda count+1     ; backdrop from the high count byte
        sta VDP_CTRL
        lda #$87
        sta VDP_CTRL
@same:  lda count
        eor count+1
        sta VDP_DATA
        lda count
        and #$3F
        bne main
        lda count+1     ; tone 0: low period bits, then the high six
        and #$0F
        ora #$80
        sta PIA_PB
        lda count
        lsr a
        lsr a
        sta PIA_PB
        jmp main

.segment "RODATA"
;               R0   R1   R2   R3   R4   R5   R6   R7
regs:   .byte $02, $C2, $0E, $FF, $03, $76, $03, $F4
sound:  .byte $8C, $10  ; tone 0 period $10C
        .byte $92       ; tone 0 attenuation 2
        .byte $A5, $07  ; tone 1 period $075
        .byte $B4       ; tone 1 attenuation 4
        .byte $E4       ; white noise, rate 0
        .byte $F6       ; noise attenuation 6
sound_end:
