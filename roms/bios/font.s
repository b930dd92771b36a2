; The character set: 96 glyphs for the codes $20-$7F, 8 bytes each, one
; byte per pixel row from the top, bit 7 the leftmost pixel. Glyphs are
; five pixels wide in bits 6-2, so the six pixels that the 40-column text
; mode shows (bits 7-2) keep a blank column between characters; capitals
; and digits use rows 0-6 and row 7 is left for descenders.
;
; The glyphs live in four files so that the BIOS can place each range at
; its own address; this file puts the whole set together in code order.

        .include "font_space.s"
        .include "font_punctuation.s"
        .include "font_capitals.s"
        .include "font_lower.s"
