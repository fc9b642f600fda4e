#include <libxml/xmlwriter.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "tsimport/formats/GdalFormats.h"
#include "tsimport/formats/gdal/Gdal.h"
#include "tsimport/survey/Numbers.h"
#include "tsimport/survey/SafeText.h"
#include "tsimport/sys/System.h"
#include "tsimport/sys/SystemText.h"

namespace tsimport {

namespace {

constexpr const char* kNamespace = "http://www.landxml.org/schema/LandXML-1.2";

using coordinates::Meaning;

// The LandXML attribute of an observation's field read as `meaning`; null for none.
const char* AttributeOf(Meaning meaning) {
    switch (meaning) {
        case Meaning::Direction:
            return "horizAngle";
        case Meaning::Zenith:
        case Meaning::Elevation:  // written as the zenith angle it gives
            return "zenithAngle";
        case Meaning::Slope:
            return "slopeDistance";
        case Meaning::Horizontal:
            return "horizDistance";
        case Meaning::TargetHeight:
            return "targetHeight";
        case Meaning::Ignored:
            break;
    }
    return nullptr;
}

bool IsLength(Meaning meaning) {
    return meaning == Meaning::Slope || meaning == Meaning::Horizontal || meaning == Meaning::TargetHeight;
}

// LandXML's name of the output system's foot; empty for a system in metres.
std::string LinearUnitInFeet(const WriterOptions& options) {
    if (!options.crs || options.crs->metresPerUnit == 1) return {};
    if (options.crs->unit == "us_survey_foot") return "USSurveyFoot";
    if (options.crs->unit == "international_foot") return "foot";
    throw CError(ExitStatus::Usage, "--format landxml writes metres or feet, and " + options.crs->definition +
                                        " is in " + options.crs->unit + ": give a --to-crs in one of them");
}

// A LandXML 1.2 document written as the survey comes, through libxml2's streaming writer into a
// file whose every write is checked. Each survey file is a Survey: its points as CgPoints, each
// set-up an InstrumentSetup with its sights as RawObservations; its traverses follow it as
// PlanFeatures, lines through their stations.
class CLandXmlWriter final : public ISurveyWriter {
  public:
    CLandXmlWriter(const std::filesystem::path& path, const WriterOptions& options)
        : m_file(sys::OpenFile(path, "wb"), std::fclose),
          m_reading(options.reading),
          m_perMetre(options.crs ? 1 / options.crs->metresPerUnit : 1) {
        if (!m_file) Fail();
        // A failed write is ours to report, with the output's name: libxml2 would print its own line.
        xmlSetStructuredErrorFunc(nullptr, [](void*, xmlErrorPtr) {});
        xmlOutputBufferPtr buffer = xmlOutputBufferCreateIO(&Write, nullptr, this, nullptr);
        if (buffer == nullptr) Fail();
        m_xml.reset(xmlNewTextWriter(buffer));  // owns the buffer from here on, also when it fails
        if (!m_xml) Fail();
        Check(xmlTextWriterSetIndent(m_xml.get(), 1));
        Check(xmlTextWriterSetIndentString(m_xml.get(), BAD_CAST "  "));
        Check(xmlTextWriterStartDocument(m_xml.get(), nullptr, "UTF-8", nullptr));
        Start("LandXML");
        Attribute("xmlns", kNamespace);
        Attribute("version", "1.2");
        // When the document was made, in UTC.
        const std::time_t now = std::time(nullptr);
        std::tm utc{};
        gmtime_r(&now, &utc);
        char date[16], time[16];
        std::strftime(date, sizeof date, "%Y-%m-%d", &utc);
        std::strftime(time, sizeof time, "%H:%M:%S", &utc);
        Attribute("date", date);
        Attribute("time", time);
        // The host hands every value in metres and decimal degrees (and mmHg, degrees Celsius);
        // positions come in the output system's unit, and a document has one linear unit, so in a
        // system in feet the lengths of the set-ups and sights are written in feet too.
        Start("Units");
        const std::string feet = LinearUnitInFeet(options);
        Start(feet.empty() ? "Metric" : "Imperial");
        Attribute("linearUnit", feet.empty() ? "meter" : feet);
        Attribute("areaUnit", feet.empty() ? "squareMeter" : "squareFoot");
        Attribute("volumeUnit", feet.empty() ? "cubicMeter" : "cubicFeet");
        Attribute("angularUnit", "decimal degrees");
        Attribute("directionUnit", "decimal degrees");
        Attribute("temperatureUnit", "celsius");
        Attribute("pressureUnit", "mmHG");
        End();
        End();
        if (options.crs) {
            Start("CoordinateSystem");
            Attribute("name", ForXml(options.crs->definition));
            End();
        }
        Start("Application");
        Attribute("name", "tsimport");
        End();
    }

