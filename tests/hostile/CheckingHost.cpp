/*
 * Checks the order and values of the plug-in's calls while an import runs, keeping a summary per
 * file instead of a full transcript. BeginFile opens a summary and later calls update the newest
 * one: they are hashed into its digest, counted, and compared with what the previous calls allow.
 * That state is the latest kind of record and whether a line still awaits its progress. Breaches
 * are collected as text and do not stop the import. Finish adds objects still referenced, so it
 * belongs after the plug-in has let go of everything.
 */
#include "tests/hostile/CheckingHost.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/Utf8.h"

namespace checking {
namespace {

using platform::WChar;

template <class Interface>
class CConverter final : public Interface, public CCountedObject {
  public:
    using CCountedObject::CCountedObject;
    void AddRef() override { CountAddRef(); }
    bool Release() override { return CountRelease(); }
    bool Convert(const WChar* text, double* value) override {
        CheckAlive("Convert");
        // ParseNumber dereferences its text at once, so nulls have to be caught before it.
        if (text == nullptr || value == nullptr) {
            Host().Violation(Name() + ": Convert with a null argument");
            return false;
        }
        return ParseNumber(text, *value);
    }
};

class CFactory final : public Plugin::IUnitConverterFactory, public CCountedObject {
  public:
    using CCountedObject::CCountedObject;
    void AddRef() override { CountAddRef(); }
    bool Release() override { return CountRelease(); }
    Plugin::IAngleConverter* CreateAngleConverter(std::int32_t code) override {
        return Create<Plugin::IAngleConverter>("angle", 1, code);
    }
    Plugin::IDistanceConverter* CreateDistanceConverter(std::int32_t code) override {
        return Create<Plugin::IDistanceConverter>("distance", 2, code);
    }
    Plugin::IPressureConverter* CreatePressureConverter(std::int32_t code) override {
        return Create<Plugin::IPressureConverter>("pressure", 4, code);
    }
    Plugin::ITemperatureConverter* CreateTemperatureConverter(std::int32_t code) override {
        return Create<Plugin::ITemperatureConverter>("temperature", 8, code);
    }

