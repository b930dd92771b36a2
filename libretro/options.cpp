// The core's options (see options.h).
#include "options.h"

#include <cstring>

namespace {

// Offers one setting, the machine model, to the frontend and reads the choice back as a
// MachineModel. The same option is laid out in three tables, one per generation of the libretro
// options interface, and optionsOffer registers the newest the frontend accepts. All three share
// this key, which optionsModel later uses to fetch the chosen text and match it against
// kModelValues.
constexpr char kModelKey[] = "quillon_model";
constexpr char kCategory[] = "system";
constexpr char kConsole[] = "console";
constexpr char kCsl[] = "csl";
constexpr char kSalora[] = "salora";
constexpr char kModelInfo[] =
    "The machine to build: the CreatiVision console plays cartridges on bioscv.rom (the free BIOS when "
    "there is none); the console with the CSL cartridge BIOS needs cslbios.rom; the Salora Manager / "
    "Laser 2001 needs saloram.rom and uses disk.rom for its floppy drive. The CSL and Salora models take "
    "no content: start the core without one. A change takes effect when the core starts again.";

struct ModelValue {
    const char* value;
    MachineModel model;
};
constexpr ModelValue kModelValues[] = {
    {kConsole, ModelCreatiVision},
    {kCsl, ModelCsl},
    {kSalora, ModelSalora},
};

const retro_core_option_v2_category kCategories[] = {
    {kCategory, "System", "The machine the core builds."},
    {nullptr, nullptr, nullptr},
};

// The value strings must be ones kModelValues knows, or a choice would fall back to the console.
// The all-null entry ends the list, as the array carries no count.
const retro_core_option_v2_definition kDefinitionsV2[] = {
    {kModelKey, "System > Model", "Model", kModelInfo, nullptr, kCategory,
     {{kConsole, "CreatiVision console"},
      {kCsl, "Console with the CSL cartridge BIOS"},
      {kSalora, "Salora Manager / Laser 2001"},
      {nullptr, nullptr}},
     kConsole},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {{nullptr, nullptr}}, nullptr},
};

const retro_core_options_v2 kOptionsV2 = {
    const_cast<retro_core_option_v2_category*>(kCategories),
    const_cast<retro_core_option_v2_definition*>(kDefinitionsV2),
};

const retro_core_option_definition kDefinitionsV1[] = {
    {kModelKey, "Model", kModelInfo,
     {{kConsole, "CreatiVision console"},
      {kCsl, "Console with the CSL cartridge BIOS"},
      {kSalora, "Salora Manager / Laser 2001"},
      {nullptr, nullptr}},
     kConsole},
    {nullptr, nullptr, nullptr, {{nullptr, nullptr}}, nullptr},
};

// The oldest form packs label and values into one string, the first value being the default, so
// console must stay first and the spellings must equal kConsole, kCsl and kSalora.
const retro_variable kVariables[] = {
    {kModelKey, "Model (on the next start); console|csl|salora"},
    {nullptr, nullptr},
};

constexpr unsigned kOptionsVersionV1 = 1;
constexpr unsigned kOptionsVersionV2 = 2;

} // namespace

void optionsOffer(retro_environment_t environment)
{
    unsigned version = 0;
    if (!environment(RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION, &version)) version = 0;
    // A refused call falls through to the next older form. Version 1 skips this test and starts at
    // the V1 table; version 0 goes straight to the variables.
    if (version >= kOptionsVersionV2 &&
        environment(RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2, const_cast<retro_core_options_v2*>(&kOptionsV2)))
        return;
    if (version >= kOptionsVersionV1 &&
        environment(RETRO_ENVIRONMENT_SET_CORE_OPTIONS, const_cast<retro_core_option_definition*>(kDefinitionsV1)))
        return;
    environment(RETRO_ENVIRONMENT_SET_VARIABLES, const_cast<retro_variable*>(kVariables));
}

MachineModel optionsModel(retro_environment_t environment)
{
    retro_variable variable{kModelKey, nullptr};
    if (environment(RETRO_ENVIRONMENT_GET_VARIABLE, &variable) && variable.value != nullptr) {
        // The match is exact and case-sensitive: "csl" gives ModelCsl, while "CSL" matches nothing
        // and ends as the console.
        for (const ModelValue& v : kModelValues)
            if (std::strcmp(variable.value, v.value) == 0) return v.model;
    }
    return ModelCreatiVision;
}