    void BeginFile(const FileInfo& file) override {
        m_lines.BeginFile();
        Start("Survey");
        Start("SurveyHeader");
        Attribute("name", ForXml(file.name));
        End();
    }
    void Point(const SurveyPoint& point) override {
        CloseSetup();
        m_lines.Point(point);
        if (!PositionOf(point)) return;
        if (!m_inPoints) Start("CgPoints");
        m_inPoints = true;
        CgPoint(point);
    }
    void Station(const SurveyStation& station) override {
        ClosePoints();
        CloseSetup();
        const auto at = PositionOf(station);
        const auto known = m_lines.StationOrPoint(station.name);
        m_lines.Station(station);
        // A station at a point of its name is that point; any other place is a point of its own.
        if (at && !(known && known->e == at->e && known->n == at->n && known->z == at->z)) {
            Start("CgPoints");
            CgPoint(station);
            End();
        }
        Start("InstrumentSetup");
        m_inSetup = true;
        Attribute("id", "setup" + std::to_string(++m_setups));
        Attribute("stationName", ForXml(station.name));
        // A height the file did not give is left out, not written as 0.
        if (station.instrumentHeight) Attribute("instrumentHeight", *station.instrumentHeight * m_perMetre);
        Start("InstrumentPoint");
        Attribute("pntRef", ForXml(station.name));
        if (at) Coordinates(*at);
        End();
    }
    void Observation(const SurveyObservation& observation) override {
        if (!m_inSetup) {
            // Before the first station: a set-up without a station, which the file did not name.
            ClosePoints();
            Start("InstrumentSetup");
            m_inSetup = true;
            Attribute("id", "setup" + std::to_string(++m_setups));
        }
        Start("RawObservation");
        const std::optional<double>* fields[] = {&observation.firstAngle, &observation.secondAngle,
                                                 &observation.firstDistance, &observation.secondDistance};
        const Meaning meanings[] = {m_reading.firstAngle, m_reading.secondAngle, m_reading.firstDistance,
                                    m_reading.secondDistance};
        bool targetHeight = false;
        std::string written;  // the attributes already written, one each
        for (int i = 0; i < 4; ++i) {
            const char* name = AttributeOf(meanings[i]);
            if (name == nullptr || !*fields[i] || written.find(std::string(name) + ' ') != std::string::npos)
                continue;
            written += std::string(name) + ' ';
            const double value = meanings[i] == Meaning::Elevation ? 90.0 - **fields[i]
                                 : IsLength(meanings[i])           ? **fields[i] * m_perMetre
                                                                   : **fields[i];
            Attribute(name, value);
            targetHeight = targetHeight || meanings[i] == Meaning::TargetHeight;
        }
        if (!targetHeight && m_reading.targetHeight)
            Attribute("targetHeight", *m_reading.targetHeight * m_perMetre);
        Start("TargetPoint");
        Attribute("pntRef", ForXml(observation.target));
        if (observation.code) Attribute("code", ForXml(*observation.code));
        End();
        End();
    }
    void EndFile(const FileInfo& file) override {
        ClosePoints();
        CloseSetup();
        End();  // Survey
        if (!file.computation || file.computation->outcome.traverses.empty()) return;
        Start("PlanFeatures");
        Attribute("name", ForXml(file.name));
        int number = 0;
        for (const coordinates::Traverse& traverse : file.computation->outcome.traverses) {
            Start("PlanFeature");
            Attribute("name", "traverse " + std::to_string(++number));
            Attribute("desc", traverse.adjusted ? "adjusted traverse" : "traverse");
            Start("CoordGeom");
            for (std::size_t i = 1; i < traverse.stations.size(); ++i) {
                Start("Line");
                for (const char* end : {"Start", "End"}) {
                    const std::string& name = traverse.stations[end[0] == 'S' ? i - 1 : i];
                    Start(end);
                    Attribute("pntRef", ForXml(name));
                    if (const auto at = m_lines.StationOrPoint(name)) Coordinates(*at);
                    End();
                }
                End();
            }
            End();
            End();
        }
        End();
    }
    void Finish() override {
        Check(xmlTextWriterEndDocument(m_xml.get()));
        Check(xmlTextWriterFlush(m_xml.get()));
        m_xml.reset();
        errno = 0;
        if (std::fflush(m_file.get()) != 0) Fail();
    }

