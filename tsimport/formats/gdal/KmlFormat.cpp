#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "tsimport/formats/GdalFormats.h"
#include "tsimport/formats/gdal/CoordinateSystems.h"
#include "tsimport/formats/gdal/Gdal.h"
#include "tsimport/sys/System.h"

namespace tsimport {

namespace {

// Each folder's placemarks in a KML file as GDAL's driver writes it (a folder's name on its opening
// line, a placemark's opening tag on a line of its own), read a line at a time: GDAL's readers hold
// the whole document, about ten times the file, in memory. Names and other values are escaped, so
// no tag can come from them. A file that does not end the document is cut.
std::map<std::string, GIntBig> CountPlacemarks(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw CWriteFailure("the output cannot be read back: " + std::string(std::strerror(errno)));
    constexpr std::string_view kFolder = "<Folder><name>";
    std::map<std::string, GIntBig> counts;
    GIntBig* folder = nullptr;
    std::string line;
    bool ended = false;
    while (std::getline(in, line)) {
        const std::string_view text(line);
        const std::size_t start = text.find_first_not_of(" \t");
        if (start == std::string_view::npos) continue;
        const std::string_view tag = text.substr(start);
        ended = tag.starts_with("</Document></kml>");
        if (tag.starts_with("<Placemark")) {
            if (folder != nullptr) ++*folder;
        } else if (tag.starts_with(kFolder)) {
            const std::string_view name =
                tag.substr(kFolder.size(), tag.find('<', kFolder.size()) - kFolder.size());
            folder = &counts[std::string(name)];
        }
    }
    if (in.bad()) throw CWriteFailure("the output cannot be read back: " + std::string(std::strerror(errno)));
    if (!ended)
        throw CWriteFailure("the output was not written whole: the document has no end (is the disk full?)");
    return counts;
}

}  // namespace

FormatRow KmlFormat() {
    return GdalFormatRow("kml", [](const WriterSetup& setup) -> std::unique_ptr<ISurveyWriter> {
        if (!setup.options.crs) {
            throw CError(
                ExitStatus::Usage,
                "kml needs the coordinate system of the survey to place it on the globe: give it with "
                "--crs");
        }
        static const gdal::LayeredFormat format{.driver = "KML",
                                                .layers = {gdal::Layer::Points, gdal::Layer::Stations,
                                                           gdal::Layer::Observations, gdal::Layer::Traverses},
                                                .stationsLast = true,
                                                .xmlText = true,
                                                .staged = {gdal::Layer::Observations, gdal::Layer::Traverses},
                                                .countWritten = CountPlacemarks};
        const CoordinateSystem wgs84 = ParseCoordinateSystem("EPSG:4326");
        return TransformingWriter(std::make_unique<gdal::CLayersWriter>(
                                      format, setup.sink.path, gdal::SpatialReference(wgs84.definition),
                                      setup.warn, setup.options.layer),
                                  *setup.options.crs, wgs84, setup.warn);
    });
}

}  // namespace tsimport
