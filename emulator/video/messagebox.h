// Framed error box drawn in the machine's own font.
#pragma once
#include <string>

void showMessageBox(const char* const* lines, int count);
