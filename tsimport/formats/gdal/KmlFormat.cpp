// --format kml: points and stations on the globe through GDAL's KML driver, transformed into
// WGS 84 from --crs, and the file read back to see that every placemark is in it and that it ends.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tsimport/formats/GdalFormats.h"
#include "tsimport/formats/gdal/CoordinateSystems.h"
#include "tsimport/formats/gdal/Gdal.h"
#include "tsimport/sys/System.h"
#include "tsimport/sys/SystemText.h"

namespace tsimport {

namespace {

// Each folder's placemarks in a KML file, found by their tags a block at a time: GDAL's readers hold
// the whole document, about ten times the file, in memory, and parsing it all as XML cost a fifth of
// the writing. The tags are the driver's own, and every text it writes between them is escaped, so
// these strings appear only as the tags. A file that does not end the document was cut.
constexpr std::string_view kFolder = "<Folder><name>";
constexpr std::string_view kFolderNameEnd = "</name>";
constexpr std::string_view kPlacemark = "<Placemark>";
constexpr std::string_view kDocumentEnd = "</Document></kml>";
// Kept from one block for the next: the most of a tag a block can end in.
constexpr std::size_t kCarry = std::max(kFolder.size(), kPlacemark.size()) - 1;
// A layer's name is ours and short; a longer one means the file is not what was written.
constexpr std::size_t kLongestName = 1024;

}  // namespace

std::map<std::string, GIntBig> gdal::CountKmlPlacemarks(const std::filesystem::path& path) {
    errno = 0;
    const sys::CFile in(sys::OpenFile(path, "rb"));
    if (!in) throw CWriteFailure("the output cannot be read back: " + sys::ErrorText(errno));
    const std::boyer_moore_horspool_searcher folderTag(kFolder.begin(), kFolder.end());
    const std::boyer_moore_horspool_searcher placemarkTag(kPlacemark.begin(), kPlacemark.end());
    const auto cut = [](const char* how) {
        throw CWriteFailure(std::string("the output was not written whole: ") + how + " (is the disk full?)");
    };
    std::map<std::string, GIntBig> counts;
    GIntBig* folder = nullptr;  // placemarks outside any folder are no layer's
    std::string buffer;         // what was carried over, then the block
    constexpr std::size_t kBlock = std::size_t{1} << 20;
    bool last = false;
    while (!last) {
        const std::size_t carried = buffer.size();
        buffer.resize(carried + kBlock);
        errno = 0;
        const std::size_t got = std::fread(buffer.data() + carried, 1, kBlock, in.get());
        if (std::ferror(in.get()))
            throw CWriteFailure("the output cannot be read back: " + sys::ErrorText(errno));
        buffer.resize(carried + got);
        last = got < kBlock;
        // A tag counts where it begins: one that begins in the last kCarry bytes is left for the next
        // block, which begins with them (the last block has no next).
        const char* const begin = buffer.data();
        const char* const end = begin + buffer.size();
        const char* const limit = last ? end : end - std::min(kCarry, buffer.size());
        const char* at = begin;
        const char* kept = limit;  // where the carried bytes begin
        while (at < limit) {
            const char* const nextFolder = std::search(at, end, folderTag);
            const char* const stop = std::min(nextFolder, limit);
            for (const char* tag = std::search(at, end, placemarkTag); tag < stop;
                 tag = std::search(tag + kPlacemark.size(), end, placemarkTag)) {
                if (folder != nullptr) ++*folder;
            }
            if (nextFolder >= limit) break;
            const char* const name = nextFolder + kFolder.size();
            const char* const nameEnd = std::search(name, end, kFolderNameEnd.begin(), kFolderNameEnd.end());
            if (nameEnd == end) {
                if (last || static_cast<std::size_t>(end - name) > kLongestName) cut("a folder has no name");
                kept = nextFolder;  // the folder again, with its name whole, in the next block
                break;
            }
            folder = &counts[std::string(name, nameEnd)];
            at = nameEnd + kFolderNameEnd.size();
        }
        if (last) {
            // The end of the document, and nothing after it but the line's end.
            std::string_view tail(begin, buffer.size());
            while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r')) tail.remove_suffix(1);
            if (!tail.ends_with(kDocumentEnd)) cut("the document does not end");
            break;
        }
        buffer.erase(0, static_cast<std::size_t>(kept - begin));
    }
    return counts;
}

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
                                                .checkedFiles = true,
                                                .countWritten = gdal::CountKmlPlacemarks};
        const CoordinateSystem wgs84 = ParseCoordinateSystem("EPSG:4326");
        return TransformingWriter(std::make_unique<gdal::CLayersWriter>(
                                      format, setup.sink.path, gdal::SpatialReference(wgs84.definition),
                                      setup.warn, setup.options.layer),
                                  *setup.options.crs, wgs84, setup.warn);
    });
}

}  // namespace tsimport
