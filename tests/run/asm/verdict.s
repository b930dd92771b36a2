; A cartridge that reports what it saw on the hand controller: it reads
; the joystick row of the key matrix through the 6821 adapter until the
; fire button is down, then writes a verdict byte that names the direction
; held at that moment:
;
;   $10 no direction, $11 up, $12 down, $13 left, $14 right
;
; With the verdict it stores the frame count the boot ROM's interrupt had
; reached, so a test can tell in which frame the verdict was written. Until
; fire is pressed the verdict stays 0.

FRAMES          = $00                   ; counted by the boot ROM
VERDICT         = $0300
VERDICT_FRAME   = $0301

PIA_PORT_A      = $1000                 ; row select (outputs)
PIA_CONTROL_A   = $1001
PIA_PORT_B      = $1002                 ; row read back (inputs)
PIA_CONTROL_B   = $1003
PIA_DATA        = $04                   ; control: the port address reaches data
ALL_OUTPUTS     = $FF
ALL_INPUTS      = $00
ROW_JOYSTICK    = $FE                   ; port A value selecting the joystick row

; Joystick row bits, active low.
BIT_DOWN        = $02
BIT_RIGHT       = $04
BIT_UP          = $08
BIT_LEFT        = $20
BIT_FIRE        = $80

VERDICT_NONE    = $10
VERDICT_UP      = $11
VERDICT_DOWN    = $12
VERDICT_LEFT    = $13
VERDICT_RIGHT   = $14

        .segment "CODE"
start:  lda     #0                      ; control A: direction register
        sta     PIA_CONTROL_A
        lda     #ALL_OUTPUTS
        sta     PIA_PORT_A
        lda     #PIA_DATA
        sta     PIA_CONTROL_A
        lda     #0                      ; control B: direction register
        sta     PIA_CONTROL_B
        lda     #ALL_INPUTS
        sta     PIA_PORT_B
        lda     #PIA_DATA
        sta     PIA_CONTROL_B
        lda     #ROW_JOYSTICK
        sta     PIA_PORT_A
        cli                             ; let the frame interrupt count

wait:   lda     PIA_PORT_B
        bmi     wait                    ; fire released: bit high

        ldx     #VERDICT_UP
        tay
        and     #BIT_UP
        beq     report
        ldx     #VERDICT_DOWN
        tya
        and     #BIT_DOWN
        beq     report
        ldx     #VERDICT_LEFT
        tya
        and     #BIT_LEFT
        beq     report
        ldx     #VERDICT_RIGHT
        tya
        and     #BIT_RIGHT
        beq     report
        ldx     #VERDICT_NONE
report: lda     FRAMES
        sta     VERDICT_FRAME
        stx     VERDICT
done:   jmp     done
