; Loads, stores and transfers in every addressing mode, with the N and Z
; results, and the page-zero wrap of zp,X / zp,Y and of the (zp,X) and
; (zp),Y pointers.
.include "check.inc"
        HEADER fail, fail

DATA    = $0610         ; a RAM byte past a page boundary from $05F0

start:  ldx #$FF
        txs
        cld

        CASE 1          ; LDA # sets Z and N from the value
        lda #$00
        EXPECT_P FZ, FN|FZ
        lda #$80
        EXPECT_P FN, FN|FZ
        lda #$7F
        EXPECT_P 0, FN|FZ
        EXPECT_A $7F

        CASE 2          ; STA zp / LDA zp
        lda #$11
        sta $10
        lda #$00
        lda $10
        EXPECT_A $11

        CASE 3          ; LDA zp,X wraps inside page zero
        ldx #$20
        lda $F0,x       ; $F0 + $20 -> $10
        EXPECT_A $11

        CASE 4          ; STA zp,X wraps as well
        lda #$22
        ldx #$30
        sta $F0,x       ; -> $20
        lda $20
        EXPECT_A $22

        CASE 5          ; STA abs / LDA abs
        lda #$33
        sta DATA
        lda #$00
        lda DATA
        EXPECT_A $33

        CASE 6          ; LDA abs,X and abs,Y across a page boundary
        ldx #$20
        lda #$00
        lda DATA-$20,x
        EXPECT_A $33
        ldy #$21
        lda #$00
        lda DATA-$21,y
        EXPECT_A $33

        CASE 7          ; STA abs,X and abs,Y
        lda #$44
        ldx #$01
        sta DATA,x
        ldy #$02
        sta DATA,y
        EXPECT_M DATA+1, $44
        EXPECT_M DATA+2, $44

        CASE 8          ; LDA (zp,X): pointer at $FF takes its high byte from $00
        lda #<DATA
        sta $FF
        lda #>DATA
        sta $00
        lda #$07        ; a carry into page 1 would give $0710
        sta $0100
        ldx #$0F
        lda ($F0,x)
        EXPECT_A $33

        CASE 9          ; LDA (zp,X): the index sum wraps inside page zero
        lda #<(DATA+1)
        sta $30
        lda #>(DATA+1)
        sta $31
        ldx #$40
        lda ($F0,x)     ; $F0 + $40 -> $30
        EXPECT_A $44

        CASE 10         ; LDA (zp),Y: pointer at $FF wraps to $00 for its high byte
        ldy #$01
        lda ($FF),y     ; ($0610) + 1
        EXPECT_A $44

        CASE 11         ; LDA (zp),Y across a page boundary
        lda #$F0
        sta $40
        lda #$05
        sta $41
        ldy #$22
        lda ($40),y     ; $05F0 + $22 = $0612
        EXPECT_A $44

        CASE 12         ; STA (zp,X) and STA (zp),Y
        lda #$55
        ldx #$40
        sta ($F0,x)     ; via $30 -> $0611
        EXPECT_M DATA+1, $55
        lda #$66
        ldy #$23
        sta ($40),y     ; $05F0 + $23 = $0613
        EXPECT_M DATA+3, $66

        CASE 13         ; LDX in every mode
        ldx #$00
        EXPECT_P FZ, FN|FZ
        ldx #$90
        EXPECT_P FN, FN|FZ
        ldx $10
        EXPECT_X $11
        ldy #$30
        ldx $F0,y       ; zp,Y wraps: $F0 + $30 -> $20
        EXPECT_X $22
        ldx DATA
        EXPECT_X $33
        ldy #$03
        ldx DATA-2,y
        EXPECT_X $55

        CASE 14         ; LDY in every mode
        ldy #$00
        EXPECT_P FZ, FN|FZ
        ldy #$A0
        EXPECT_P FN, FN|FZ
        ldy $10
        EXPECT_Y $11
        ldx #$30
        ldy $F0,x
        EXPECT_Y $22
        ldy DATA
        EXPECT_Y $33
        ldx #$03
        ldy DATA-2,x
        EXPECT_Y $55

        CASE 15         ; STX zp, zp,Y (wrapping), abs
        ldx #$77
        stx $50
        EXPECT_M $50, $77
        ldy #$70
        stx $F1,y       ; -> $61
        EXPECT_M $61, $77
        ldx #$78
        stx DATA+4
        EXPECT_M DATA+4, $78

        CASE 16         ; STY zp, zp,X (wrapping), abs
        ldy #$79
        sty $51
        EXPECT_M $51, $79
        ldx #$72
        sty $F0,x       ; -> $62
        EXPECT_M $62, $79
        ldy #$7A
        sty DATA+5
        EXPECT_M DATA+5, $7A

        CASE 17         ; stores change no flags
        lda #$00        ; Z set
        ldx #$80
        ldy #$80
        lda #$00
        sta $52
        stx $53
        sty $54
        EXPECT_P FZ, FN|FZ

        CASE 18         ; TAX, TAY, TXA, TYA set N and Z
        lda #$80
        tax
        EXPECT_P FN, FN|FZ
        EXPECT_X $80
        lda #$00
        tay
        EXPECT_P FZ, FN|FZ
        EXPECT_Y $00
        ldx #$00
        lda #$01
        txa
        EXPECT_P FZ, FN|FZ
        EXPECT_A $00
        ldy #$C0
        lda #$00
        tya
        EXPECT_P FN, FN|FZ
        EXPECT_A $C0

        CASE 19         ; TXS changes no flags; TSX sets N and Z
        ldx #$F0
        lda #$00        ; Z set, N clear
        txs
        EXPECT_P FZ, FN|FZ
        ldx #$00
        tsx
        EXPECT_P FN, FN|FZ
        EXPECT_X $F0
        ldx #$FF
        txs

        jmp pass
        FINISH
