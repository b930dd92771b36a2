// Snapshot files: the whole machine state, gzip-compressed.
#pragma once

void saveSnapshot();
void loadSnapshot();
