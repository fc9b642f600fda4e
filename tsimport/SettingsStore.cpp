/*
 * Keeps integer settings in a property tree that is loaded from and saved to an INI file as a
 * whole. ReadInt and WriteInt work on the tree in memory alone, so a change reaches the disk only
 * with the next Save. Load replaces the tree, dropping changes not yet saved.
 */
#include "tsimport/SettingsStore.h"

#include <charconv>
#include <cstdio>
#include <memory>
#include <sstream>

#include <boost/property_tree/ini_parser.hpp>

#include "platform/Utf8.h"
#include "tsimport/System.h"

namespace tsimport {

namespace fs = std::filesystem;
using boost::property_tree::ptree;

namespace {

// unique_ptr does not call its deleter for null, so a failed open never reaches fclose.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

std::string Describe(const fs::path& path) { return sys::PathToUtf8(path); }

}  // namespace

void CIniSettings::Load(const fs::path& path) {
    std::error_code error;
    if (!fs::exists(path, error)) {
        m_tree.clear();
        return;
    }
    FilePtr file(sys::OpenFile(path, "r"));
    if (!file) throw CSettingsError("cannot read settings file " + Describe(path));
    std::string content;
    char buffer[4096];
    // fread returns 0 both at the end and on an error; the ferror check below tells them apart.
    while (const std::size_t read = std::fread(buffer, 1, sizeof buffer, file.get()))
        content.append(buffer, read);
    if (std::ferror(file.get())) throw CSettingsError("cannot read settings file " + Describe(path));

    std::istringstream stream(content);
    // Parsed into a local tree first, so a malformed file leaves the settings in memory as they
    // were.
    ptree tree;
    try {
        boost::property_tree::ini_parser::read_ini(stream, tree);
    } catch (const boost::property_tree::ini_parser_error& e) {
        throw CSettingsError("settings file " + Describe(path) + ":" + std::to_string(e.line()) + ": " +
                             e.message());
    }
    m_tree = std::move(tree);
}

void CIniSettings::Save(const fs::path& path) const {
    std::ostringstream stream;
    boost::property_tree::ini_parser::write_ini(stream, m_tree);
    const std::string content = stream.str();

    std::error_code error;
    // The error is not looked at here: if the folder is still missing, opening the temporary file
    // fails and reports it.
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), error);
    fs::path temporary = path;
    // The same folder keeps the later rename within one file system, and the process id keeps two
    // running programs off each other's temporary file.
    temporary += ".tmp" + std::to_string(sys::ProcessId());
    {
        // The block closes the file before ReplaceFile, since Windows does not move a file that is
        // open this way. The data is flushed to disk first, so the final name does not come to
        // stand for unwritten content.
        FilePtr file(sys::OpenFile(temporary, "w"));
        if (!file) throw CSettingsError("cannot write settings file " + Describe(temporary));
        const bool written = std::fwrite(content.data(), 1, content.size(), file.get()) == content.size() &&
                             sys::FlushToDisk(file.get());
        if (!written) {
            // Close before removing, for the same reason.
            file.reset();
            fs::remove(temporary, error);
            throw CSettingsError("cannot write settings file " + Describe(temporary));
        }
    }
    if (!sys::ReplaceFile(temporary, path)) {
        fs::remove(temporary, error);
        throw CSettingsError("cannot replace settings file " + Describe(path));
    }
}

std::int32_t CIniSettings::ReadInt(const platform::WChar* key, std::int32_t defaultValue) {
    const auto section = m_tree.find(m_section);
    if (section == m_tree.not_found()) return defaultValue;
    // find takes the name literally, whereas a ptree path would split it at dots.
    const auto entry = section->second.find(platform::ToUtf8(key));
    if (entry == section->second.not_found()) return defaultValue;
    const std::string& text = entry->second.data();
    std::int32_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // Trailing characters count as no number: "12x" gives the default, not 12.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return defaultValue;
    return value;
}

void CIniSettings::WriteInt(const platform::WChar* key, std::int32_t value) {
    if (m_tree.find(m_section) == m_tree.not_found()) m_tree.push_back({m_section, ptree()});
    ptree& values = m_tree.find(m_section)->second;
    const std::string name = platform::ToUtf8(key);
    const auto entry = values.find(name);
    if (entry != values.not_found()) {
        // Overwriting in place keeps the entry's position in the file.
        entry->second.put_value(std::to_string(value));
    } else {
        values.push_back({name, ptree(std::to_string(value))});
    }
}

}  // namespace tsimport
