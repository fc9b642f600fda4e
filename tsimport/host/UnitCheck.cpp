#include "tsimport/host/UnitCheck.h"

#include "platform/Utf8.h"

namespace tsimport {

UnitSettingValues UnitSettingsOf(Plugin::IGroundBasedMIP& plugin) {
    // The plug-in saves what is in force; a writer that keeps the values is all it takes to read them.
    class CRecorder final : public Plugin::ISettingsWriter {
      public:
        void WriteInt(const platform::WChar* key, std::int32_t value) override {
            const std::string name = platform::ToUtf8(key);
            for (std::size_t k = 0; k < std::size(kUnitSettings); ++k) {
                if (kUnitSettings[k].key == name) values[k] = value;
            }
        }
        UnitSettingValues values{};
    } recorder;
    plugin.SaveSettings(&recorder);
    return recorder.values;
}

std::vector<UnitDisagreement> CheckUnits(std::uint64_t headerLine, std::string_view digits,
                                         const UnitSettingValues& settings) {
    std::vector<UnitDisagreement> found;
    if (digits.size() != std::size(kUnitSettings)) return found;  // the module says what is wrong with it
    for (std::size_t k = 0; k < std::size(kUnitSettings); ++k) {
        const UnitSetting& unit = kUnitSettings[k];
        const int setting = settings[k];
        const int declared = digits[k] - '0';
        const auto count = static_cast<int>(unit.choices.size());
        // A setting that is no choice leaves the unit to the file, as does a digit that is none.
        if (setting < 1 || setting > count || declared < 1 || declared > count || declared == setting)
            continue;
        const UnitChoice& given = unit.choices[static_cast<std::size_t>(declared - 1)];
        const UnitChoice& read = unit.choices[static_cast<std::size_t>(setting - 1)];
        std::string message = "the file gives " + std::string(unit.values) + " in " +
                              std::string(given.words) + "; they were read in " + std::string(read.words) +
                              " (" + std::string(unit.key) + "=" + std::to_string(setting) + "); --set " +
                              std::string(unit.key) + "=0 reads the file's own units";
        found.push_back({{static_cast<std::int64_t>(headerLine), WarningKind::Units, std::move(message)},
                         unit.kind,
                         NameOf(given)});
    }
    return found;
}

}  // namespace tsimport
