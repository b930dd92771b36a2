; An undocumented opcode at 0x1234 (Salora machine: image there).
.segment "CODE"
        .byte $02
