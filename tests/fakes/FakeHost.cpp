/*
 * Plays the host inside one process: what the plug-in does is turned into text lines in a single
 * shared transcript. The target creates the factory and the factory creates the converters, and
 * both put the new object into the same shared list and hand out a raw pointer. A last Release
 * lowers the count and writes a line but frees nothing, so the ledger can still read names and
 * counts when the test ends. The ledger holds plain pointers, so its check must run before that
 * list is destroyed.
 */
#include "tests/fakes/FakeHost.h"

#include <charconv>
#include <cmath>

#include "platform/BStr.h"
#include "platform/Utf8.h"

namespace fakes {

// A null is spelled out instead of being dereferenced; as a number it then fails in
// ParsePlainNumber, because '(' is neither a sign nor a digit.
std::string Utf8(const WChar* text) { return text == nullptr ? "(null)" : platform::ToUtf8(text); }

// Without a precision, to_chars writes the fewest digits that read back to the same value,
// whatever the locale. That is far below 64 characters, so the error code needs no look.
std::string FormatDouble(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // to_chars adds no terminator, so the end has to come from result.ptr.
    return std::string(buffer, result.ptr);
}

// Kept apart from FormatDouble because widening first would show the float's rounding: 0.1f prints
// as 0.1 here, but as 0.10000000149011612 after conversion to double.
std::string FormatFloat(float value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// The fault callback keeps a reference to the ledger, so the ledger must outlive every object
// built on it.
CCounted::CCounted(CLedger& ledger, std::string name)
    : CCountedFake([&ledger](std::string fault) { ledger.Fault(std::move(fault)); }, std::move(name)),
      m_ledger(ledger) {
    ledger.Track(this);
}

// EXPECT_EQ and ADD_FAILURE do not stop the test, so one run lists all leaks and all faults
// together.
void CLedger::ExpectBalanced() const {
    for (const CCounted* object : m_objects) {
        EXPECT_EQ(object->Count(), 0) << object->Name() << " still holds references";
    }
    for (const std::string& fault : m_faults) ADD_FAILURE() << fault;
}

namespace {

// Sign, digits with an optional '.', optional exponent; nothing else.
bool ParsePlainNumber(const std::string& text, double& value) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    // Digits on both sides of the point share one count: "5." and ".5" pass, while "." and "-"
    // fail.
    std::size_t digits = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t exponentDigits = 0;
        while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++exponentDigits;
        if (exponentDigits == 0) return false;
    }
    // Leftover characters fail here, before strtod, which would itself accept forms such as
    // "0x10", "inf" or leading blanks.
    if (i != n) return false;
    value = std::strtod(text.c_str(), nullptr);
    // "1e999" has a valid form but overflows to infinity and is refused. The output has been
    // written by then, so Convert passes a local variable.
    return std::isfinite(value);
}

}  // namespace

template <class Interface>
bool CFakeConverter<Interface>::Convert(const WChar* text, double* value) {
    CheckAlive("Convert");
    const std::string utf8 = Utf8(text);
    // Logged before parsing, so refused texts show up in the transcript too.
    if (m_recordConvert) m_transcript.Add("Convert " + Name() + " " + utf8);
    double parsed = 0;
    if (!ParsePlainNumber(utf8, parsed)) return false;
    *value = parsed;
    return true;
}

// The options are held by reference: a change to the target's factoryOptions also affects
// factories already handed out.
CFakeFactory::CFakeFactory(CLedger& ledger, Transcript& transcript,
                           std::vector<std::unique_ptr<CCounted>>& objects, const FactoryOptions& options)
    : CCounted(ledger, "factory"), m_transcript(transcript), m_objects(objects), m_options(options) {}

bool CFakeFactory::Release() {
    // Releases that leave references behind stay out of the transcript; surplus ones become faults
    // in CountRelease.
    if (!CountRelease()) return false;
    m_transcript.Add("Release factory");
    return true;
}

template <class Interface>
Interface* CFakeFactory::Create(const char* operation, const char* kind, std::int32_t code) {
    CheckAlive(operation);
    m_transcript.Add(std::string(operation) + " " + std::to_string(code));
    // The key pairs operation and code, so {"CreateAngleConverter", 3} blocks angle code 3 and
    // leaves distance code 3 working. The attempt is already in the transcript.
    if (m_options.nullCodes.count({operation, code}) != 0) return nullptr;
    auto converter = std::make_unique<CFakeConverter<Interface>>(
        Ledger(), m_transcript, std::string(kind) + "(" + std::to_string(code) + ")",
        m_options.recordConvert);
    // Taken before the move empties the unique_ptr. The caller receives the converter's initial
    // reference, while the list keeps the memory.
    Interface* result = converter.get();
    m_objects.push_back(std::move(converter));
    return result;
}

