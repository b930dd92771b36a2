/* The 8 and 16 KiB configurations: a table of 5000 bytes spans two 4 KiB
 * pages, and every byte must read back as the formula that filled it, so
 * each page of the image must be where the loader put it. With the 16 KiB
 * configuration the code runs at 0x8000-0x9FFF and a second table there
 * spans those two pages too. */
#include "verdict.h"

#define V(i) (unsigned char)(((i) * 7u) ^ ((i) >> 8))
#define T10(b) V(b), V(b + 1), V(b + 2), V(b + 3), V(b + 4), V(b + 5), V(b + 6), V(b + 7), V(b + 8), V(b + 9)
#define T100(b) T10(b), T10(b + 10), T10(b + 20), T10(b + 30), T10(b + 40), T10(b + 50), T10(b + 60), \
                T10(b + 70), T10(b + 80), T10(b + 90)
#define T1000(b) T100(b), T100(b + 100), T100(b + 200), T100(b + 300), T100(b + 400), T100(b + 500), \
                 T100(b + 600), T100(b + 700), T100(b + 800), T100(b + 900)
#define TABLE { T1000(0u), T1000(1000u), T1000(2000u), T1000(3000u), T1000(4000u) }
#define TABLE_SIZE 5000u

static const unsigned char dataTable[TABLE_SIZE] = TABLE;
#ifdef CODE_PAGES
#pragma rodata-name(push, "CODE")
static const unsigned char codeTable[TABLE_SIZE] = TABLE;
#pragma rodata-name(pop)
#endif

static void fail(unsigned char step)
{
    VERDICT = step;
    for (;;) {
    }
}

static void check(const unsigned char* table, unsigned char firstPage, unsigned char step)
{
    unsigned i;
    if ((unsigned)table >> 12 != firstPage || (unsigned)(table + TABLE_SIZE - 1) >> 12 != firstPage + 1) fail(step);
    for (i = 0; i < TABLE_SIZE; ++i)
        if (table[i] != V(i)) {
            DETAIL[0] = (unsigned char)i;
            DETAIL[1] = (unsigned char)(i >> 8);
            fail(step + 1);
        }
}

void main(void)
{
    check(dataTable, 0xA, 1);
#ifdef CODE_PAGES
    if ((unsigned)main >> 13 != 0x8 >> 1) fail(3); /* code in 0x8000-0x9FFF */
    check(codeTable, 0x8, 4);
#endif
    VERDICT = VERDICT_PASS;
    for (;;) {
    }
}
