/* Both joysticks through cc65's joystick driver: the runner pushes each
 * of the eight directions and then each button, joystick 1 first, and
 * releases it before the next; joy_read must give exactly these values,
 * and the other joystick must stay at rest meanwhile. */
#include <joystick.h>
#include "verdict.h"

static const unsigned char expected[] = {
    JOY_UP_MASK,
    JOY_UP_MASK | JOY_RIGHT_MASK,
    JOY_RIGHT_MASK,
    JOY_DOWN_MASK | JOY_RIGHT_MASK,
    JOY_DOWN_MASK,
    JOY_DOWN_MASK | JOY_LEFT_MASK,
    JOY_LEFT_MASK,
    JOY_UP_MASK | JOY_LEFT_MASK,
    JOY_BTN_1_MASK,
    JOY_BTN_2_MASK,
};

void main(void)
{
    unsigned char j, i, value, step = 1;
    if (joy_install(joy_static_stddrv) != JOY_ERR_OK) {
        VERDICT = 0xEE;
        for (;;) {
        }
    }
    for (j = 0; j < 2; ++j) {
        for (i = 0; i < sizeof expected; ++i, ++step) {
            while ((value = joy_read(j)) == 0) {
            }
            DETAIL[0] = step;
            DETAIL[1] = value;
            if (value != expected[i] || joy_read(1 - j) != 0) {
                VERDICT = step;
                for (;;) {
                }
            }
            while (joy_read(j) != 0) {
            }
        }
    }
    VERDICT = VERDICT_PASS;
    for (;;) {
    }
}
