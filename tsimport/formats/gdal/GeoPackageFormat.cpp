// --format gpkg: a GeoPackage through GDAL, every layer in one file, committed in large
// transactions.
#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "tsimport/formats/GdalFormats.h"
#include "tsimport/formats/gdal/Gdal.h"
#include "tsimport/sys/System.h"

namespace tsimport {

namespace {

// SQLite may lose a failed write of its journal without a word to GDAL, and the file then lacks
// what makes it a GeoPackage: its application id at byte 68 and its version at byte 60, both
// written when the file is made. A file without them is not the output, whatever its layers hold.
// The database is the first of the dataset's files.
void CheckMarks(const std::vector<std::string>& files) {
    for (const std::string& file : std::span(files).first(std::min<std::size_t>(files.size(), 1))) {
        std::array<unsigned char, 72> header{};
        const sys::CFile in(sys::OpenFile(sys::PathFromUtf8(file), "rb"));
        const bool read = in && std::fread(header.data(), 1, header.size(), in.get()) == header.size();
        const bool marked = read && header[68] == 'G' && header[69] == 'P' && header[70] == 'K' &&
                            header[71] == 'G' && (header[60] | header[61] | header[62] | header[63]) != 0;
        if (!marked) throw CWriteFailure("the output was not written whole: " + file + " is no GeoPackage");
    }
}

const gdal::LayeredFormat kFormat{
    .driver = "GPKG",
    .layers = {gdal::Layer::Points, gdal::Layer::Stations, gdal::Layer::Observations, gdal::Layer::Errors,
               gdal::Layer::Traverses, gdal::Layer::Orientations, gdal::Layer::Residuals,
               gdal::Layer::Ellipses},
    .featuresPerTransaction = 100000,
    // The file is made under a name of its own and put in place only once whole (sys/Output.h), so
    // SQLite's journal and its waits for the disk would guard nothing; a failed write is reported.
    // The spatial indexes, built when the layers are done, read their pages again and again: held
    // in SQLite's cache, not read back from the file (measured: 41 s to 25 s on a million lines).
    .settings = {{"OGR_SQLITE_JOURNAL", "OFF"},
                 {"OGR_SQLITE_SYNCHRONOUS", "OFF"},
                 {"OGR_SQLITE_CACHE", "40"}},
    .optionalZ = true,
    .staged = {gdal::Layer::Observations},
    .stageFeaturesOnly = true,
    .afterClose = CheckMarks};

std::unique_ptr<ISurveyWriter> Create(const WriterSetup& setup) { return gdal::LayersWriter(kFormat, setup); }

}  // namespace

FormatRow GeoPackageFormat() { return GdalFormatRow("gpkg", Create); }

}  // namespace tsimport
