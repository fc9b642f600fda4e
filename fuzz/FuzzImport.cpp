// The whole import, from the plug-in object down, on files of any bytes under any settings. The
// file is imported twice in one Import call: nothing of the first import may change the second.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzCommon.h"
#include "plugin/FileImportPlugin.h"
#include "sdk/Enumerator.h"
#include "sdk/RefPtr.h"

namespace {

class CSettingsReader : public Plugin::ISettingsReader {
  public:
    explicit CSettingsReader(const UnitSettings& settings) : m_settings(settings) {}
    std::int32_t ReadInt(const platform::WChar* key, std::int32_t defaultValue) override {
        for (const SettingDescriptor& setting : kUnitSettings) {
            if (std::char_traits<platform::WChar>::compare(
                    key, setting.key, std::char_traits<platform::WChar>::length(setting.key) + 1) == 0) {
                return m_settings.*setting.field;
            }
        }
        return defaultValue;
    }

  private:
    UnitSettings m_settings;
};

// One file in memory for the life of the process, rewritten for every input.
class CMemoryFile {
  public:
    CMemoryFile() : m_fd(memfd_create("fuzz_import", 0)) {
        if (m_fd < 0) std::abort();
        const std::string path = "/proc/self/fd/" + std::to_string(m_fd);
        m_path.assign(path.begin(), path.end());
    }
    void Write(const std::string& bytes) {
        if (ftruncate(m_fd, 0) != 0) std::abort();
        std::size_t written = 0;
        while (written < bytes.size()) {
            const ssize_t n =
                pwrite(m_fd, bytes.data() + written, bytes.size() - written, static_cast<off_t>(written));
            if (n <= 0) std::abort();
            written += static_cast<std::size_t>(n);
        }
    }
    const platform::WString& Path() const { return m_path; }

  private:
    int m_fd;
    platform::WString m_path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CMemoryFile file;
    FuzzedDataProvider input(data, size);
    // Drawn from the end of the input, so that a seed file keeps its text at the start.
    const UnitSettings settings = fuzz::ConsumeSettings(input);
    const checking::HostOptions options = fuzz::ConsumeHostOptions(input);
    const std::string bytes = input.ConsumeRemainingBytesAsString();
    file.Write(bytes);

    checking::CCheckingHost host(options);
    host.ExpectLines(checking::CountTextLines(bytes));
    {
        auto plugin = Plugin::CRefPtr<Plugin::IGroundBasedMIP>::Adopt(NewPluginObject());
        CSettingsReader reader(settings);
        plugin->LoadSettings(&reader);
        const std::vector<platform::WString> paths{file.Path(), file.Path()};
        Plugin::CNameEnumerator names(paths);
        plugin->Import(&names, &host);
        if (!plugin.Detach()->Release()) host.Violation("the plug-in object outlived its last reference");
    }
    std::vector<std::string> violations = host.Finish();
    if (host.files.size() != 2) {
        violations.push_back("BeginFile called " + std::to_string(host.files.size()) +
                             " times for two files");
    } else if (host.files[0].digest != host.files[1].digest) {
        violations.push_back("the second import of the same file differs from the first");
    }
    for (const checking::FileSummary& summary : host.files) {
        if (summary.lastProgress != 100.0f) violations.push_back("the import did not end at 100 percent");
    }
    if (!violations.empty()) fuzz::Finding(violations);
    return 0;
}
