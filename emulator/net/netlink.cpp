#include "net/netlink.h"
// Placeholder so the tree links; replaced when the device is built.
int netOpen() { return 0; }
int netHandshake() { return 0; }
int netPollEvent() { return 0; }
int netExchange() { return 0; }
void netClose() {}
