/* How a test program reports. cc65's start-up for this console keeps the
 * C stack in zero page, so the top of RAM that its configurations set
 * aside for a stack is free: the program writes its verdict there and the
 * runner reads it. */
#ifndef VERDICT_H
#define VERDICT_H

#define VERDICT (*(volatile unsigned char*)0x03FF)
#define DETAIL ((volatile unsigned char*)0x03F0) /* 15 bytes of what it saw */
#define VERDICT_PASS 0xA5                       /* anything else: the failed step */

/* The BIOS's zero page, as the cartridge convention documents it. */
#define BIOS_KEY (*(volatile unsigned char*)0x10)
#define BIOS_FRAMES (*(volatile unsigned char*)0x08) /* this BIOS's frame count, low byte */

#endif
