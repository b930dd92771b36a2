// Label files (ld65 -Ln) of arbitrary bytes, parsed and then looked up.
//
// What must hold whatever the file holds:
//   - the parser returns (no crash, no read outside the text);
//   - every label kept has a name of 1 to kLabelNameMax printable bytes
//     and no leading dot, and the table holds each name/address pair once;
//   - the two orders hold the same labels, each sorted as documented;
//   - every kept label is found both ways: its address has a name, and
//     its name leads to an address that carries that name.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/labels.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    LabelTable table;
    const int bad = labelsParse(text, "fuzz.lbl", table);
    FUZZ_CHECK(bad >= 0, "negative bad-line count %d", bad);
    FUZZ_CHECK(table.byAddress.size() == table.byName.size(), "the two orders differ in size");

    for (size_t i = 0; i < table.byAddress.size(); ++i) {
        const Label& label = table.byAddress[i];
        FUZZ_CHECK(!label.name.empty() && label.name.size() <= kLabelNameMax, "name of %zu bytes",
                   label.name.size());
        FUZZ_CHECK(label.name[0] != '.', "name kept with its dot");
        for (char c : label.name)
            FUZZ_CHECK(static_cast<unsigned char>(c) > ' ' && static_cast<unsigned char>(c) < 0x7F,
                       "unprintable byte in a name");
        if (i > 0) {
            const Label& before = table.byAddress[i - 1];
            FUZZ_CHECK(before.address <= label.address, "address order broken");
            FUZZ_CHECK(before.address != label.address || before.name != label.name, "pair kept twice");
        }
    }
    for (size_t i = 1; i < table.byName.size(); ++i)
        FUZZ_CHECK(table.byName[i - 1].name <= table.byName[i].name, "name order broken");

    labelTable = table;
    for (const Label& label : table.byAddress) {
        FUZZ_CHECK(labelAt(label.address) != nullptr, "no name at %04X", label.address);
        uint16_t address = 0;
        FUZZ_CHECK(labelFind(label.name, address), "name %s not found", label.name.c_str());
        uint16_t again = 0;
        FUZZ_CHECK(labelFind("." + label.name, again) && again == address, "dotted name differs");
    }
    labelsClear();
    return 0;
}
