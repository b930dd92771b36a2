/* Sound from C: a tune through the BIOS's tune player, and the sound chip
 * (an SN76489A: three tone channels and one noise channel) written
 * directly. Joystick 1:
 *
 *   fire 1  plays the tune again (the BIOS plays it on tone channel 0)
 *   fire 2  sounds 440 Hz on tone channel 1 for as long as it is held
 *   up      a burst of noise that fades out over 15 frames
 *
 *   cl65 -t creativision -O -o sound.bin sound.c console.c
 *   quillon -r sound.bin */
#include <creativision.h>
#include <joystick.h>
#include "console.h"

/* A tune for bios_playsound: notes of three bytes,
 *   length in frames (1/50 s; 1-255),
 *   tone period, low byte,
 *   tone period, bits 9-8.
 * The period is in units of 16 microseconds: a tone of F Hz has the period
 * 2,000,000 / (32 x F), so 119 is C5 (525 Hz) and 142 is A4 (440 Hz);
 * period 0 is a rest. The BIOS fades each note along its volume table and
 * silences channel 0 at the end. */
static const unsigned char tune[] = {
    10, 119, 0, /* C5, a fifth of a second */
    10, 95, 0,  /* E5 */
    10, 80, 0,  /* G5 */
    5, 0, 0,    /* a rest */
    20, 60, 0,  /* C6, two fifths of a second */
};

/* Bytes for the chip, through psg_outb:
 *   1 cc 0 pppp  latch: channel cc's tone period, its low four bits
 *   0 0 pppppp   then the period's upper six bits
 *   1 cc 1 aaaa  channel cc's attenuation: 0 loudest, 15 silent, 2 dB steps
 *   1 11 0 0 f rr  the noise: f = 1 white, 0 periodic; rr = 0-2 rate, 3 tone 2
 * Channel cc: 0-2 the tones, 3 the noise. */
#define TONE(channel, period) (0x80 | (channel) << 5 | ((period) & 0x0F))
#define TONE_HIGH(period) (((period) >> 4) & 0x3F)
#define VOLUME(channel, attenuation) (0x90 | (channel) << 5 | (attenuation))
#define NOISE_WHITE_FAST 0xE4
#define SILENT 15
#define A4 142

void main(void)
{
    unsigned char joy, previous = 0, noise = SILENT;

    joy_install(joy_static_stddrv);
    frame_counter_start();
    bios_playsound((void*)tune, sizeof tune); /* length in bytes */

    for (;;) {
        wait_frame();
        joy = joy_read(JOY_1);
        if (JOY_BTN_1(joy) && !JOY_BTN_1(previous)) bios_playsound((void*)tune, sizeof tune);
        if (JOY_BTN_2(joy) && !JOY_BTN_2(previous)) {
            psg_outb(TONE(1, A4));
            psg_outb(TONE_HIGH(A4));
            psg_outb(VOLUME(1, 2));
        } else if (!JOY_BTN_2(joy) && JOY_BTN_2(previous)) {
            psg_outb(VOLUME(1, SILENT));
        }
        if (JOY_UP(joy) && !JOY_UP(previous)) {
            psg_outb(NOISE_WHITE_FAST);
            noise = 0;
            psg_outb(VOLUME(3, noise));
        } else if (noise < SILENT) {
            psg_outb(VOLUME(3, ++noise)); /* one step quieter each frame */
        }
        previous = joy;
    }
}
