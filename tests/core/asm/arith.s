; ADC and SBC: binary results with N, V, Z, C from a table; decimal mode,
; where only C changes; every addressing mode; CMP, CPX and CPY.
.include "check.inc"
        HEADER fail, fail

PIN     = $20           ; P before the operation
OPND    = $21           ; the operand
ROW     = $22           ; row index

; Runs every row of a table: A = a, P = p, then op with operand m; checks
; the result and (P & mask). Rows: a, m, p, result, flags.
.macro RUN_TABLE table, rows, op, mask
.local loop, next
        ldx #0
loop:   stx ROW
        lda table+1,x
        sta OPND
        lda table+2,x
        pha
        lda table,x
        plp
        op OPND
        php
        ldx ROW
        cmp table+3,x
        beq :+
        jmp fail
:       pla
        and #mask
        cmp table+4,x
        beq next
        jmp fail
next:   inc CASENO
        txa
        cld
        clc
        adc #5
        tax
        cpx #(rows * 5)
        bne loop
.endmacro

start:  ldx #$FF
        txs
        cld

        CASE 1          ; binary ADC, cases 1-10
        RUN_TABLE adcTable, 10, adc, kArith
        CASE 20         ; binary SBC, cases 20-28
        RUN_TABLE sbcTable, 9, sbc, kArith
        CASE 40         ; decimal ADC, cases 40-48
        RUN_TABLE adcDecimal, 9, adc, $FF
        CASE 60         ; decimal SBC, cases 60-66
        RUN_TABLE sbcDecimal, 7, sbc, $FF
        cld

        CASE 80         ; ADC in every addressing mode: $10 + $05 + C
        lda #$05
        sta $30
        sta $0630
        lda #$30
        sta $40
        lda #$06
        sta $41
        clc
        lda #$10
        clc
        adc $30
        EXPECT_A $15
        ldx #$10
        clc
        adc $20,x       ; $30
        EXPECT_A $1A
        clc
        adc $0630
        EXPECT_A $1F
        clc
        adc $0620,x
        EXPECT_A $24
        ldy #$30
        clc
        adc $0600,y
        EXPECT_A $29
        ldx #$20
        clc
        adc ($20,x)     ; via $40 -> $0630
        EXPECT_A $2E
        ldy #$00
        clc
        adc ($40),y
        EXPECT_A $33
        sec
        adc #$05
        EXPECT_A $39

        CASE 81         ; SBC in every addressing mode
        sec
        lda #$40
        sbc $30
        EXPECT_A $3B
        ldx #$10
        sbc $20,x
        EXPECT_A $36
        sbc $0630
        EXPECT_A $31
        sbc $0620,x
        EXPECT_A $2C
        ldy #$30
        sbc $0600,y
        EXPECT_A $27
        ldx #$20
        sbc ($20,x)
        EXPECT_A $22
        ldy #$00
        sbc ($40),y
        EXPECT_A $1D
        clc
        sbc #$05        ; borrow in
        EXPECT_A $17

        CASE 82         ; CMP: C when A >= M, N and Z from A - M
        clv
        lda #$40
        cmp #$30
        EXPECT_P FC, kArith
        cmp #$40
        EXPECT_P FZ|FC, kArith
        cmp #$50
        EXPECT_P FN, kArith
        lda #$80
        cmp #$01
        EXPECT_P FC, kArith
        EXPECT_A $80

        CASE 83         ; CMP in every addressing mode (operand $05)
        lda #$05
        cmp $30
        EXPECT_P FZ|FC, FZ|FC
        ldx #$10
        cmp $20,x
        EXPECT_P FZ|FC, FZ|FC
        cmp $0630
        EXPECT_P FZ|FC, FZ|FC
        cmp $0620,x
        EXPECT_P FZ|FC, FZ|FC
        ldy #$30
        cmp $0600,y
        EXPECT_P FZ|FC, FZ|FC
        ldx #$20
        cmp ($20,x)
        EXPECT_P FZ|FC, FZ|FC
        ldy #$00
        cmp ($40),y
        EXPECT_P FZ|FC, FZ|FC

        CASE 84         ; CPX and CPY
        ldx #$05
        cpx #$06
        EXPECT_P FN, kArith
        cpx $30
        EXPECT_P FZ|FC, kArith
        cpx $0630
        EXPECT_P FZ|FC, kArith
        ldy #$06
        cpy #$05
        EXPECT_P FC, kArith
        cpy $30
        EXPECT_P FC, kArith
        cpy $0630
        EXPECT_P FC, kArith
        ldy #$00
        cpy #$01
        EXPECT_P FN, kArith

        jmp pass
        FINISH

.segment "RODATA"
; a, m, P in, result, flags (N V Z C)
adcTable:
        .byte $01, $01, 0,  $02, 0
        .byte $01, $01, FC, $03, 0
        .byte $7F, $01, 0,  $80, FN|FV
        .byte $80, $80, 0,  $00, FV|FZ|FC
        .byte $FF, $01, 0,  $00, FZ|FC
        .byte $FF, $00, FC, $00, FZ|FC
        .byte $80, $FF, 0,  $7F, FV|FC
        .byte $50, $50, 0,  $A0, FN|FV
        .byte $D0, $90, 0,  $60, FV|FC
        .byte $3F, $40, FC, $80, FN|FV
sbcTable:
        .byte $05, $03, FC, $02, FC
        .byte $05, $06, FC, $FF, FN
        .byte $05, $05, FC, $00, FZ|FC
        .byte $05, $05, 0,  $FF, FN
        .byte $80, $01, FC, $7F, FV|FC
        .byte $7F, $FF, FC, $80, FN|FV
        .byte $00, $00, 0,  $FF, FN
        .byte $50, $B0, FC, $A0, FN|FV
        .byte $D0, $70, FC, $60, FV|FC
; Decimal mode: the whole P is compared; N, V and Z must keep their values.
adcDecimal:
        .byte $58, $46, FD,             $04, FR|FB|FD|FC
        .byte $12, $34, FD|FN|FV|FZ,    $46, FR|FB|FD|FN|FV|FZ
        .byte $15, $26, FD,             $41, FR|FB|FD
        .byte $99, $01, FD,             $00, FR|FB|FD|FC
        .byte $99, $00, FD|FC,          $00, FR|FB|FD|FC
        .byte $81, $92, FD,             $73, FR|FB|FD|FC
        .byte $0F, $01, FD,             $16, FR|FB|FD
        .byte $00, $00, FD,             $00, FR|FB|FD
        .byte $50, $49, FD|FC|FZ,       $00, FR|FB|FD|FZ|FC
sbcDecimal:
        .byte $46, $12, FD|FC,          $34, FR|FB|FD|FC
        .byte $40, $13, FD|FC|FN,       $27, FR|FB|FD|FC|FN
        .byte $00, $01, FD|FC|FZ,       $99, FR|FB|FD|FZ
        .byte $32, $02, FD,             $29, FR|FB|FD|FC
        .byte $12, $21, FD|FC|FV,       $91, FR|FB|FD|FV
        .byte $1A, $01, FD|FC,          $19, FR|FB|FD|FC
        .byte $01, $01, FD|FC,          $00, FR|FB|FD|FC
