/* A C interrupt handler set with set_irq runs on cc65's IRQ2 path once a
 * frame, as often as the BIOS counts frames; and a loop that holds fixed
 * values in A, X and Y through several frame interrupts finds them intact. */
#include <6502.h>
#include "verdict.h"

#define FRAMES 50

unsigned char registersSurvive(void); /* irqregs.s */

static unsigned char irqStack[64];
static volatile unsigned char hooks;

static unsigned char hook(void)
{
    ++hooks;
    return IRQ_NOT_HANDLED;
}

void main(void)
{
    unsigned char hooks0, frames0, hooksRun, framesRun;
    set_irq(hook, irqStack, sizeof irqStack);
    SEI();
    hooks0 = hooks;
    frames0 = BIOS_FRAMES;
    CLI();
    while ((unsigned char)(BIOS_FRAMES - frames0) < FRAMES) {
    }
    SEI();
    hooksRun = hooks - hooks0;
    framesRun = BIOS_FRAMES - frames0;
    CLI();
    DETAIL[0] = hooksRun;
    DETAIL[1] = framesRun;
    if (hooksRun != framesRun || hooksRun < FRAMES) {
        VERDICT = 1;
        for (;;) {
        }
    }
    hooks0 = hooks;
    if (!registersSurvive()) {
        VERDICT = 2;
        for (;;) {
        }
    }
    DETAIL[2] = hooks - hooks0;
    if (DETAIL[2] < 2) { /* the loop must have been interrupted */
        VERDICT = 3;
        for (;;) {
        }
    }
    VERDICT = VERDICT_PASS;
    for (;;) {
    }
}
