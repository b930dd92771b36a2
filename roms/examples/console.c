/* The video processor and a frame counter for cc65 programs (console.h). */
#include <6502.h>
#include "console.h"

void __fastcall__ vdp_register(unsigned char r, unsigned char value)
{
    VDP_CONTROL = value;
    VDP_CONTROL = 0x80 | r;
}

void __fastcall__ vdp_write_address(unsigned int address)
{
    VDP_CONTROL = (unsigned char)address;
    VDP_CONTROL = (unsigned char)(address >> 8) | 0x40; /* 01: set up for writing */
}

void __fastcall__ vdp_read_address(unsigned int address)
{
    VDP_CONTROL = (unsigned char)address;
    VDP_CONTROL = (unsigned char)(address >> 8) & 0x3F; /* 00: set up for reading */
}

void vdp_copy(unsigned int to, const unsigned char* from, unsigned int length)
{
    vdp_write_address(to);
    while (length--) VDP_DATA = *from++;
}

void vdp_fill(unsigned int to, unsigned char value, unsigned int length)
{
    vdp_write_address(to);
    while (length--) VDP_DATA = value;
}

volatile unsigned char frames;
static unsigned char irq_stack[32]; /* the handler's own C stack */

static unsigned char count_frame(void)
{
    ++frames;
    return IRQ_NOT_HANDLED; /* the BIOS's own frame work goes on */
}

void frame_counter_start(void)
{
    set_irq(count_frame, irq_stack, sizeof irq_stack);
}

void wait_frame(void)
{
    unsigned char now = frames;
    while (frames == now) {
    }
}
