#pragma once
// What the command line asks of an output: which kind of output a format makes at the name given,
// and where the writers' warnings go.
#include <string>

#include "tsimport/formats/Format.h"
#include "tsimport/sys/Output.h"

namespace tsimport {

// The kind of output `format` makes at `destination` ("" or "-" for standard output). A format of
// layer files writes a folder, or with --layer (`oneLayer`) that layer to one file. Throws
// CError (usage) for a folder format given a file name of its own extension without --layer,
// showing the folder form.
OutputKind OutputKindFor(const FormatRow& format, bool oneLayer, const std::string& destination);

// Warnings of the writers, on standard error, shown as a terminal can take them.
WarningSink StandardErrorWarnings();

}  // namespace tsimport
