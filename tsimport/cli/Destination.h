#pragma once
// What the command line asks of an output: which kind of output a format makes at the name given,
// and where the writers' warnings go.
#include <filesystem>
#include <string>
#include <vector>

#include "tsimport/formats/Format.h"
#include "tsimport/sys/Output.h"

namespace tsimport {

// The kind of output `format` makes at `destination` ("" or "-" for standard output). A format of
// layer files writes a folder, or with --layer (`oneLayer`) that layer to one file. Throws
// CError (usage) for a folder format given a file name of its own extension without --layer,
// showing the folder form.
OutputKind OutputKindFor(const FormatRow& format, bool oneLayer, const std::string& destination);

// Every file of the user's that an output of `format` of `kind` at `destination` may replace or
// remove: the file, its sidecars, or in a folder each layer's file with its sidecars.
std::vector<std::filesystem::path> FilesReplaced(const FormatRow& format, OutputKind kind,
                                                 const std::string& destination);

// Refuses (CError, usage) an output that would replace or remove one of `inputs`, compared by
// identity (a link or another name of the same file is the same file), before anything is written.
void CheckOutputSparesInputs(const FormatRow& format, OutputKind kind, const std::string& destination,
                             const std::vector<std::string>& inputs);

// Warnings of the writers, on standard error, shown as a terminal can take them.
WarningSink StandardErrorWarnings();

}  // namespace tsimport
