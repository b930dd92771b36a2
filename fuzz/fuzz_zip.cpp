// ZIP archives of arbitrary bytes, listed and every candidate read.
//
// What must hold whatever the archive holds:
//   - listing and reading return (no crash, no read outside the bytes);
//   - every candidate has a cartridge board's size;
//   - a member that reads gives exactly the bytes its size promised, never
//     more than kZipMaxMemberBytes.
#include <cstdint>
#include <string>
#include <vector>

#include "core/loader.h"
#include "desktop/zipfile.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<ZipMember> members;
    std::string error;
    if (!zipCartridgesInMemory(data, size, members, error)) {
        FUZZ_CHECK(!error.empty(), "refused without a reason");
        return 0;
    }
    for (const ZipMember& m : members) {
        FUZZ_CHECK(cartridgeSizeLoads(m.size), "candidate of %llu bytes", static_cast<unsigned long long>(m.size));
        std::vector<uint8_t> bytes;
        if (zipReadMemberInMemory(data, size, m.name, bytes, error)) {
            FUZZ_CHECK(bytes.size() == m.size, "read %zu bytes of %llu", bytes.size(),
                       static_cast<unsigned long long>(m.size));
            FUZZ_CHECK(bytes.size() <= kZipMaxMemberBytes, "read %zu bytes", bytes.size());
        } else {
            FUZZ_CHECK(!error.empty(), "read refused without a reason");
        }
    }
    return 0;
}