  private:
    // Each kind owns one bit of nullConverters: a mask of 5 makes the angle (1) and pressure (4)
    // creators return null while distance (2) and temperature (8) still work.
    template <class Interface>
    Interface* Create(const char* kind, std::uint8_t bit, std::int32_t code) {
        CheckAlive("Create");
        if ((Host().Options().nullConverters & bit) != 0) return nullptr;
        const std::string name = std::string(kind) + "(" + std::to_string(code) + ")";
        // The host takes over the memory; the caller gets a plain pointer and answers for its
        // reference.
        return Host().Keep(std::make_unique<CConverter<Interface>>(Host(), name));
    }
};

}  // namespace

bool ParseNumber(const WChar* text, double& value) {
    std::string narrow;
    for (const WChar* c = text; *c != 0; ++c) {
        // Refused before narrowing, since the cast would cut U+0131 down to 0x31 and read it as
        // the digit 1.
        if (*c > 0x7F) return false;
        narrow.push_back(static_cast<char>(*c));
    }
    double parsed = 0;
    const auto result = std::from_chars(narrow.data(), narrow.data() + narrow.size(), parsed);
    // The whole text must be used, so "12a" and "1 " fail. from_chars also takes "inf" and "nan",
    // which the finite test removes, and it accepts no leading '+'. The output stays untouched on
    // failure.
    if (narrow.empty() || result.ec != std::errc() || result.ptr != narrow.data() + narrow.size() ||
        !std::isfinite(parsed)) {
        return false;
    }
    value = parsed;
    return true;
}

std::uint64_t CountTextLines(std::string_view bytes) {
    // Text ends at the first 0x1A byte; when there is none, find returns npos and substr keeps
    // everything.
    bytes = bytes.substr(0, bytes.find('\x1A'));
    std::uint64_t lines = 0;
    for (const char c : bytes) lines += c == '\n' ? 1 : 0;
    // A last line without a newline still counts: "a\nb" and "a\nb\n" both give 2, and empty input
    // gives 0.
    if (!bytes.empty() && bytes.back() != '\n') ++lines;
    return lines;
}

CCheckingHost::CCheckingHost(HostOptions options) : m_options(options) {}

CCheckingHost::~CCheckingHost() = default;

void CCheckingHost::Violation(std::string text) {
    // The first few say all; a runaway import must not fill the memory with them.
    if (m_violations.size() < 20) m_violations.push_back(std::move(text));
}

std::vector<std::string> CCheckingHost::Finish() {
    // Leaks go through the same limit as other violations, so after 20 earlier ones none are
    // added. A second call to Finish would list the leaks again.
    for (const auto& object : m_objects) {
        if (object->Count() != 0) {
            Violation(object->Name() + " still holds " + std::to_string(object->Count()) + " reference(s)");
        }
    }
    return m_violations;
}

FileSummary& CCheckingHost::Current() {
    // An empty summary is added so that callers always get a valid reference. Later calls then
    // find it, so this violation is raised once and not for each call.
    if (files.empty()) {
        Violation("a call on the target before BeginFile");
        files.emplace_back();
    }
    return files.back();
}

void CCheckingHost::Mix(std::string_view call) {
    std::uint64_t& digest = Current().digest;
    // Xor followed by multiply makes the digest depend on byte order, so the same calls in another
    // sequence give another value.
    for (const char c : call) digest = (digest ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    // Closes each piece, so that "ab" then "c" differs from "a" then "bc".
    digest = (digest ^ 0xFF) * 1099511628211ull;
}

void CCheckingHost::Mix(double value) {
    char bytes[sizeof value];
    // Hashes the bit pattern, so even 0.0 and -0.0 are told apart.
    std::memcpy(bytes, &value, sizeof value);
    Mix(std::string_view(bytes, sizeof bytes));
}

std::size_t CCheckingHost::Text(const char* call, const WChar* text) {
    Mix(call);
    if (text == nullptr) {
        Violation(std::string(call) + " with a null text");
        return 0;
    }
    const std::size_t length = std::char_traits<WChar>::length(text);
    Mix(std::string_view(reinterpret_cast<const char*>(text), length * sizeof(WChar)));
    Current().longestText = std::max(Current().longestText, length);
    return length;
}

Plugin::IUnitConverterFactory* CCheckingHost::GetUnitConverterFactory() {
    // Mixing goes through Current, so asking for the factory before the first BeginFile counts as
    // a violation.
    Mix("GetUnitConverterFactory");
    if (m_options.nullFactory) return nullptr;
    return Keep(std::make_unique<CFactory>(*this, "factory"));
}

void CCheckingHost::BeginFile(const WChar* name) {
    // The name stays out of the digest, so equal content under different names can give equal
    // digests.
    files.emplace_back();
    m_latest = Latest::None;
    if (name == nullptr) Violation("BeginFile with a null name");
}

void CCheckingHost::SetCurrentLine(std::int32_t index) {
    FileSummary& file = Current();
    Mix("SetCurrentLine");
    // The index converts to double, which holds every 32-bit integer exactly.
    Mix(index);
    // Saved first, because the next line overwrites the flag with the state for the new line; -1
    // expects no progress.
    const bool awaitingProgress = m_awaitingProgress;
    m_awaitingProgress = index >= 0;
    if (index == -1) {
        if (file.lastProgress != 100.0f) Violation("SetCurrentLine(-1) before the final progress");
    } else if (index < 0) {
        Violation("SetCurrentLine(" + std::to_string(index) + ")");
    } else if (index == 0) {
        // Index 0 starts a pass, and a file may have two. Other lines must follow the previous one
        // directly and after its progress: after 4 comes 5, not 4 or 6.
        if (++file.passesStarted > 2) Violation("a third pass");
    } else if (index != file.lastLine + 1 || awaitingProgress) {
        Violation("SetCurrentLine(" + std::to_string(index) + ") after line " +
                  std::to_string(file.lastLine) + (awaitingProgress ? " without its progress" : ""));
    }
    // Indexes start at zero, so a file of 3 lines allows 0 to 2.
    if (m_expectedLines && index >= 0 && static_cast<std::uint64_t>(index) >= *m_expectedLines) {
        Violation("SetCurrentLine(" + std::to_string(index) + ") in a file of " +
                  std::to_string(*m_expectedLines) + " lines");
    }
    // Stored even after a violation, so a jump from 5 to 7 is reported once and 8 then passes.
    file.lastLine = index;
}

void CCheckingHost::ReportError(const WChar* text) {
    FileSummary& file = Current();
    Text("ReportError", text);
    m_awaitingProgress = false;  // the failing line gets none
    file.errors.push_back(platform::ToUtf8(text));
    if (file.errors.size() > 3) Violation("more than three errors in one file");
}

void CCheckingHost::SetProgress(float percent) {
    FileSummary& file = Current();
    Mix("SetProgress");
    Mix(percent);
    ++file.progressCalls;
    // Written as a negated range so that NaN, which fails every comparison, is reported as well.
    if (!(percent > 0.0f && percent <= 100.0f)) Violation("SetProgress(" + std::to_string(percent) + ")");
    if (percent < file.lastProgress) {
        Violation("SetProgress(" + std::to_string(percent) + ") after " + std::to_string(file.lastProgress));
    }
    if (m_awaitingProgress && m_expectedLines && file.lastLine >= 0) {
        // After line i of pass p of n lines: ((p == 1 ? 0 : n) + i + 1) * 100 / (2 n).
        const std::uint64_t n = *m_expectedLines;
        const std::uint64_t done =
            (file.passesStarted == 1 ? 0 : n) + static_cast<std::uint64_t>(file.lastLine) + 1;
        const float expected = static_cast<float>(done * 100) / static_cast<float>(2 * n);
        // Compared exactly, so the import must arrive at the very same float, rounding included.
        if (percent != expected) {
            Violation("SetProgress(" + std::to_string(percent) + ") after line " +
                      std::to_string(file.lastLine) + ", expected " + std::to_string(expected));
        }
    } else if (!m_awaitingProgress && percent != 100.0f) {
        Violation("SetProgress(" + std::to_string(percent) + ") with no line parsed");
    }
    m_awaitingProgress = false;
    file.lastProgress = percent;
}

void CCheckingHost::AddPoint(const WChar* name) {
    Text("AddPoint", name);
    ++Current().points;
    m_latest = Latest::Point;
}

void CCheckingHost::AddStation(const WChar* name) {
    Text("AddStation", name);
    ++Current().stations;
    m_latest = Latest::Station;
}

void CCheckingHost::AddObservation(const WChar* name) {
    Text("AddObservation", name);
    ++Current().observations;
    m_latest = Latest::Observation;
}

void CCheckingHost::SetCode(const WChar* code) {
    Text("SetCode", code);
    // A code may follow a point, a station or an observation, so only the state right after
    // BeginFile is wrong.
    if (m_latest == Latest::None) Violation("SetCode before any record");
}

void CCheckingHost::SetCoordinate(const char* call, double value) {
    Mix(call);
    Mix(value);
    // Counted even if the check below fails, so the total reflects calls made, not calls accepted.
    ++Current().values;
    if (m_latest != Latest::Point && m_latest != Latest::Station) {
        Violation(std::string(call) + " without a point or station");
    }
}

void CCheckingHost::SetStationValue(const char* call, double value) {
    Mix(call);
    Mix(value);
    ++Current().values;
    // An observation added after the station replaces it as the latest record, so station values
    // must come before it.
    if (m_latest != Latest::Station) Violation(std::string(call) + " without a station");
}

void CCheckingHost::SetObservationValue(const char* call, double value) {
    Mix(call);
    Mix(value);
    ++Current().values;
    // Likewise, a new point or station ends the time in which observation values are accepted.
    if (m_latest != Latest::Observation) Violation(std::string(call) + " without an observation");
}

}  // namespace checking
