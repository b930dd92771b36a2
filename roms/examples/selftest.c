/* A test in C that gives its own verdict: quillon-run watches the variable
 * `verdict` and exits with its value once it is non-zero.
 *
 *   cl65 -t creativision -O -Ln selftest.lbl -o selftest.bin selftest.c console.c
 *   quillon-run --labels selftest.lbl --until-ram verdict --input fire.txt selftest.bin
 *
 * (fire.txt: "10 down Left Ctrl" holds fire 1 from frame 10.) The label
 * file gives quillon-run the variable's address: cc65 calls it _verdict,
 * and --until-ram finds it as `verdict`. Its status is 1 when every check
 * passed, and 0x80 + the number of the first check that failed otherwise,
 * values no error of quillon-run's has. */
#include <creativision.h>
#include <joystick.h>
#include <string.h>
#include "console.h"

#define PASSED 0x01
#define FAILED 0x80 /* + the check's number */

unsigned char verdict; /* 0 until the test is over */

/* The piece of game logic under test: do two 8 x 8 boxes overlap? */
static unsigned char overlap(unsigned char x1, unsigned char y1, unsigned char x2, unsigned char y2)
{
    return (unsigned char)(x1 - x2 + 7) < 15 && (unsigned char)(y1 - y2 + 7) < 15;
}

static void check(unsigned char number, unsigned char passed)
{
    if (!passed && verdict == 0) verdict = FAILED + number;
}

void main(void)
{
    static const unsigned char sent[4] = {0x12, 0x34, 0x56, 0x78};
    unsigned char got[4];
    unsigned char i, start;

    /* 1-3: the logic. */
    check(1, overlap(10, 10, 17, 17));
    check(2, !overlap(10, 10, 18, 10));
    check(3, overlap(250, 0, 245, 3));

    /* 4: video RAM keeps what was written (above the name table). */
    vdp_copy(0x3F00, sent, sizeof sent);
    vdp_read_address(0x3F00);
    for (i = 0; i < sizeof got; ++i) got[i] = VDP_READ;
    check(4, memcmp(sent, got, sizeof got) == 0);

    /* 5: frames pass, 50 in a second of the console's time. */
    frame_counter_start();
    start = frames;
    for (i = 0; i < 50; ++i) wait_frame();
    check(5, (unsigned char)(frames - start) == 50);

    /* 6: the player's input, from the script: fire 1 within 100 frames. */
    joy_install(joy_static_stddrv);
    for (i = 0; i < 100 && !JOY_BTN_1(joy_read(JOY_1)); ++i) wait_frame();
    check(6, i < 100);

    if (verdict == 0) verdict = PASSED;
    for (;;) {
    }
}
