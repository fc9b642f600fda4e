#include "tsimport/host/SettingsStore.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>
#include <system_error>

#include "platform/Utf8.h"
#include "tsimport/sys/Replacement.h"
#include "tsimport/sys/System.h"
#include "tsimport/sys/SystemText.h"
#include "tsimport/sys/TemporaryFile.h"

namespace tsimport {

namespace fs = std::filesystem;

namespace {

std::string Describe(const fs::path& path) { return sys::PathToUtf8(path); }

std::string_view Trim(std::string_view text) {
    const std::size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) return {};
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

// One line of an INI file as far as the store cares.
struct IniLine {
    enum class Kind { Other, Section, Entry } kind = Kind::Other;  // Other: blank or comment
    std::string_view name;                                         // of the section or the key
    std::size_t valueBegin = 0;  // the value, trimmed, as offsets into the line
    std::size_t valueEnd = 0;
    const char* error = nullptr;  // what makes the line no INI line
};

IniLine Classify(std::string_view line) {
    IniLine result;
    const std::string_view text = Trim(line);
    if (text.empty() || text.front() == ';' || text.front() == '#') return result;
    if (text.front() == '[') {
        if (text.back() != ']') {
            result.error = "unmatched '['";
            return result;
        }
        result.kind = IniLine::Kind::Section;
        result.name = Trim(text.substr(1, text.size() - 2));
        return result;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
        result.error = "'=' character not found in line";
        return result;
    }
    result.kind = IniLine::Kind::Entry;
    result.name = Trim(line.substr(0, equals));
    const std::string_view value = Trim(line.substr(equals + 1));
    result.valueBegin = value.empty() ? equals + 1 : static_cast<std::size_t>(value.data() - line.data());
    result.valueEnd = result.valueBegin + value.size();
    return result;
}

}  // namespace

void CIniSettings::Load(const fs::path& path) {
    std::error_code error;
    if (!fs::exists(path, error)) {
        m_lines.clear();
        return;
    }
    const sys::CFile file(sys::OpenFile(path, "r"));
    if (!file) {
        throw CError(ExitStatus::Usage,
                     "cannot read settings file " + Describe(path) + ": " + sys::LastErrorText());
    }
    std::string content;
    char buffer[4096];
    while (const std::size_t read = std::fread(buffer, 1, sizeof buffer, file.get()))
        content.append(buffer, read);
    if (std::ferror(file.get()))
        throw CError(ExitStatus::Usage, "cannot read settings file " + Describe(path));

    std::vector<std::string> lines;
    std::string_view rest = content;
    const bool byteOrderMark = rest.starts_with(platform::kUtf8ByteOrderMark);
    if (byteOrderMark) rest.remove_prefix(platform::kUtf8ByteOrderMark.size());
    // The first line end is taken for all, as editors do.
    const std::size_t firstEnd = rest.find('\n');
    const bool crLf = firstEnd != std::string_view::npos && firstEnd > 0 && rest[firstEnd - 1] == '\r';
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (const char* problem = Classify(line).error) {
            throw CError(ExitStatus::Usage, "settings file " + Describe(path) + ":" +
                                                std::to_string(lines.size() + 1) + ": " + problem);
        }
        lines.emplace_back(line);
    }
    m_lines = std::move(lines);
    m_byteOrderMark = byteOrderMark;
    m_crLf = crLf;
}

void CIniSettings::Save(const fs::path& path, std::chrono::milliseconds wait) const {
    fs::path target;
    try {
        target = sys::FinalTarget(path);
    } catch (const std::system_error&) {
        throw CError(ExitStatus::Usage, "cannot follow the link " + Describe(path) + " to the settings file");
    }
    std::error_code error;
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), error);
    // The file is read again under the lock and only our values change in it: what another run
    // saved in the meantime (its own section, a comment) is kept, and no two runs write at once.
    std::optional<sys::CFolderLock> lock;
    try {
        lock.emplace(target.parent_path(), wait);
    } catch (const std::system_error& e) {
        if (e.code() == std::errc::timed_out) {
            throw CError(ExitStatus::Usage,
                         "cannot save settings file " + Describe(target) + ": another tsimport held it for " +
                             std::to_string(std::chrono::duration_cast<std::chrono::seconds>(wait).count()) +
                             " s; try again once it is done");
        }
        throw CError(ExitStatus::Usage, "cannot lock the folder of settings file " + Describe(target) + ": " +
                                            e.code().message());
    }
    sys::RemoveStaleTemporaries(target);  // left by a save that was killed
    CIniSettings current(m_section);
    current.Load(target);
    for (const auto& [name, value] : m_written) {
        const auto read = m_read.find(name);
        const bool changed = read == m_read.end() || read->second != value;
        if (changed || !current.FindEntry(name)) current.SetEntry(name, std::to_string(value));
    }
    current.WriteFile(target);
}