Plugin::IAngleConverter* CFakeFactory::CreateAngleConverter(std::int32_t code) {
    return Create<Plugin::IAngleConverter>("CreateAngleConverter", "angle", code);
}
Plugin::IDistanceConverter* CFakeFactory::CreateDistanceConverter(std::int32_t code) {
    return Create<Plugin::IDistanceConverter>("CreateDistanceConverter", "distance", code);
}
Plugin::IPressureConverter* CFakeFactory::CreatePressureConverter(std::int32_t code) {
    return Create<Plugin::IPressureConverter>("CreatePressureConverter", "pressure", code);
}
Plugin::ITemperatureConverter* CFakeFactory::CreateTemperatureConverter(std::int32_t code) {
    return Create<Plugin::ITemperatureConverter>("CreateTemperatureConverter", "temperature", code);
}

Plugin::IUnitConverterFactory* CRecordingTarget::GetUnitConverterFactory() {
    // Recording comes first, so when onCall throws here no factory has been created that could
    // count as a leak.
    Record("GetUnitConverterFactory");
    if (nullFactory) return nullptr;
    auto factory = std::make_unique<CFakeFactory>(m_ledger, m_transcript, m_objects, factoryOptions);
    Plugin::IUnitConverterFactory* result = factory.get();
    m_objects.push_back(std::move(factory));
    return result;
}

void CRecordingTarget::Record(std::string line) {
    // The line is stored before the hook runs, so a call that the hook aborts by throwing is still
    // visible.
    m_transcript.Add(line);
    if (onCall) onCall(line);
}

std::int32_t CMapSettings::ReadInt(const WChar* key, std::int32_t defaultValue) {
    const std::string name = Utf8(key);
    // Noted even when the key is absent; the default is returned without being stored.
    keysRead.push_back(name);
    const auto found = values.find(name);
    return found == values.end() ? defaultValue : found->second;
}

void CMapSettings::WriteInt(const WChar* key, std::int32_t value) {
    const std::string name = Utf8(key);
    keysWritten.push_back(name);
    values[name] = value;
}

// Gives back the references taken under keepItems, so the items' code must still be loaded at this
// point.
CRecordingPropertyList::~CRecordingPropertyList() {
    for (Plugin::IComboItem* item : keptItems) item->Release();
}

void CRecordingPropertyList::AddGroup(const WChar* caption) {
    groups.push_back(Utf8(caption));
    m_transcript.Add("AddGroup " + groups.back());
}

bool CRecordingPropertyList::AddComboProperty(std::int32_t id, bool flag, const WChar* caption,
                                              Plugin::IEnumerator<Plugin::IComboItem*>* items,
                                              std::int32_t value) {
    Property property{id, flag, Utf8(caption), {}, value};
    // Walks from the enumerator's current position without a Reset, so it has to arrive at its
    // first item.
    for (; items->IsValid(); items->MoveNext()) {
        Plugin::IComboItem* item = items->GetCurrent();
        const platform::CBStr text(item->GetText());
        property.items.push_back({item->GetValue(), platform::ToUtf8(text.View())});
        if (keepItems) {
            item->AddRef();
            keptItems.push_back(item);
        }
    }
    // Written before the move below, which would leave the caption empty or unspecified.
    m_transcript.Add("AddComboProperty " + std::to_string(id) + " " + property.caption + " " +
                     std::to_string(value));
    properties.push_back(std::move(property));
    return true;
}

void CRecordingPropertyList::GetComboValue(std::int32_t id, std::int32_t* value) {
    m_transcript.Add("GetComboValue " + std::to_string(id));
    const auto found = chosen.find(id);
    if (found != chosen.end()) *value = found->second;
}

bool CFileNames::IsValid() {
    m_transcript.Add("IsValid");
    return m_position < m_names.size();
}

void CFileNames::MoveNext() {
    m_transcript.Add("MoveNext");
    // The position stops at the size, so further calls past the end keep IsValid false.
    if (m_position < m_names.size()) ++m_position;
}

const WChar* CFileNames::GetCurrent() {
    m_transcript.Add("GetCurrent");
    return m_position < m_names.size() ? m_names[m_position].c_str() : nullptr;
}

void CFileNames::Reset() {
    m_transcript.Add("Reset");
    m_position = 0;
}

// Convert is defined in this source file and not in the header, so these instantiations supply it
// to other files that use the template.
template class CFakeConverter<Plugin::IAngleConverter>;
template class CFakeConverter<Plugin::IDistanceConverter>;
template class CFakeConverter<Plugin::IPressureConverter>;
template class CFakeConverter<Plugin::ITemperatureConverter>;

}  // namespace fakes
