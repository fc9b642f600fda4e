#include "import/ParseContext.h"

#include <algorithm>
#include <array>

#include "import/PressureConverters.h"

constexpr ParseContext::Record ParseContext::kFirstPassRecords[] = {
    {TS_TEXT("01NM"), nullptr},
    {TS_TEXT("02NM"), nullptr},
    {TS_TEXT("03NM"), &ParseContext::ParseUnitsHeader},
    {TS_TEXT("04NM"), &ParseContext::ParseStationTemperature},
    {TS_TEXT("05NM"), &ParseContext::ParseStationPressure},
    {TS_TEXT("A"), &ParseContext::ParsePointWithoutCode},
    {TS_TEXT("B"), &ParseContext::ParsePointWithCode},
};

constexpr ParseContext::Record ParseContext::kSecondPassRecords[] = {
    {TS_TEXT("C"), &ParseContext::ParseStation},
    {TS_TEXT("D"), &ParseContext::ParseObservation},
    {TS_TEXT("E"), &ParseContext::ParseObservation},
    {TS_TEXT("F"), nullptr},
};

namespace {

template <class Record, std::size_t N>
constexpr std::array<platform::WStringView, N> KeysOf(const Record (&records)[N]) {
    std::array<platform::WStringView, N> keys{};
    for (std::size_t i = 0; i < N; ++i) keys[i] = records[i].key;
    return keys;
}

}  // namespace

ParseContext::ParseContext(Plugin::IGroundBasedImportTarget* importTarget, const UnitSettings& settings)
    : target(importTarget) {
    for (const SettingDescriptor& setting : kUnitSettings) {
        const std::int32_t value = settings.*setting.field;
        if (value != 0) InstallChoice(setting.kind, value);
    }
}

void ParseContext::InstallChoice(UnitKind kind, std::int32_t value) {
    const auto factory = FactoryFor(kind);
    if (const UnitChoice* choice = FindUnitChoice(kind, value)) Install(*choice, kind, factory.Get());
}

Plugin::CRefPtr<Plugin::IUnitConverterFactory> ParseContext::FactoryFor(UnitKind kind) const {
    if (kind == UnitKind::CoordinateOrder) return {};
    return Plugin::CRefPtr<Plugin::IUnitConverterFactory>::Adopt(target->GetUnitConverterFactory());
}

// A null factory is outside the host's contract; it is taken as one that creates nothing.
void ParseContext::Install(const UnitChoice& choice, UnitKind kind, Plugin::IUnitConverterFactory* factory) {
    using Plugin::CRefPtr;
    switch (choice.installs) {
        case Installs::FromFile:
            return;
        case Installs::NezParser:
            coordinateParser = std::make_unique<CNEZCoordinateParser>();
            return;
        case Installs::EnzParser:
            coordinateParser = std::make_unique<CENZCoordinateParser>();
            return;
        case Installs::PsiConverter:
            pressureConverter = Plugin::MakeRefCounted<CPSIPressureConverter>();
            return;
        case Installs::MillibarConverter:
            if (factory == nullptr) return;
            if (auto kilopascals = CRefPtr<Plugin::IPressureConverter>::Adopt(
                    factory->CreatePressureConverter(choice.hostCode))) {
                pressureConverter =
                    Plugin::MakeRefCounted<CMillibarPressureConverter>(std::move(kilopascals));
            }
            return;
        case Installs::HostConverter:
            if (factory == nullptr) return;
            switch (kind) {
                case UnitKind::Angle:
                    angleConverter = CRefPtr<Plugin::IAngleConverter>::Adopt(
                        factory->CreateAngleConverter(choice.hostCode));
                    return;
                case UnitKind::Distance:
                    distanceConverter = CRefPtr<Plugin::IDistanceConverter>::Adopt(
                        factory->CreateDistanceConverter(choice.hostCode));
                    return;
                case UnitKind::Pressure:
                    pressureConverter = CRefPtr<Plugin::IPressureConverter>::Adopt(
                        factory->CreatePressureConverter(choice.hostCode));
                    return;
                case UnitKind::Temperature:
                    temperatureConverter = CRefPtr<Plugin::ITemperatureConverter>::Adopt(
                        factory->CreateTemperatureConverter(choice.hostCode));
                    return;
                case UnitKind::CoordinateOrder:
                    return;
            }
    }
}

bool ParseContext::IsFilled(UnitKind kind) const {
    switch (kind) {
        case UnitKind::Angle:
            return static_cast<bool>(angleConverter);
        case UnitKind::Distance:
            return static_cast<bool>(distanceConverter);
        case UnitKind::Pressure:
            return static_cast<bool>(pressureConverter);
        case UnitKind::Temperature:
            return static_cast<bool>(temperatureConverter);
        case UnitKind::CoordinateOrder:
            return static_cast<bool>(coordinateParser);
    }
    return false;
}

void ParseContext::ParseLine(platform::WStringView line, bool firstPass) {
    // Lines of the other pass are only split as far as their key.
    static constexpr auto kFirstPassKeys = KeysOf(kFirstPassRecords);
    static constexpr auto kSecondPassKeys = KeysOf(kSecondPassRecords);
    const Fields fields =
        m_splitter.SplitLine(line, firstPass ? std::span<const platform::WStringView>(kFirstPassKeys)
                                             : std::span<const platform::WStringView>(kSecondPassKeys));
    if (fields.empty()) return;
    const std::span<const Record> records =
        firstPass ? std::span<const Record>(kFirstPassRecords) : std::span<const Record>(kSecondPassRecords);
    const platform::WStringView key = fields.front().View();
    const auto record =
        std::find_if(records.begin(), records.end(), [&](const Record& r) { return r.key == key; });
    if (record == records.end()) return;
    if (record->handler != nullptr) (this->*record->handler)(fields.subspan(1));
    recognized = true;
}