  private:
    struct CWriterDeleter {
        void operator()(xmlTextWriterPtr writer) const { xmlFreeTextWriter(writer); }
    };

    // The reason is the failed write's own, kept before the library's clean-up may change errno.
    [[noreturn]] void Fail() const {
        throw CWriteFailure(sys::ErrorText(m_writeError != 0 ? m_writeError : errno));
    }
    void Check(int result) const {
        if (result < 0) Fail();
    }
    static int Write(void* context, const char* bytes, int length) {
        auto& writer = *static_cast<CLandXmlWriter*>(context);
        if (std::fwrite(bytes, 1, static_cast<std::size_t>(length), writer.m_file.get()) ==
            static_cast<std::size_t>(length)) {
            return length;
        }
        writer.m_writeError = errno;
        return -1;
    }

    void Start(const char* element) { Check(xmlTextWriterStartElement(m_xml.get(), BAD_CAST element)); }
    void End() { Check(xmlTextWriterEndElement(m_xml.get())); }
    void Attribute(const char* name, const std::string& value) {
        Check(xmlTextWriterWriteAttribute(m_xml.get(), BAD_CAST name, BAD_CAST value.c_str()));
    }
    void Attribute(const char* name, double value) { Attribute(name, FormatShortest(value)); }

    // Northing, easting and the height where there is one: LandXML's order.
    void Coordinates(const Position& at) {
        std::string text = FormatShortest(at.n) + ' ' + FormatShortest(at.e);
        if (at.z) text += ' ' + FormatShortest(*at.z);
        Check(xmlTextWriterWriteString(m_xml.get(), BAD_CAST text.c_str()));
    }

    // A point with coordinates; where they came from is its description.
    template <class Item>
    void CgPoint(const Item& item) {
        Start("CgPoint");
        Attribute("name", ForXml(item.name));
        if (item.code) Attribute("code", ForXml(*item.code));
        Attribute("desc", "source: " + std::string(NameOf(item.source)));
        Coordinates(*PositionOf(item));
        End();
    }

    void ClosePoints() {
        if (m_inPoints) End();
        m_inPoints = false;
    }
    void CloseSetup() {
        if (m_inSetup) End();
        m_inSetup = false;
    }

    std::unique_ptr<std::FILE, int (*)(std::FILE*)> m_file;
    int m_writeError = 0;                                  // errno of the first failed write
    std::unique_ptr<xmlTextWriter, CWriterDeleter> m_xml;  // closed before the file
    coordinates::Reading m_reading;
    double m_perMetre;                // the output system's units in a metre, for lengths
    gdal::CObservationLines m_lines;  // where each name is, for stations and traverses
    bool m_inPoints = false;
    bool m_inSetup = false;
    unsigned long m_setups = 0;
};

}  // namespace

FormatRow LandXmlFormat() {
    return GdalFormatRow("landxml", [](const WriterSetup& setup) -> std::unique_ptr<ISurveyWriter> {
        return std::make_unique<CLandXmlWriter>(setup.sink.path, setup.options);
    });
}

}  // namespace tsimport
