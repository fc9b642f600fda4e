#pragma once
// An output format of tsimport: a writer that is handed the survey as the import goes, and a row
// that names it. A format is one file in this folder that defines its writer and a function
// returning its row, plus one line in the table in Formats.cpp.
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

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

struct FormatRow {
    std::string_view name;         // the value of --format
    std::string_view description;  // one line for --help
    Need needs;
    SinkKind sink;
    std::unique_ptr<ISurveyWriter> (*create)(const WriterSetup& setup);
    bool layered = false;  // --layer picks one of its layers
};

}  // namespace tsimport
