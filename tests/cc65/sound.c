/* Sound through cc65's library: raw bytes with psg_outb, psg_silence, and
 * a tune handed to the BIOS's player with bios_playsound. The player
 * returns at once with interrupts enabled again and plays from the frame
 * interrupt, so the BIOS's frame count keeps moving afterwards. The runner
 * checks the bytes that reached the sound generator. */
#include <creativision.h>
#include "verdict.h"

/* frames, period low byte, period bits 9-8: C5, a rest, C3 */
static const unsigned char tune[] = {5, 0x77, 0x00, 3, 0x00, 0x00, 4, 0xDE, 0x01};

void main(void)
{
    unsigned char start;
    psg_outb(0x8E); /* tone 0: period 0x0FE, attenuation 2 */
    psg_outb(0x0F);
    psg_outb(0x92);
    psg_outb(0xE5); /* noise: white, second rate, attenuation 3 */
    psg_outb(0xF3);
    psg_silence();
    bios_playsound((void*)tune, sizeof tune);
    start = BIOS_FRAMES;
    while ((unsigned char)(BIOS_FRAMES - start) < 20) {
    }
    VERDICT = VERDICT_PASS;
    for (;;) {
    }
}
