/* Text through cc65's console library: the characters land in the name
 * table as cc65 writes them (character c as name c + 0xA0), and the start-up
 * left a glyph for each of them at that pattern, the same picture the BIOS
 * keeps for its message box, in a colour that differs from the backdrop. */
#include <conio.h>
#include <6502.h>
#include "verdict.h"

#define VDP_DATA_R (*(volatile unsigned char*)0x2000)
#define VDP_CTRL (*(volatile unsigned char*)0x3001)
#define NAMES 0x1000u   /* name table of cc65's header (R2 = 4) */
#define COLOURS 0x1800u /* colour table of cc65's header (R3 = 0x60) */
#define NAME_OFFSET 0xA0
#define ROM_GLYPHS 0xF700u /* the BIOS glyph of c at 0xF700 + 8c */

static const char line1[] = "HELLO, WORLD";
static const char line2[] = "0123456789 QUILLON";

static unsigned char vpeek(unsigned address)
{
    unsigned char value;
    SEI();
    VDP_CTRL = (unsigned char)address;
    VDP_CTRL = (unsigned char)(address >> 8);
    value = VDP_DATA_R;
    CLI();
    return value;
}

static void fail(unsigned char step)
{
    VERDICT = step;
    for (;;) {
    }
}

static void checkRow(const char* text, unsigned char column, unsigned char row, unsigned char step)
{
    unsigned char i;
    for (i = 0; text[i]; ++i)
        if (vpeek(NAMES + row * 32u + column + i) != (unsigned char)(text[i] + NAME_OFFSET)) fail(step);
}

void main(void)
{
    static const char glyphs[] = "AZ09 ";
    unsigned char i, r, colour;
    const unsigned char* rom;

    clrscr();
    gotoxy(3, 5);
    cputs(line1);
    gotoxy(7, 22);
    cputs(line2);
    checkRow(line1, 3, 5, 1);
    checkRow(line2, 7, 22, 2);

    /* The glyphs at the patterns cc65 names, as the BIOS ROM draws them. */
    for (i = 0; glyphs[i]; ++i) {
        rom = (const unsigned char*)(ROM_GLYPHS + 8u * (unsigned char)glyphs[i]);
        for (r = 0; r < 8; ++r)
            if (vpeek(8u * (unsigned char)(glyphs[i] + NAME_OFFSET) + r) != rom[r]) fail(3);
    }
    /* The colour group of the letters: a foreground that shows. */
    colour = vpeek(COLOURS + ('A' + NAME_OFFSET) / 8);
    DETAIL[0] = colour;
    if ((colour >> 4) == 0 || (colour >> 4) == (colour & 0x0F)) fail(4);
    VERDICT = VERDICT_PASS;
    for (;;) {
    }
}
