; CPU benchmark workload: rounds of a shift-register fill of 1 KiB, a
; CRC-16 (CCITT) over it, a decimal-mode counter, a 256-byte copy and a
; subroutine call, then a jump to itself. Runs at 0x4000 with its buffers
; in RAM at 0x5000, so the CSL machine and a flat RAM both run it.

ROUNDS  = 3000

BUF     = $5000         ; 1 KiB buffer, copy target at BUF+$400
PTR     = $10           ; buffer pointer
CRC     = $12           ; CRC-16, low then high
SEED    = $14           ; shift-register state
COUNT   = $16           ; rounds left
BCD     = $18           ; decimal round counter

.segment "CODE"
start:  ldx #$FF
        txs
        cld
        lda #<ROUNDS
        sta COUNT
        lda #>ROUNDS
        sta COUNT+1
        lda #$A5
        sta SEED
        lda #$00
        sta BCD
        sta BCD+1

round:  lda #<BUF
        sta PTR
        lda #>BUF
        sta PTR+1
        ldx #4
fill:   ldy #0
fillb:  lda SEED
        asl a
        bcc :+
        eor #$1D
:       sta SEED
        sta (PTR),y
        iny
        bne fillb
        inc PTR+1
        dex
        bne fill

        lda #$FF
        sta CRC
        sta CRC+1
        lda #>BUF
        sta PTR+1
        ldx #4
crcpage:
        ldy #0
crcbyte:
        lda (PTR),y
        eor CRC+1
        sta CRC+1
        txa
        pha
        ldx #8
crcbit: asl CRC
        rol CRC+1
        bcc :+
        lda CRC+1
        eor #$10
        sta CRC+1
        lda CRC
        eor #$21
        sta CRC
:       dex
        bne crcbit
        pla
        tax
        iny
        bne crcbyte
        inc PTR+1
        dex
        bne crcpage

        sed
        clc
        lda BCD
        adc #1
        sta BCD
        lda BCD+1
        adc #0
        sta BCD+1
        cld

        ldx #0
:       lda BUF,x
        sta BUF+$400,x
        inx
        bne :-
        jsr sub

        lda COUNT
        bne :+
        dec COUNT+1
:       dec COUNT
        lda COUNT
        ora COUNT+1
        beq done
        jmp round
done:   jmp done

sub:    rts
