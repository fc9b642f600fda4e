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
        std::FILE* out = sys::OpenFile(table, "ab");
        if (out == nullptr) throw CWriteFailure("cannot write " + file + ": " + std::strerror(errno));
        errno = 0;
        const bool written = std::fputc('\x1A', out) != EOF && std::fflush(out) == 0;
        const int error = errno != 0 ? errno : EIO;
        if (std::fclose(out) != 0 || !written) {
            throw CWriteFailure("cannot write " + file + ": " + std::strerror(error));
        }
    }
}

// Names and codes may be Cyrillic: the .cpg file tells readers they are UTF-8.
const gdal::LayeredFormat kFormat{
    .driver = "ESRI Shapefile",
    .layers = {gdal::Layer::Points, gdal::Layer::Stations, gdal::Layer::Observations},
    .layerOptions = {"ENCODING=UTF-8", "DBF_EOF_CHAR=NO"},
    .textLimit = 254,
    .stagedInMemory = true,
    .afterClose = MarkTheEndOfEachTable};

std::unique_ptr<ISurveyWriter> Create(const WriterSetup& setup) { return gdal::LayersWriter(kFormat, setup); }

}  // namespace

FormatRow ShapefileFormat() { return GdalFormatRow("shp", Create); }

}  // namespace tsimport
