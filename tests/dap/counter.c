/* A small program to debug at its source: main calls tick() forever;
 * tick() counts in a global, and every pass stores the count into video
 * memory through the data port. Each statement sits on its own line so a
 * debugger can stop at each. */
#define VDP_DATA (*(volatile unsigned char*)0x3000)
#define VDP_CTRL (*(volatile unsigned char*)0x3001)
#define VRAM_SPOT 0x0100u /* the video-memory byte the count is stored into */

unsigned char counter;
unsigned int total = 5;

static unsigned char add(unsigned char a, unsigned char b)
{
    unsigned char sum;
    sum = a + b;
    return sum;
}

static void store(unsigned char value)
{
    VDP_CTRL = (unsigned char)VRAM_SPOT;
    VDP_CTRL = (unsigned char)(VRAM_SPOT >> 8) | 0x40;
    VDP_DATA = value;
}

static void tick(void)
{
    counter = add(counter, 1);
    total = total + counter;
    store(counter);
}

void main(void)
{
    for (;;) {
        tick();
    }
}
