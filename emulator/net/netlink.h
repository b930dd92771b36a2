// Two-player link over TCP.
#pragma once

int netOpen();
int netHandshake();
int netPollEvent();
int netExchange();
void netClose();
