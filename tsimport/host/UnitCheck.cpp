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

std::optional<UnitInForce> PluginPressureUnit(std::string_view digits, const UnitSettingValues& settings) {
    const auto valid = [](std::size_t k, int choice) {
        return choice >= 1 && choice <= static_cast<int>(kUnitSettings[k].choices.size());
    };
    constexpr std::size_t kPressure = 2;
    int choice = settings[kPressure];
    UnitSource source = UnitSource::Settings;
    if (!valid(kPressure, choice)) {
        if (digits.size() != std::size(kUnitSettings)) return std::nullopt;
        // The header stops at the first unit it cannot read, before the pressure's digit.
        for (std::size_t k = 0; k < kPressure; ++k) {
            if (!valid(k, settings[k]) && !valid(k, digits[k] - '0')) return std::nullopt;
        }
        choice = digits[kPressure] - '0';
        source = UnitSource::FileHeader;
    }
    if (choice == 4) return UnitInForce{Unit::Millibars, source};
    if (choice == 5) return UnitInForce{Unit::PoundsPerSquareInch, source};
    return std::nullopt;
}

}  // namespace tsimport
