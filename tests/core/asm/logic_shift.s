; AND, ORA, EOR and BIT; shifts and rotates on A and memory; increments
; and decrements of memory and index registers.
.include "check.inc"
        HEADER fail, fail

M       = $0640         ; RAM operand for the absolute modes

start:  ldx #$FF
        txs
        cld

        ; Operands: $30 = $0F, $31 = $F0, M = $0F, M+1 = $F0; ($40) -> M
        lda #$0F
        sta $30
        sta M
        lda #$F0
        sta $31
        sta M+1
        lda #<M
        sta $40
        lda #>M
        sta $41

        CASE 1          ; AND
        lda #$3C
        and #$0F
        EXPECT_ANZ $0C, 0
        lda #$3C
        and $31
        EXPECT_ANZ $30, 0
        lda #$C3
        ldx #$01
        and $30,x       ; $31
        EXPECT_ANZ $C0, FN
        lda #$F0
        and M
        EXPECT_ANZ $00, FZ
        lda #$FF
        and M,x
        EXPECT_ANZ $F0, FN
        ldy #$01
        lda #$FF
        and M,y
        EXPECT_ANZ $F0, FN
        ldx #$10
        lda #$FF
        and ($30,x)     ; via $40 -> M
        EXPECT_ANZ $0F, 0
        ldy #$01
        lda #$FF
        and ($40),y
        EXPECT_ANZ $F0, FN

        CASE 2          ; ORA
        lda #$00
        ora #$00
        EXPECT_ANZ $00, FZ
        lda #$01
        ora $31
        EXPECT_ANZ $F1, FN
        ldx #$00
        lda #$10
        ora $30,x
        EXPECT_ANZ $1F, 0
        lda #$00
        ora M+1
        EXPECT_ANZ $F0, FN
        ldx #$01
        lda #$0F
        ora M,x
        EXPECT_ANZ $FF, FN
        ldy #$00
        lda #$00
        ora M,y
        EXPECT_ANZ $0F, 0
        ldx #$10
        lda #$80
        ora ($30,x)
        EXPECT_ANZ $8F, FN
        ldy #$01
        lda #$0F
        ora ($40),y
        EXPECT_ANZ $FF, FN

        CASE 3          ; EOR
        lda #$FF
        eor #$FF
        EXPECT_ANZ $00, FZ
        lda #$FF
        eor $30
        EXPECT_ANZ $F0, FN
        ldx #$01
        lda #$FF
        eor $30,x
        EXPECT_ANZ $0F, 0
        lda #$0F
        eor M
        EXPECT_ANZ $00, FZ
        lda #$00
        eor M,x
        EXPECT_ANZ $F0, FN
        ldy #$01
        lda #$F0
        eor M,y
        EXPECT_ANZ $00, FZ
        ldx #$10
        lda #$01
        eor ($30,x)
        EXPECT_ANZ $0E, 0
        ldy #$01
        lda #$0F
        eor ($40),y
        EXPECT_ANZ $FF, FN

        CASE 4          ; BIT: N and V from memory, Z from A AND M, A kept
        lda #$C0
        sta $32
        sta M+2
        lda #$3F
        bit $32
        EXPECT_P FN|FV|FZ, FN|FV|FZ
        EXPECT_A $3F
        lda #$40
        bit M+2
        EXPECT_P FN|FV, FN|FV|FZ
        EXPECT_A $40
        lda #$FF
        bit $30         ; $0F: N and V clear
        EXPECT_P 0, FN|FV|FZ
        EXPECT_A $FF

        CASE 5          ; ASL A
        lda #$81
        clc
        asl a
        EXPECT_AP $02, FC
        lda #$40
        sec
        asl a
        EXPECT_AP $80, FN
        lda #$80
        asl a
        EXPECT_AP $00, FZ|FC

        CASE 6          ; LSR A
        lda #$01
        lsr a
        EXPECT_AP $00, FZ|FC
        lda #$80
        sec
        lsr a
        EXPECT_AP $40, 0

        CASE 7          ; ROL A and ROR A through the carry
        lda #$80
        sec
        rol a
        EXPECT_AP $01, FC
        lda #$40
        clc
        rol a
        EXPECT_AP $80, FN
        lda #$01
        sec
        ror a
        EXPECT_AP $80, FN|FC
        lda #$01
        clc
        ror a
        EXPECT_AP $00, FZ|FC

        CASE 8          ; ASL memory: zp, zp,X, abs, abs,X
        lda #$81
        sta $50
        sta $51
        sta M+4
        sta M+5
        ldx #$01
        asl $50
        EXPECT_P FC, kArith
        asl $50,x
        asl M+4
        asl M+4,x
        EXPECT_P FC, kArith
        EXPECT_M $50, $02
        EXPECT_M $51, $02
        EXPECT_M M+4, $02
        EXPECT_M M+5, $02

        CASE 9          ; LSR memory
        lda #$03
        sta $50
        sta $51
        sta M+4
        sta M+5
        ldx #$01
        lsr $50
        lsr $50,x
        lsr M+4
        lsr M+4,x
        EXPECT_P FC, kArith
        EXPECT_M $50, $01
        EXPECT_M $51, $01
        EXPECT_M M+4, $01
        EXPECT_M M+5, $01

        CASE 10         ; ROL memory, carry chained through four bytes
        lda #$80
        sta $50
        sta $51
        sta M+4
        sta M+5
        ldx #$01
        clc
        rol $50         ; $00, C=1
        rol $50,x       ; $01, C=1
        rol M+4         ; $01, C=1
        rol M+4,x       ; $01, C=1
        EXPECT_P FC, kArith
        EXPECT_M $50, $00
        EXPECT_M $51, $01
        EXPECT_M M+4, $01
        EXPECT_M M+5, $01

        CASE 11         ; ROR memory
        lda #$01
        sta $50
        sta $51
        sta M+4
        sta M+5
        ldx #$01
        clc
        ror $50         ; $00, C=1
        ror $50,x       ; $80, C=1
        ror M+4         ; $80, C=1
        ror M+4,x       ; $80, C=1
        EXPECT_P FN|FC, kArith
        EXPECT_M $50, $00
        EXPECT_M $51, $80
        EXPECT_M M+4, $80
        EXPECT_M M+5, $80

        CASE 12         ; INC memory wraps and sets N and Z
        lda #$FF
        sta $50
        lda #$7F
        sta $51
        lda #$00
        sta M+4
        sta M+5
        ldx #$01
        inc $50
        EXPECT_P FZ, FN|FZ
        inc $50,x
        EXPECT_P FN, FN|FZ
        inc M+4
        inc M+4,x
        EXPECT_P 0, FN|FZ
        EXPECT_M $50, $00
        EXPECT_M $51, $80
        EXPECT_M M+4, $01
        EXPECT_M M+5, $01

        CASE 13         ; DEC memory
        ldx #$01
        dec $50         ; $00 -> $FF
        EXPECT_P FN, FN|FZ
        dec $50,x       ; $80 -> $7F
        EXPECT_P 0, FN|FZ
        dec M+4
        EXPECT_P FZ, FN|FZ
        dec M+4,x
        EXPECT_M $50, $FF
        EXPECT_M $51, $7F
        EXPECT_M M+4, $00
        EXPECT_M M+5, $00

        CASE 14         ; INX, INY, DEX, DEY wrap
        ldx #$FF
        inx
        EXPECT_P FZ, FN|FZ
        EXPECT_X $00
        dex
        EXPECT_P FN, FN|FZ
        EXPECT_X $FF
        ldy #$7F
        iny
        EXPECT_P FN, FN|FZ
        EXPECT_Y $80
        ldy #$01
        dey
        EXPECT_P FZ, FN|FZ
        EXPECT_Y $00

        jmp pass
        FINISH
