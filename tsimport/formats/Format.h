#pragma once
// An output format of tsimport: a writer that is handed the survey as the import goes, and a row
// that names it. A format is one file in this folder that defines its writer and a function
// returning its row, plus one line in the table in Formats.cpp; an option of its own is declared in
// its row.
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tsimport/survey/Writer.h"
#include "tsimport/sys/Error.h"

namespace tsimport {

// How a format takes its output.
enum class SinkKind {
    Stream,  // bytes, to standard output or to a file
    Path,    // a file that the writer creates itself (through a library)
    Folder,  // a folder of layer files that the writer creates itself; with --layer, one layer's file
};

// Where a writer writes. With SinkKind::Stream, `stream` is set; tsimport checks it and commits
// the file. With SinkKind::Path, `path` is the file to create (a temporary name beside the
// destination, renamed over it when everything succeeded).
struct WriterSink {
    std::ostream* stream = nullptr;
    std::filesystem::path path;
};

// Tells the user of something a writer had to change to fit its format (a text cut to a limit).
using WarningSink = std::function<void(const std::string& message)>;

struct WriterSetup {
    WriterSink sink;
    const WriterOptions& options;
    WarningSink warn = {};  // none: the writer says nothing
};

// The output itself could not be written (status 2); the command line names the output.
class CWriteFailure : public CError {
  public:
    explicit CWriteFailure(const std::string& message) : CError(ExitStatus::Usage, message) {}
};

// An option of the command line that only some formats take. A format declares each one it takes
// in its row, as a GDAL driver declares its creation options: the command line offers every option
// that a format declares, refuses it with a format that does not, and hands its value to the
// writer (WriterOptions::values).
struct FormatOption {
    std::string_view name;                            // without its dashes: "layer" is --layer
    std::string_view help;                            // for --help, which adds the formats that take it
    std::string_view takenBy;                         // who takes it, in the message that refuses it
    std::vector<std::string> (*choices)() = nullptr;  // the values it takes; null: any
};

// --layer: one of the format's layers alone (WriterOptions::layer).
extern const FormatOption kLayerOption;
inline const FormatOption* const kLayeredOptions[] = {&kLayerOption};

struct FormatRow {
    std::string_view name;         // the value of --format
    std::string_view description;  // one line for --help
    Need needs;
    SinkKind sink;
    std::unique_ptr<ISurveyWriter> (*create)(const WriterSetup& setup);
    std::span<const FormatOption* const> options = {};  // the options it takes beyond every format's
    // Drawn on a plane: --to-crs into degrees would distort it and its scale, and is not applied.
    bool onPlane = false;
    // A drawing in the output system's linear unit (DXF): a geographic system is refused, since its
    // degrees would make it neither to scale nor legible.
    bool noDegrees = false;
    // The files beside each file it writes that belong to it (extensions, as ".dbf"), whether this
    // run writes them or not: one the new set lacks goes when it is put in place.
    std::span<const std::string_view> sidecars = {};
};

}  // namespace tsimport
