// Host events and hot keys.
#pragma once

int handleHostEvent();
int handleHostEventSalora();
void waitWhilePaused();
