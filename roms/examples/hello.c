/* A small C program for the console, built with cc65 and run on the free
 * BIOS (or any BIOS that speaks the console's cartridge convention):
 *
 *   cl65 -t creativision -O -o hello.bin hello.c
 *   build/quillon -b build/bios/bioscv.rom -r hello.bin
 *
 * It plays a short tune, shows what both joysticks do, echoes the keys
 * typed, beeps on the first fire button and hisses on the second. */
#include <conio.h>
#include <creativision.h>
#include <joystick.h>
#include <string.h>

/* cc65 has no kbhit for this console; the BIOS keeps the key held down in
 * zero page, 0x80 | its code, or 0 when none is. */
#define HELD_KEY (*(volatile unsigned char*)0x10)

#define KEYS_ROW 12
#define KEYS_ROWS 8
#define SCREEN_WIDTH 32

/* Notes of three bytes: frames, tone period low byte, period bits 9-8.
 * Period = 2,000,000 / (32 * frequency). */
static const unsigned char tune[] = {8, 119, 0, 8, 95, 0, 8, 80, 0, 16, 60, 0}; /* C5 E5 G5 C6 */
static const unsigned char beep[] = {6, 80, 0};                                    /* G5 */

#define NOISE_ON 0xE4  /* noise: white, fastest rate */
#define NOISE_LOUD 0xF2
#define NOISE_OFF 0xFF

static void showJoystick(unsigned char row, unsigned char value)
{
    static char text[SCREEN_WIDTH];
    text[0] = 0;
    if (value & JOY_UP_MASK) strcat(text, "UP ");
    if (value & JOY_DOWN_MASK) strcat(text, "DOWN ");
    if (value & JOY_LEFT_MASK) strcat(text, "LEFT ");
    if (value & JOY_RIGHT_MASK) strcat(text, "RIGHT ");
    if (value & JOY_BTN_1_MASK) strcat(text, "FIRE1 ");
    if (value & JOY_BTN_2_MASK) strcat(text, "FIRE2 ");
    if (value == 0) strcat(text, "-");
    cclearxy(14, row, SCREEN_WIDTH - 14);
    cputsxy(14, row, text);
}

void main(void)
{
    unsigned char joy[2] = {0xFF, 0xFF};
    unsigned char j, value, keyDown = 0;
    unsigned char x = 0, y = KEYS_ROW;

    clrscr();
    cputsxy(6, 1, "QUILLON C EXAMPLE");
    cputsxy(2, 3, "MOVE THE JOYSTICKS AND TYPE");
    cputsxy(2, 6, "JOYSTICK 1:");
    cputsxy(2, 7, "JOYSTICK 2:");
    cputsxy(2, 10, "KEYS:");
    joy_install(joy_static_stddrv);
    bios_playsound((void*)tune, sizeof tune);

    for (;;) {
        for (j = 0; j < 2; ++j) {
            value = joy_read(j);
            if (value == joy[j]) continue;
            if ((value & JOY_BTN_1_MASK) && !(joy[j] & JOY_BTN_1_MASK)) bios_playsound((void*)beep, sizeof beep);
            if ((value ^ joy[j]) & JOY_BTN_2_MASK) {
                if (value & JOY_BTN_2_MASK) {
                    psg_outb(NOISE_ON);
                    psg_outb(NOISE_LOUD);
                } else {
                    psg_outb(NOISE_OFF);
                }
            }
            joy[j] = value;
            showJoystick(6 + j, value);
        }
        if (HELD_KEY == 0) {
            keyDown = 0;
        } else if (!keyDown) {
            keyDown = 1;
            value = cgetc();
            if (value == '\r' || x == SCREEN_WIDTH - 4) {
                x = 0;
                if (++y == KEYS_ROW + KEYS_ROWS) y = KEYS_ROW;
                cclearxy(2, y, SCREEN_WIDTH - 4);
            }
            if (value != '\r') cputcxy(2 + x++, y, value);
        }
    }
}
