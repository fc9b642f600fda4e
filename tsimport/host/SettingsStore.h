#pragma once
// The host's settings store: an INI file with one section per plug-in. The file is the user's as
// much as ours, so it is kept line for line (comments, blank lines, other sections, a byte-order
// mark, CR LF line ends) and only the lines of the values written change. Saving replaces the file
// as sys/Replacement.h does (whole or not at all, through its links, keeping its permissions) and
// locks the file's folder for the read-modify-write.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sdk/HostInterfaces.h"
#include "tsimport/sys/Error.h"

namespace tsimport {

class CIniSettings final : public Plugin::ISettingsReader, public Plugin::ISettingsWriter {
  public:
    // The plug-in's values live in `section`; everything else is kept as it is.
    explicit CIniSettings(std::string section) : m_section(std::move(section)) {}

    // Reads `path`; a file that does not exist is an empty store. Throws CError when
    // the file cannot be read or is no INI file.
    void Load(const std::filesystem::path& path);
    // Writes the values given to WriteInt into the file at `path` as it is now, creating its folder:
    // those that differ from what ReadInt gave (the run changed them), and those the file lacks;
    // everything else in the file stays as it is there, so that runs saving at once each keep
    // what the others changed. They wait for each other, at most `wait`, so each save lands whole,
    // in some order. Throws CError on failure, also when the wait ran out.
    void Save(const std::filesystem::path& path,
              std::chrono::milliseconds wait = std::chrono::seconds(10)) const;

    // What a key that the file does not hold reads as, instead of the default its reader asks
    // for: the host's choice for a value never saved.
    void DefaultTo(std::string key, std::int32_t value);

    // A value that is missing reads as the DefaultTo value for its key, else as `defaultValue`, as
    // does one that is no 32-bit integer.
    std::int32_t ReadInt(const platform::WChar* key, std::int32_t defaultValue) override;
    void WriteInt(const platform::WChar* key, std::int32_t value) override;

  private:
    // The line of `key` in our section (the last, should there be several), if any.
    std::optional<std::size_t> FindEntry(std::string_view key) const;
    std::int32_t ValueOf(std::string_view key, std::int32_t defaultValue) const;
    // Where a new entry of our section goes, if the section exists.
    std::optional<std::size_t> EndOfSection() const;
    void SetEntry(const std::string& name, const std::string& text);
    // Writes the lines to `target` under a new name beside it, then renames that over it.
    void WriteFile(const std::filesystem::path& target) const;

    std::vector<std::string> m_lines;                              // without their line ends
    std::vector<std::pair<std::string, std::int32_t>> m_written;   // by WriteInt, in order
    std::vector<std::pair<std::string, std::int32_t>> m_defaults;  // by DefaultTo
    std::map<std::string, std::int32_t, std::less<>> m_read;       // what ReadInt first gave
    bool m_byteOrderMark = false;
    bool m_crLf = false;
    std::string m_section;
};

}  // namespace tsimport
