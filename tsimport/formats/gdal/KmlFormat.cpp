// --format kml: points and stations on the globe through GDAL's KML driver, transformed into
// WGS 84 from --crs, and the file read back as XML to see that every placemark is in it.
#include <expat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "tsimport/formats/GdalFormats.h"
#include "tsimport/formats/gdal/CoordinateSystems.h"
#include "tsimport/formats/gdal/Gdal.h"
#include "tsimport/sys/System.h"
#include "tsimport/sys/SystemText.h"

namespace tsimport {

namespace {

// Each folder's placemarks in a KML file, read as XML a block at a time: GDAL's readers hold the
// whole document, about ten times the file, in memory. A file that does not end the document, or is
// not XML, was cut.
class CPlacemarkCounter {
  public:
    CPlacemarkCounter() : m_parser(XML_ParserCreate(nullptr)) {
        if (!m_parser) throw std::bad_alloc();
        XML_SetUserData(m_parser.get(), this);
        XML_SetElementHandler(m_parser.get(), Start, End);
        XML_SetCharacterDataHandler(m_parser.get(), Text);
    }

    std::map<std::string, GIntBig> Count(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) throw CWriteFailure("the output cannot be read back: " + sys::ErrorText(errno));
        std::vector<char> block(1 << 16);
        bool last = false;
        while (!last) {
            in.read(block.data(), static_cast<std::streamsize>(block.size()));
            if (in.bad()) throw CWriteFailure("the output cannot be read back: " + sys::ErrorText(errno));
            last = in.eof();
            if (XML_Parse(m_parser.get(), block.data(), static_cast<int>(in.gcount()), last) !=
                XML_STATUS_OK) {
                throw CWriteFailure(std::string("the output was not written whole: ") +
                                    XML_ErrorString(XML_GetErrorCode(m_parser.get())) +
                                    " (is the disk full?)");
            }
        }
        return std::move(m_counts);
    }

  private:
    struct CFree {
        void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
    };

    static void Start(void* data, const XML_Char* name, const XML_Char**) {
        auto& self = *static_cast<CPlacemarkCounter*>(data);
        const std::string_view element(name);
        if (element == "Placemark") {
            if (self.m_folder != nullptr) ++*self.m_folder;
        } else if (element == "name" && self.m_inFolder) {
            self.m_readingName = true;
            self.m_name.clear();
        }
        self.m_inFolder = element == "Folder";  // a folder's name is its first child
    }
    static void End(void* data, const XML_Char*) {
        auto& self = *static_cast<CPlacemarkCounter*>(data);
        if (self.m_readingName) self.m_folder = &self.m_counts[self.m_name];
        self.m_readingName = false;
        self.m_inFolder = false;
    }
    static void Text(void* data, const XML_Char* text, int length) {
        auto& self = *static_cast<CPlacemarkCounter*>(data);
        if (self.m_readingName) self.m_name.append(text, static_cast<std::size_t>(length));
    }

    std::unique_ptr<std::remove_pointer_t<XML_Parser>, CFree> m_parser;
    std::map<std::string, GIntBig> m_counts;
    GIntBig* m_folder = nullptr;
    bool m_inFolder = false;
    bool m_readingName = false;
    std::string m_name;
};

std::map<std::string, GIntBig> CountPlacemarks(const std::filesystem::path& path) {
    return CPlacemarkCounter().Count(path);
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
