/* Graphics from C: patterns, colours and the name table of graphics 1 mode,
 * the mode cc65's cartridge header sets, and a sprite that moves with
 * joystick 1, one pixel a frame. Fire 1 changes its colour.
 *
 *   cl65 -t creativision -O -o graphics.bin graphics.c console.c
 *   quillon -r graphics.bin
 *
 * What appears: a dark blue sky, a row of red bricks at the top and at the
 * bottom, a band of green grass above the bottom bricks, and a white ship
 * in the middle. */
#include <creativision.h>
#include <joystick.h>
#include "console.h"

/* Pattern numbers. Colours go by groups of eight patterns, one colour table
 * byte per group: 0-7 the sky, 8-15 bricks, 16-23 grass. */
#define SKY 0
#define BRICK 8
#define GRASS 16
#define SHIP 16 /* sprite pattern 16: 0x0880 */

/* A pattern is 8 bytes, the top row first; bit 7 is the leftmost pixel, a 1
 * bit shows the foreground colour, a 0 bit the background. */
static const unsigned char sky[8] = {0, 0, 0, 0, 0, 0, 0, 0};
static const unsigned char brick[8] = {0xFF, 0x80, 0x80, 0x80, 0xFF, 0x08, 0x08, 0x08};
static const unsigned char grass[8] = {0x00, 0x44, 0xAA, 0x00, 0x11, 0x2A, 0x00, 0x00};
static const unsigned char ship[8] = {0x18, 0x18, 0x3C, 0x7E, 0xFF, 0xFF, 0x24, 0x66};

/* Colour table bytes: foreground in the high four bits, background in the
 * low four (COLOR_* from creativision.h). */
static const unsigned char colours[3] = {
    COLOR_DARK_BLUE << 4 | COLOR_DARK_BLUE,  /* patterns 0-7: the sky */
    COLOR_WHITE << 4 | COLOR_DARK_RED,       /* 8-15: mortar on red brick */
    COLOR_LIGHT_GREEN << 4 | COLOR_DARK_GREEN /* 16-23: grass */
};

static const unsigned char ship_colours[4] = {COLOR_WHITE, COLOR_LIGHT_YELLOW, COLOR_CYAN, COLOR_MAGENTA};

#define COLUMNS 32
#define ROWS 24
#define GRASS_ROW 21

void main(void)
{
    unsigned char x = 124, y = 92, colour = 0;
    unsigned char joy, previous = 0;
    unsigned char sprite[5];

    /* The display off while the tables are filled: the chip then takes the
     * bytes as fast as the program can send them. */
    vdp_register(1, R1_16K);
    vdp_copy(PATTERN_TABLE + 8 * SKY, sky, 8);
    vdp_copy(PATTERN_TABLE + 8 * BRICK, brick, 8);
    vdp_copy(PATTERN_TABLE + 8 * GRASS, grass, 8);
    vdp_copy(SPRITE_PATTERNS + 8 * SHIP, ship, 8);
    vdp_copy(COLOUR_TABLE, colours, sizeof colours);

    /* The name table: one pattern number for each 8 x 8 cell. */
    vdp_fill(NAME_TABLE, BRICK, COLUMNS);
    vdp_fill(NAME_TABLE + COLUMNS, SKY, COLUMNS * (GRASS_ROW - 1));
    vdp_fill(NAME_TABLE + COLUMNS * GRASS_ROW, GRASS, COLUMNS * 2);
    vdp_fill(NAME_TABLE + COLUMNS * (ROWS - 1), BRICK, COLUMNS);
    vdp_register(7, COLOR_DARK_BLUE); /* the border around the picture */
    vdp_register(1, R1_16K | R1_DISPLAY_ON);

    joy_install(joy_static_stddrv);
    frame_counter_start();
    for (;;) {
        joy = joy_read(JOY_1);
        if (JOY_LEFT(joy) && x > 0) --x;
        if (JOY_RIGHT(joy) && x < 248) ++x;
        if (JOY_UP(joy) && y > 8) --y;
        if (JOY_DOWN(joy) && y < GRASS_ROW * 8 - 8) ++y;
        if (JOY_BTN_1(joy) && !JOY_BTN_1(previous)) colour = (colour + 1) & 3;
        previous = joy;

        /* Sprite 0: y (the line above the sprite's first), x, pattern,
         * colour; then a y of 0xD0 ends the list. Written in the vertical
         * border, just after the frame interrupt, so it never tears. */
        sprite[0] = y - 1;
        sprite[1] = x;
        sprite[2] = SHIP;
        sprite[3] = ship_colours[colour];
        sprite[4] = SPRITES_END;
        wait_frame();
        vdp_copy(SPRITE_ATTRIBUTES, sprite, sizeof sprite);
    }
}
