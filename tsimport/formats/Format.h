#pragma once
// An output format of tsimport: a writer that is handed the survey as the import goes, and a row
// that names it. A format is one file in this folder that defines its writer and a function
// returning its row, plus one line in the table in Formats.cpp.
#include <filesystem>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string_view>

#include "tsimport/survey/Writer.h"
#include "tsimport/sys/Error.h"

namespace tsimport {

// How a format takes its output.
enum class SinkKind {
    Stream,  // bytes, to standard output or to a file
    Path,    // a file that the writer creates itself (through a library)
};

// Where a writer writes. With SinkKind::Stream, `stream` is set; tsimport checks it and commits
// the file. With SinkKind::Path, `path` is the file to create (a temporary name beside the
// destination, renamed over it when everything succeeded).
struct WriterSink {
    std::ostream* stream = nullptr;
    std::filesystem::path path;
};

struct WriterSetup {
    WriterSink sink;
    const WriterOptions& options;
};

struct FormatRow {
    std::string_view name;         // the value of --format
    std::string_view description;  // one line for --help
    Need needs;
    SinkKind sink;
    std::unique_ptr<ISurveyWriter> (*create)(const WriterSetup& setup);
};

}  // namespace tsimport
