// The debugger window's settings file, debugger.ini: ImGui's own sections
// and the window's pane section, read from any bytes.
#include <cstddef>
#include <cstdint>

#include "desktop/debugwin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    debugWindowReadSettings(reinterpret_cast<const char*>(data), size);
    return 0;
}
