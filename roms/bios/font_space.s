; Glyph of the space, $20: eight blank rows. Part of the character set that
; font.s puts together.

; $20 space
        .byte   %00000000
        .byte   %00000000
        .byte   %00000000
        .byte   %00000000
        .byte   %00000000
        .byte   %00000000
        .byte   %00000000
        .byte   %00000000
