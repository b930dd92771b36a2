; Single instructions that the runner times one by one, and a loop for the
; run-loop tests. Entries after the standard three are in the jump table.
.include "check.inc"

.segment "HEADER"
        jmp start       ; 0: spin loop
        jmp irq         ; 1
        jmp nmi         ; 2
        jmp branchFwd   ; 3: BNE forward
        jmp branchBack  ; 4: BNE backward into the previous page
        jmp loadAbsX    ; 5: LDA abs,X
        jmp loadIndY    ; 6: LDA (zp),Y
        jmp incAbsX     ; 7: INC abs,X
        jmp jumpInd     ; 8: JMP (ind)
        jmp callSub     ; 9: JSR
        jmp retSub      ; 10: RTS
        jmp breakOp     ; 11: BRK
        jmp jumpZero    ; 12: JMP $0000
.segment "CODE"

IRQCOUNT = $0690        ; IRQ handler entries
NMICOUNT = $0691        ; NMI handler entries

start:  jmp start       ; 3 cycles per turn

irq:    inc IRQCOUNT
        rti
nmi:    inc NMICOUNT
        rti

branchFwd:
        bne :+
        nop
:       nop
loadAbsX:
        lda $06F0,x
loadIndY:
        lda ($80),y
incAbsX:
        inc $06F0,x
jumpInd:
        jmp ($0680)
callSub:
        jsr retSub
retSub: rts
breakOp:
        brk
        nop
jumpZero:
        jmp $0000

.segment "PADS"
        .res $F0, $EA
backTarget:
        nop             ; last bytes of a page
        .res $0F, $EA
branchBack:
        bne backTarget  ; first bytes of the next page
