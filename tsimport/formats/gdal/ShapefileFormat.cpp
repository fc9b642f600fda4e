// --format shp: a Shapefile per layer through GDAL, in the folder -o names, with a .cpg that says
// the text is UTF-8. GDAL's writer goes on past some failed writes without a word, so it writes
// through checked files (CheckedFiles.h), which see each one.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tsimport/formats/GdalFormats.h"
#include "tsimport/formats/gdal/Gdal.h"
#include "tsimport/sys/System.h"
#include "tsimport/sys/SystemText.h"

namespace tsimport {

namespace {

// GDAL writes a .dbf's end-of-file mark after every record and steps back over it for the next
// one, which costs a seek, a read and a write per feature; written once at the end instead, the
// files are the same bytes.
void MarkTheEndOfEachTable(const std::vector<std::string>& files) {
    for (const std::string& file : files) {
        const std::filesystem::path table = sys::PathFromUtf8(file);
        std::string extension = table.extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (extension != ".dbf") continue;
        const int error =
            sys::WriteFile(table, "ab", [](std::FILE* out) { return std::fputc('\x1A', out) != EOF; });
        // Named as in the output the user named, not by the temporary folder it is made in.
        if (error != 0)
            throw CWriteFailure("cannot write " + sys::PathToUtf8(table.filename()) + ": " +
                                sys::ErrorText(error));
    }
}

// GDAL writes the .prj in ESRI's WKT, which has no place for a datum shift (TOWGS84): a reader
// would put the survey as far off as the shift is. A system that has one gets GDAL's WKT 1 instead,
// which keeps it and which GDAL, and the programs that read through it, read.
void KeepDatumShift(const std::vector<std::string>& files, const OGRSpatialReference& srs) {
    double shift[7] = {};
    if (srs.GetTOWGS84(shift, 7) != OGRERR_NONE) return;
    char* wkt = nullptr;
    const char* const options[] = {"FORMAT=WKT1_GDAL", nullptr};
    if (srs.exportToWkt(&wkt, options) != OGRERR_NONE || wkt == nullptr) {
        CPLFree(wkt);
        throw CWriteFailure("cannot write the coordinate system with its datum shift");
    }
    const std::string text = wkt;
    CPLFree(wkt);
    for (const std::string& file : files) {
        std::filesystem::path prj = sys::PathFromUtf8(file);
        if (prj.extension() != ".shp") continue;
        prj.replace_extension(".prj");
        std::FILE* out = sys::OpenFile(prj, "wb");
        if (out == nullptr)
            throw CWriteFailure("cannot write " + sys::PathToUtf8(prj.filename()) + ": " +
                                sys::ErrorText(errno));
        const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
        if (std::fclose(out) != 0 || !written) {
            throw CWriteFailure("cannot write " + sys::PathToUtf8(prj.filename()) + ": " +
                                sys::ErrorText(errno));
        }
    }
}

// Names and codes may be Cyrillic: the .cpg file tells readers they are UTF-8.
const gdal::LayeredFormat kFormat{
    .driver = "ESRI Shapefile",
    .layers = {gdal::Layer::Points, gdal::Layer::Stations, gdal::Layer::Observations},
    .layerOptions = {"ENCODING=UTF-8", "DBF_EOF_CHAR=NO"},
    .textLimit = 254,
    .flatApart = true,
    .staged = {gdal::Layer::Observations},
    .stageFeaturesOnly = true,
    .checkedFiles = true,
    .afterClose = MarkTheEndOfEachTable,
    .afterCloseInSystem = KeepDatumShift};

std::unique_ptr<ISurveyWriter> Create(const WriterSetup& setup) { return gdal::LayersWriter(kFormat, setup); }

}  // namespace

FormatRow ShapefileFormat() { return GdalFormatRow("shp", Create); }

}  // namespace tsimport
