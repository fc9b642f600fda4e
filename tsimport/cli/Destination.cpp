/*
 * Works out what an output will be and which files on disk it would take the place of, before any
 * is opened. The kind that OutputKindFor returns is passed on to CheckOutputSparesInputs, which
 * has FilesReplaced expand it into paths and compares each with each input. A conflict is thrown
 * as a usage error, so these checks must run before the output is created.
 */
#include "tsimport/cli/Destination.h"

#include <cstdio>

#include "tsimport/survey/Layers.h"
#include "tsimport/survey/SafeText.h"
#include "tsimport/sys/Console.h"
#include "tsimport/sys/System.h"

namespace tsimport {

OutputKind OutputKindFor(const FormatRow& format, bool oneLayer, const std::string& destination) {
    const std::string name(format.name);
    // Stream and path formats settle the kind by themselves; the layer choice and the destination
    // matter only to the remaining formats.
    if (format.sink == SinkKind::Stream) return OutputKind::Stream;
    if (format.sink == SinkKind::Path) return OutputKind::File;
    if (oneLayer) return OutputKind::File;
    // "site.shp" would be taken as the name of a folder of layers, which no reader opens as one.
    const std::string extension = "." + name;
    // The strict comparison leaves at least one character for the folder suggested in the message:
    // "site.shp" gives "site".
    if (destination.size() > extension.size() && destination.ends_with(extension)) {
        const std::string folder = destination.substr(0, destination.size() - extension.size());
        throw CError(ExitStatus::Usage, "--format " + name + " writes a folder of layer files (points" +
                                            extension + ", stations" + extension +
                                            ", ...): give the folder, -o " + folder +
                                            ", or one layer with --layer points -o " + destination);
    }
    return OutputKind::Folder;
}

std::vector<std::filesystem::path> FilesReplaced(const FormatRow& format, OutputKind kind,
                                                 const std::string& destination) {
    // Standard output replaces no file, so the empty list lets the check against the inputs pass.
    if (destination.empty() || destination == "-") return {};
    const std::filesystem::path path = sys::PathFromUtf8(destination);
    std::vector<std::filesystem::path> files;
    const auto addSet = [&](const std::filesystem::path& file) {
        files.push_back(file);
        for (const std::string_view sidecar : format.sidecars) {
            // Works on a copy, so each sidecar is derived from the main file: with a sidecar
            // ".dbf", "site.shp" adds "site.dbf".
            files.push_back(std::filesystem::path(file).replace_extension(std::string(sidecar)));
        }
    };
    if (kind != OutputKind::Folder) {
        addSet(path);
        return files;
    }
    // Every layer of the table, not only those this format writes today: a file of the folder
    // that a later version writes is no safer to take an input's place.
    for (const LayerRow& layer : Layers()) {
        addSet(path / sys::PathFromUtf8(std::string(layer.name) + "." + std::string(format.name)));
    }
    return files;
}

void CheckOutputSparesInputs(const FormatRow& format, OutputKind kind, const std::string& destination,
                             const std::vector<std::string>& inputs) {
    for (const std::filesystem::path& replaced : FilesReplaced(format, kind, destination)) {
        for (const std::string& input : inputs) {
            std::error_code error;
            // The overload with an error code returns false when the comparison fails, as for an
            // output that does not exist yet, instead of throwing. An input of "-" is standard
            // input and has no path to compare.
            if (input == "-" || !std::filesystem::equivalent(replaced, sys::PathFromUtf8(input), error))
                continue;
            const std::string name = sys::PathToUtf8(replaced);
            // Names both paths only when they are spelled differently, as when the output is a
            // link to the input.
            const std::string which = name == input ? input : name + ", which is " + input;
            throw CError(ExitStatus::Usage,
                         "-o " + destination + " would replace " + which + ", one of the files to import");
        }
    }
}

WarningSink StandardErrorWarnings() {
    // Captures nothing, so the returned function may outlive this call.
    return [](const std::string& message) {
        sys::Write(stderr, "tsimport: warning: " + ForTerminal(message) + "\n");
    };
}

}  // namespace tsimport