void CIniSettings::WriteFile(const fs::path& target) const {
    std::string content(m_byteOrderMark ? platform::kUtf8ByteOrderMark : "");
    for (const std::string& line : m_lines) content += line + (m_crLf ? "\r\n" : "\n");
    sys::CReplacement file(target, "settings file " + Describe(target));
    errno = 0;
    if (std::fwrite(content.data(), 1, content.size(), file.Stream()) != content.size()) {
        file.Fail(sys::ErrorText(errno));
    }
    file.Commit();
}

std::optional<std::size_t> CIniSettings::FindEntry(std::string_view key) const {
    std::optional<std::size_t> found;
    std::string_view section;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const IniLine line = Classify(m_lines[i]);
        if (line.kind == IniLine::Kind::Section) section = line.name;
        if (line.kind == IniLine::Kind::Entry && section == m_section && line.name == key) found = i;
    }
    return found;
}

std::optional<std::size_t> CIniSettings::EndOfSection() const {
    std::optional<std::size_t> last;
    std::string_view section;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const IniLine line = Classify(m_lines[i]);
        if (line.kind == IniLine::Kind::Section) section = line.name;
        if (line.kind != IniLine::Kind::Other && section == m_section) last = i;
    }
    return last;
}

void CIniSettings::DefaultTo(std::string key, std::int32_t value) {
    m_defaults.emplace_back(std::move(key), value);
}

std::int32_t CIniSettings::ReadInt(const platform::WChar* key, std::int32_t defaultValue) {
    const std::string name = platform::ToUtf8(key);
    const std::int32_t value = ValueOf(name, defaultValue);
    m_read.try_emplace(name, value);
    return value;
}

std::int32_t CIniSettings::ValueOf(std::string_view key, std::int32_t defaultValue) const {
    const auto entry = FindEntry(key);
    if (!entry) {
        const auto ours = std::find_if(m_defaults.begin(), m_defaults.end(),
                                       [&key](const auto& given) { return given.first == key; });
        return ours != m_defaults.end() ? ours->second : defaultValue;
    }
    const IniLine line = Classify(m_lines[*entry]);
    const std::string_view text =
        std::string_view(m_lines[*entry]).substr(line.valueBegin, line.valueEnd - line.valueBegin);
    std::int32_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return defaultValue;
    return value;
}

void CIniSettings::WriteInt(const platform::WChar* key, std::int32_t value) {
    const std::string name = platform::ToUtf8(key);
    const auto written = std::find_if(m_written.begin(), m_written.end(),
                                      [&name](const auto& entry) { return entry.first == name; });
    if (written != m_written.end()) {
        written->second = value;
    } else {
        m_written.emplace_back(name, value);
    }
    SetEntry(name, std::to_string(value));
}

void CIniSettings::SetEntry(const std::string& name, const std::string& text) {
    if (const auto entry = FindEntry(name)) {
        std::string& line = m_lines[*entry];
        const IniLine parsed = Classify(line);
        line.replace(parsed.valueBegin, parsed.valueEnd - parsed.valueBegin, text);
        return;
    }
    if (const auto end = EndOfSection()) {
        m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(*end + 1), name + "=" + text);
        return;
    }
    if (!m_lines.empty() && !Trim(m_lines.back()).empty()) m_lines.emplace_back();
    m_lines.push_back("[" + m_section + "]");
    m_lines.push_back(name + "=" + text);
}

}  // namespace tsimport
