#pragma once
// What tsimport tells of a file once the module has read it, from the file's own bytes: what the
// module reads on without a word (lines that are no record, units that the settings fix against
// the file's header, text saved as UTF-8) and the bytes that make it read less than the file holds
// (a Ctrl-Z before the end, a NUL in a line, line ends of a CR alone).
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "tsimport/host/UnitCheck.h"
#include "tsimport/survey/Survey.h"
#include "tsimport/sys/TextLines.h"

namespace tsimport {

struct ScanOptions {
    bool checkEncoding = true;  // false when the user has said what the files are in
    UnitSettingValues settings{};
    // When the scan reads a copy: how the user's file was read, where a Ctrl-Z ended its text.
    std::optional<sys::LinesRead> copiedFrom;
};

struct FileScan {
    std::vector<FileWarning> warnings;  // in the order they are reported
    std::vector<UnitDisagreement> units;
    std::optional<UnitInForce> pluginPressure;  // psi or millibars, which the host cannot tell itself
};

// Scans `source`; `gave` holds the lines that made a call or an error, which are records whatever
// their key. Throws std::runtime_error, with the system's reason, when the file cannot be read.
FileScan ScanFile(const std::filesystem::path& source, const std::vector<bool>& gave,
                  const ScanOptions& options);

}  // namespace tsimport
