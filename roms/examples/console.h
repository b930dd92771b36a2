/* The console's video processor and frame interrupt from C, for the
 * examples beside this file (graphics.c, sound.c, selftest.c). cc65's
 * library has no functions for either; these are a few lines of C each.
 *
 * Include it where you use them and build console.c with your program:
 *
 *   #include "console.h"
 *
 *   cl65 -t creativision -O -o game.bin game.c console.c
 *
 * Call frame_counter_start() once before wait_frame(). */
#ifndef CONSOLE_H
#define CONSOLE_H

/* The video processor's ports. */
#define VDP_DATA    (*(volatile unsigned char*)0x3000) /* write a byte of video RAM */
#define VDP_CONTROL (*(volatile unsigned char*)0x3001) /* address and register bytes */
#define VDP_READ    (*(volatile unsigned char*)0x2000) /* read a byte of video RAM */

/* cc65's cartridge header sets graphics 1 mode (graphics I in TI's manual)
 * with these tables; R0-R7 are 00 C0 04 60 00 10 01 F1. */
#define NAME_TABLE        0x1000 /* 32 x 24 pattern numbers, row by row */
#define COLOUR_TABLE      0x1800 /* 32 bytes: byte n colours patterns 8n-8n+7 */
#define PATTERN_TABLE     0x0000 /* 256 patterns of 8 bytes */
#define SPRITE_ATTRIBUTES 0x0800 /* 32 sprites of 4 bytes: y, x, pattern, colour */
#define SPRITE_PATTERNS   0x0800 /* sprite pattern n at 0x0800 + 8n: the first 16
                                    share their bytes with the attributes, so
                                    use sprite patterns from 16 up */
#define SPRITES_END       0xD0   /* a y of 0xD0 ends the sprite list */
#define R1_16K            0x80   /* register 1 bits, as cc65's header sets them */
#define R1_DISPLAY_ON     0x40

/* Register `r` (0-7) = value. */
void __fastcall__ vdp_register(unsigned char r, unsigned char value);

/* The next VDP_DATA writes go to video RAM from `address` up. */
void __fastcall__ vdp_write_address(unsigned int address);

/* The next VDP_READ reads come from `address` up. */
void __fastcall__ vdp_read_address(unsigned int address);

/* `length` bytes from `from` to video RAM at `to`, and `length` copies of
 * `value`. Each byte takes a C loop turn, well over the time the chip needs
 * between two accesses while it draws the picture (docs/homebrew.md,
 * "Hardware rules"), so both are safe with the display on. */
void vdp_copy(unsigned int to, const unsigned char* from, unsigned int length);
void vdp_fill(unsigned int to, unsigned char value, unsigned int length);

/* Frames counted by an interrupt handler on cc65's IRQ2 path (set_irq),
 * which runs once at the end of every frame, 50 times a second. */
extern volatile unsigned char frames;
void frame_counter_start(void);

/* Returns just after the next frame interrupt: the picture has been drawn
 * and the video processor is in its vertical border. */
void wait_frame(void);

#endif
