/*
 * Decides whether output goes to a stream, a file or a folder, and supplies the sink that prints
 * writers' warnings.
 */
#include "tsimport/cli/Destination.h"

#include <cstdio>

#include "tsimport/survey/SafeText.h"
#include "tsimport/sys/Console.h"

namespace tsimport {

OutputKind OutputKindFor(const FormatRow& format, bool oneLayer, const std::string& destination) {
    const std::string name(format.name);
    if (format.sink == SinkKind::Stream) return OutputKind::Stream;
    if (format.sink == SinkKind::Path) return OutputKind::File;
    if (oneLayer) return OutputKind::File;
    // "site.shp" would be taken as the name of a folder of layers, which no reader opens as one.
    const std::string extension = "." + name;
    // The strict size comparison leaves a non-empty folder name for the message: "site.shp"
    // suggests -o site. ImportCommand calls this before it creates its COutput, so the refusal
    // comes ahead of any output.
    if (destination.size() > extension.size() && destination.ends_with(extension)) {
        const std::string folder = destination.substr(0, destination.size() - extension.size());
        throw CError(ExitStatus::Usage, "--format " + name + " writes a folder of layer files (points" +
                                            extension + ", stations" + extension +
                                            ", ...): give the folder, -o " + folder +
                                            ", or one layer with --layer points -o " + destination);
    }
    return OutputKind::Folder;
}

// These warnings bypass CConsoleReporter, so they do not set its AnyWarning and do not count for
// --strict.
WarningSink StandardErrorWarnings() {
    return [](const std::string& message) {
        sys::Write(stderr, "tsimport: warning: " + ForTerminal(message) + "\n");
    };
}

}  // namespace tsimport
