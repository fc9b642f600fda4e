#pragma once
// The host's settings store: an INI file with one section per plug-in, read and written as a
// whole. Saving writes a temporary file and renames it over the old one, so a crash leaves
// either the old file or the new one, never half of one.
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <boost/property_tree/ptree.hpp>

#include "sdk/HostInterfaces.h"

namespace tsimport {

class CSettingsError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class CIniSettings final : public Plugin::ISettingsReader, public Plugin::ISettingsWriter {
  public:
    // The plug-in's values live in `section`; other sections are kept as they are.
    explicit CIniSettings(std::string section) : m_section(std::move(section)) {}

    // Reads `path`; a file that does not exist is an empty store. Throws CSettingsError when
    // the file cannot be read or is no INI file.
    void Load(const std::filesystem::path& path);
    // Writes the whole store to `path`, creating its folder. Throws CSettingsError on failure.
    void Save(const std::filesystem::path& path) const;

    // A value that is missing, or is no 32-bit integer, reads as `defaultValue`.
    std::int32_t ReadInt(const platform::WChar* key, std::int32_t defaultValue) override;
    void WriteInt(const platform::WChar* key, std::int32_t value) override;

  private:
    boost::property_tree::ptree m_tree;
    std::string m_section;
};

}  // namespace tsimport
