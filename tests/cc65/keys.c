/* Keys through cc65's cgetc: the runner types these keys one after the
 * other, each held for a while and released; cgetc returns a key as long
 * as it is held, so the program waits for the release before the next. */
#include <conio.h>
#include "verdict.h"

static const char expected[] = "QUILLON 1987-.\b\r";

void main(void)
{
    unsigned char i;
    char c;
    for (i = 0; expected[i]; ++i) {
        c = cgetc();
        DETAIL[i % 15] = c;
        if (c != expected[i]) {
            VERDICT = i + 1;
            for (;;) {
            }
        }
        while (BIOS_KEY != 0) {
        }
    }
    VERDICT = VERDICT_PASS;
    for (;;) {
    }
}
