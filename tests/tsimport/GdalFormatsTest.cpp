// The formats written through GDAL, read back through GDAL.
#include <gdal_priv.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "tests/tsimport/SurveyEvents.h"
#include "tests/tsimport/TestFolder.h"
#include "tsimport/compute/ComputingWriter.h"
#include "tsimport/formats/Formats.h"
#include "tsimport/formats/GdalFormats.h"
#include "tsimport/formats/gdal/CoordinateSystems.h"
#include "tsimport/formats/gdal/Gdal.h"

namespace {

using namespace tsimport;
using tests::Replay;
using tests::Survey;
using tests::SurveyFile;
namespace fs = std::filesystem;

// The GDAL module's own row of `format`, linked in rather than loaded.
const FormatRow* ModuleFormat(std::string_view format) {
    // Searches by exact name and returns a pointer into the service's own table, so the caller
    // owns nothing. An unknown name gives nullptr, which Write reports as a failed expectation.
    for (const FormatRow& row : TsimportGdalService()->formats) {
        if (row.name == format) return &row;
    }
    return nullptr;
}

// A site in UTM zone 37N (EPSG:32637): a point with a code, one without coordinates and with a
// Cyrillic name, an observation before the first station, from R1 one to a point, one to R4 (set up
// only later) and one to a target without coordinates, and errors with and without a line.
Survey Site() {
    // The layer counts in kLayeredCases, the target list of the observations test and the marks
    // and line count of the DXF test all follow from these rows, so a row added here changes them
    // too.
    Survey survey;
    SurveyFile& file = survey.files.emplace_back();
    file.name = "site.txt";
    // Coordinates are given north first, then east, then height. The writers put east in X, so R2
    // is expected at X 410320.25 and Y 6180250.5.
    file.points.push_back({"R1", std::nullopt, 6180000, 410000, 150});
    file.points.push_back({"R2", "MARK", 6180250.5, 410320.25, 152.3});
    file.points.push_back({"Т5", std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    // After the coordinates come the instrument height, the pressure and the temperature. R1 has
    // neither code nor temperature, so the tests can tell an unset field from a zero.
    file.stations.push_back({"R1", std::nullopt, 6180000, 410000, 150, 1.56, 743.3, std::nullopt});
    file.stations.push_back({"R4", "NEW", 6179952.05, 410082.33, 150.21, 1.482, 743.3, 19.5});
    // The first member is the index of the station in file.stations, and nullopt stands for an
    // observation made before any station was set up.
    file.observations.push_back(
        {std::nullopt, "R2", std::nullopt, 1.5, std::nullopt, std::nullopt, std::nullopt});
    file.observations.push_back({0, "R2", "BS", 52.06135, 89.60311, 406.475, 406.468});
    // Station 0 is R1, and its target R4 is station 1. R4 is not among the points, so the end of
    // this line can come only from the stations.
    file.observations.push_back({0, "R4", std::nullopt, 120.42211, 90.12744, 95.211, 95.21});
    // W1 is neither a point nor a station in this file, which makes it the target without
    // coordinates.
    file.observations.push_back({0, "W1", "WALL", 10, 90, 3.5, std::nullopt});
    file.observations.push_back({1, "R1", "BS", 300.42211, 89.87256, 95.212, 95.21});
    file.errors.push_back({12, "Не задано имя точки"});
    file.errors.push_back({std::nullopt, "Файл содержит данные в неизвестном формате"});
    return survey;
}

// A link traverse: R1, oriented on R2 100 m due north, places T1 50 m east; T1, oriented back on
// R1, observes R2 at its true direction, 63.434949° (atan 2 from R1's azimuth of 270°), but 10 mm
// long: 111.813399 m for sqrt(50² + 100²) = 111.803398875 m. The misclosure is d = 0.010000125 m
// along the line T1 to R2: dE = -d sin 26.565051° = -0.004472192, dN = d cos 26.565051° =
// 0.008944384; the length 161.813399 m, so 1 : 16181.1376.
Survey Link() {
    Survey survey;
    SurveyFile& file = survey.files.emplace_back();
    file.name = "link.txt";
    file.points.push_back({"R1", std::nullopt, 6180000, 410000, 150});
    file.points.push_back({"R2", std::nullopt, 6180100, 410000, 151});
    file.stations.push_back({"R1", std::nullopt, 6180000, 410000, 150, 1.5, std::nullopt, std::nullopt});
    // T1 has no coordinates of its own, so it gets a position only when a ComputingWriter stands
    // in front of the format's writer.
    file.stations.push_back(
        {"T1", std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1.5, std::nullopt, std::nullopt});
    file.observations.push_back({0, "R2", "BS", 0.0, 90.0, 100.0, 100.0});
    // With R2, due north, read as 0°, a direction of 90° points east. The vertical angle of 90°
    // makes the sight level, so 50 m puts T1 at E 410050, N 6180000.
    file.observations.push_back({0, "T1", std::nullopt, 90.0, 90.0, 50.0, 50.0});
    file.observations.push_back({1, "R1", "BS", 0.0, 90.0, 50.0, 50.0});
    // Zero is now the direction back to R1, azimuth 270°, so this sight has azimuth 333.434949°.
    // Over the true distance it runs 50 m west and 100 m north and would end exactly on R2.
    file.observations.push_back({1, "R2", std::nullopt, 63.43494882292201, 90.0, 111.813399, 111.813399});
    return survey;
}

// Gives each test a folder of its own and takes a survey through the same chain of writers into a
// file there. GoogleTest builds a new fixture for each test, so the warnings and the compute flag
// start afresh, but two calls of Write in one test share them.
class GdalFormatsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        GDALAllRegister();  // for reading back; tsimport registers its drivers only when it writes
        m_dir = tests::TestFolder("gdal");
    }
    // Datasets opened by a test are locals of its body, so they are already closed when the folder
    // is removed, even if an ASSERT left the test early.
    void TearDown() override { fs::remove_all(m_dir); }

    // Writes the site in `format` to `name` in the test's folder; the survey is in `crs`, and with
    // `toCrs` transformed into it on the way.
    fs::path Write(const std::string& format, const std::string& name,
                   const std::optional<std::string>& crs = "EPSG:32637",
                   const std::optional<std::string>& toCrs = std::nullopt, const Survey& survey = Site()) {
        // A fatal ASSERT can't be used here because it returns without a value and this function
        // returns a path, so an EXPECT reports the missing format.
        const FormatRow* row = ModuleFormat(format);
        EXPECT_NE(row, nullptr) << format;
        const fs::path path = m_dir / name;
        WriterOptions options;
        // Without a crs the option stays empty, which is how the DXF tests write a survey whose
        // system isn't known.
        if (crs) options.crs = ParseCoordinateSystem(*crs);
        // The option names the system of the output, so toCrs replaces the survey's own system
        // here. The source system is parsed again from crs below, so toCrs may be given only
        // together with crs.
        if (toCrs) options.crs = ParseCoordinateSystem(*toCrs);
        // These formats get a path and no stream. The GeoJSON test fills the same sink the other
        // way round.
        auto writer = row->create(WriterSetup{WriterSink{nullptr, path}, options,
                                              [this](const std::string& m) { warnings.push_back(m); }});
        // Each wrapper takes ownership of the writer it passes rows to, so the last one added sees
        // the survey first.
        if (toCrs) {
            writer = TransformingWriter(std::move(writer), ParseCoordinateSystem(*crs), *options.crs,
                                        [this](const std::string& m) { warnings.push_back(m); });
        }
        // Computing has to be the outermost step: positions are then computed in the survey's own
        // metres and transformed afterwards. The other way round, angles and distances would be
        // applied to coordinates that may be degrees.
        if (compute) writer = ComputingWriter(std::move(writer), ComputeOptions{}, {});
        // The writer is a local, so it is destroyed when this function returns and before any
        // caller opens the file.
        Replay(survey, *writer);
        return path;
    }

    // Collects messages from both the format's writer and the transforming one, in the order they
    // arrive. Tests check their number as well as their text, so an extra warning makes a test
    // fail.
    std::vector<std::string> warnings;
    bool compute = false;  // positions computed from the observations, as tsimport does by default

    // Returns an empty pointer when GDAL can't open the path, so callers assert on it first.
    // Layers belong to the dataset, which has to outlive each OGRLayer pointer taken from it.
    static GDALDatasetUniquePtr Open(const fs::path& path) {
        return GDALDatasetUniquePtr(
            GDALDataset::Open(path.string().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
    }

    fs::path m_dir;
};

// The features of a layer, in order.
std::vector<OGRFeatureUniquePtr> Features(OGRLayer& layer) {
    std::vector<OGRFeatureUniquePtr> features;
    // A layer keeps one reading position, so without the reset a second pass could start where an
    // earlier one ended. GetNextFeature hands over ownership of each feature, which the unique
    // pointers take.
    layer.ResetReading();
    while (OGRFeature* feature = layer.GetNextFeature()) features.emplace_back(feature);
    return features;
}

// The line of R1's sight to R4, drawn once R4 is set up later: from R1 to R4 in 3D.
void ExpectLineFromR1ToR4(const OGRFeature& observation) {
    const auto* line = dynamic_cast<const OGRLineString*>(observation.GetGeometryRef());
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(line->getNumPoints(), 2);
    EXPECT_DOUBLE_EQ(line->getX(0), 410000);
    EXPECT_DOUBLE_EQ(line->getY(0), 6180000);
    EXPECT_DOUBLE_EQ(line->getZ(0), 150);
    EXPECT_DOUBLE_EQ(line->getX(1), 410082.33);
    EXPECT_DOUBLE_EQ(line->getY(1), 6179952.05);
    EXPECT_DOUBLE_EQ(line->getZ(1), 150.21);
}

// Gives the first feature whose field has this text, or nullptr. The feature stays owned by the
// vector, so the vector has to live as long as the pointer is used.
OGRFeature* Named(std::vector<OGRFeatureUniquePtr>& features, const char* field, const std::string& value) {
    for (auto& feature : features) {
        // A null field reads as an empty string, so the check keeps features without a value from
        // matching one.
        if (feature->IsFieldSetAndNotNull(feature->GetFieldIndex(field)) &&
            value == feature->GetFieldAsString(field)) {
            return feature.get();
        }
    }
    return nullptr;
}

// Shapefile cuts field names to ten characters.
std::string FieldName(const std::string& format, const std::string& name) {
    // For example, instrument_height becomes instrument and temperature becomes temperatur, while
    // names of ten characters or fewer, such as pressure and code, stay as they are. That is why
    // tests ask for those directly.
    return format == "shp" ? name.substr(0, 10) : name;
}

// Gives the code without its authority, such as 32637. The two words for a missing system and for
// one without a code keep these cases apart in the output of a failed comparison.
std::string AuthorityCode(OGRLayer& layer) {
    const OGRSpatialReference* srs = layer.GetSpatialRef();
    if (srs == nullptr) return "none";
    const char* code = srs->GetAuthorityCode(nullptr);
    return code != nullptr ? code : "unidentified";
}

// One format with what GDAL should find in its output. The list of layers is complete: the test
// compares its length with the dataset's layer count, so a layer too many fails just as a missing
// one does.
struct LayeredCase {
    const char* format;
    // Relative to the test's folder. Shapefile and FlatGeobuf hold one layer per file, so their
    // destinations are folders; GeoPackage and KML put all their layers into one file.
    const char* destination;
    std::vector<std::pair<const char*, GIntBig>> layers;  // name and feature count
    bool keepsUnplaced;                                   // FlatGeobuf leaves out what has no coordinates
    const char* epsg;
    // X comes first, which is the easting in UTM and the longitude in KML.
    double r2x, r2y;  // R2 as stored
    // The formats that keep UTM return the coordinates as given, so 1e-9 m is enough. KML
    // coordinates have been transformed to degrees, where 1e-7 is about a centimetre on the
    // ground.
    double tolerance;
};

// Reference values: UTM 37N to WGS 84 with `cs2cs -f %.10f EPSG:32637 EPSG:4326` (PROJ 9.1.1).
const LayeredCase kLayeredCases[] = {
    // clang-format off
    {"gpkg", "site.gpkg", {{"points", 3}, {"stations", 2}, {"observations", 5}, {"errors", 2}}, true, "32637",
     410320.25, 6180250.5, 1e-9},
    {"shp", "site", {{"points", 3}, {"stations", 2}, {"observations", 5}}, true, "32637",
     410320.25, 6180250.5, 1e-9},
    {"fgb", "fgb", {{"points", 2}, {"stations", 2}, {"observations", 3}}, false, "32637", 410320.25, 6180250.5, 1e-9},
    {"kml", "site.kml", {{"points", 3}, {"stations", 2}, {"observations", 5}}, true, "4326", 37.5708860538,
     55.7596142829, 1e-7},
    // clang-format on
};

// Runs the same checks on each row of kLayeredCases. The trace names the format, since a failure
// would otherwise not show which row it came from.
TEST_F(GdalFormatsTest, LayersCountsAttributesHeightsAndCoordinateSystem) {
    for (const LayeredCase& c : kLayeredCases) {
        SCOPED_TRACE(c.format);
        const auto dataset = Open(Write(c.format, c.destination));
        ASSERT_TRUE(dataset);
        ASSERT_EQ(dataset->GetLayerCount(), static_cast<int>(c.layers.size()));
        for (const auto& [name, count] : c.layers) {
            OGRLayer* layer = dataset->GetLayerByName(name);
            ASSERT_NE(layer, nullptr) << name;
            EXPECT_EQ(layer->GetFeatureCount(), count) << name;
            // The errors layer is a plain table without geometry, so it has no coordinate system
            // to compare.
            if (std::string(name) != "errors") {
                EXPECT_EQ(AuthorityCode(*layer), c.epsg) << name;
            }
        }

        auto points = Features(*dataset->GetLayerByName("points"));
        const OGRFeature* r2 = Named(points, "name", "R2");
        ASSERT_NE(r2, nullptr);
        EXPECT_STREQ(r2->GetFieldAsString("file"), "site.txt");
        EXPECT_STREQ(r2->GetFieldAsString("code"), "MARK");
        const auto* at = dynamic_cast<const OGRPoint*>(r2->GetGeometryRef());
        // A dynamic_cast of a null geometry is null as well, so this one check covers both a
        // missing geometry and one that is no point.
        ASSERT_NE(at, nullptr);
        EXPECT_NEAR(at->getX(), c.r2x, c.tolerance);
        EXPECT_NEAR(at->getY(), c.r2y, c.tolerance);
        // The height is the same for every format: the change to WGS 84 for KML transforms only
        // the horizontal position.
        EXPECT_NEAR(at->getZ(), 152.3, 1e-9);
        if (c.keepsUnplaced) {
            const OGRFeature* unplaced = Named(points, "name", "Т5");
            ASSERT_NE(unplaced, nullptr) << "a Cyrillic name survives";
            // The feature is still there with its attributes and merely has no geometry, which is
            // why the points layer counts three.
            EXPECT_EQ(unplaced->GetGeometryRef(), nullptr);
        }

        auto stations = Features(*dataset->GetLayerByName("stations"));
        const OGRFeature* r1 = Named(stations, "name", "R1");
        ASSERT_NE(r1, nullptr);
        EXPECT_DOUBLE_EQ(r1->GetFieldAsDouble(FieldName(c.format, "instrument_height").c_str()), 1.56);
        EXPECT_DOUBLE_EQ(r1->GetFieldAsDouble("pressure"), 743.3);
        // Site gives R1 neither a temperature nor a code. The fields have to be unset, since a
        // stored 0 would read as a measured temperature of zero degrees.
        EXPECT_FALSE(r1->IsFieldSetAndNotNull(r1->GetFieldIndex(FieldName(c.format, "temperature").c_str())));
        EXPECT_FALSE(r1->IsFieldSetAndNotNull(r1->GetFieldIndex("code")));
    }
}

TEST_F(GdalFormatsTest, ObservationsAreLinesToTargetsWithCoordinatesEvenStationsSetUpLater) {
    for (const auto& [format, destination] : {std::pair{"gpkg", "site.gpkg"}, std::pair{"shp", "site"}}) {
        SCOPED_TRACE(format);
        const auto dataset = Open(Write(format, destination));
        ASSERT_TRUE(dataset);
        OGRLayer* layer = dataset->GetLayerByName("observations");
        ASSERT_NE(layer, nullptr);
        const auto observations = Features(*layer);
        ASSERT_EQ(observations.size(), 5u);
        // In file order: before any station, R1 to R2, R1 to R4, R1 to W1, R4 to R1.
        const char* targets[] = {"R2", "R2", "R4", "W1", "R1"};
        for (std::size_t i = 0; i < 5; ++i)
            EXPECT_STREQ(observations[i]->GetFieldAsString("target"), targets[i]);

        EXPECT_TRUE(observations[0]->IsFieldNull(observations[0]->GetFieldIndex("station")));
        EXPECT_EQ(observations[0]->GetGeometryRef(), nullptr) << "no station, no line";
        EXPECT_EQ(observations[3]->GetGeometryRef(), nullptr) << "a target without coordinates";

        const OGRFeature& toR2 = *observations[1];
        EXPECT_STREQ(toR2.GetFieldAsString("station"), "R1");
        EXPECT_STREQ(toR2.GetFieldAsString("code"), "BS");
        EXPECT_DOUBLE_EQ(toR2.GetFieldAsDouble(FieldName(format, "first_angle").c_str()), 52.06135);
        EXPECT_DOUBLE_EQ(toR2.GetFieldAsDouble(FieldName(format, "second_distance").c_str()), 406.468);

        ExpectLineFromR1ToR4(*observations[2]);  // R4 is set up after it was observed
    }
}

// Shapefile holds its observations back too, so that a line drawn later is written once; the 2D
// lines still go to their own layer in each file's order: those drawn as they came, then those drawn
// at the file's end, and the 3D ones stay in the layer itself.
TEST_F(GdalFormatsTest, ShapefileTwoDimensionalLinesKeepEachFilesOrder) {
    Survey survey;
    for (const char* name : {"a.txt", "b.txt"}) {
        SurveyFile& file = survey.files.emplace_back();
        file.name = name;
        file.points.push_back({"P", std::nullopt, 6180000, 410000, 150});
        // F and L have no heights, so their lines are 2D; H has one.
        file.stations.push_back(
            {"F", std::nullopt, 6180010, 410010, std::nullopt, 1.5, std::nullopt, std::nullopt});
        file.stations.push_back({"H", std::nullopt, 6180020, 410020, 151, 1.5, std::nullopt, std::nullopt});
        file.stations.push_back(
            {"L", std::nullopt, 6180030, 410030, std::nullopt, 1.5, std::nullopt, std::nullopt});
        const auto sight = [&](std::size_t station, const char* target, double angle) {
            file.observations.push_back({station, target, std::nullopt, angle, 90.0, 10.0, 10.0});
        };
        sight(0, "P", 1);  // 2D at once
        sight(0, "L", 2);  // 2D once L is set up
        sight(1, "P", 3);  // 3D at once
        sight(1, "L", 4);  // 2D once L is set up
        sight(2, "P", 5);  // 2D at once
    }
    const auto dataset = Open(Write("shp", "site", "EPSG:32637", std::nullopt, survey));
    ASSERT_TRUE(dataset);
    const auto order = [&](const char* layer) {
        std::vector<std::string> read;
        for (const auto& feature : Features(*dataset->GetLayerByName(layer))) {
            read.push_back(std::string(feature->GetFieldAsString("file")).substr(0, 1) +
                           std::to_string(feature->GetFieldAsInteger("first_angl")));
        }
        return read;
    };
    EXPECT_THAT(order("observations_2d"),
                ::testing::ElementsAre("a1", "a5", "a2", "a4", "b1", "b5", "b2", "b4"));
    EXPECT_THAT(order("observations"), ::testing::ElementsAre("a3", "b3"));
}

// FlatGeobuf and KML hold the observations back until the survey ends, in a file beside the output.
TEST_F(GdalFormatsTest, HeldBackObservationsKeepTheirOrderValuesAndLateLines) {
    {
        SCOPED_TRACE("fgb");
        const auto dataset = Open(Write("fgb", "fgb"));
        ASSERT_TRUE(dataset);
        const auto observations = Features(*dataset->GetLayerByName("observations"));
        // Those with a line alone: R1 to R2, R1 to R4 (set up later), R4 to R1.
        ASSERT_EQ(observations.size(), 3u);
        const char* targets[] = {"R2", "R4", "R1"};
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_STREQ(observations[i]->GetFieldAsString("target"), targets[i]);
        EXPECT_STREQ(observations[0]->GetFieldAsString("code"), "BS");
        EXPECT_DOUBLE_EQ(observations[0]->GetFieldAsDouble("first_angle"), 52.06135);
        EXPECT_DOUBLE_EQ(observations[0]->GetFieldAsDouble("second_distance"), 406.468);
        EXPECT_FALSE(observations[1]->IsFieldSetAndNotNull(observations[1]->GetFieldIndex("code")));
        ExpectLineFromR1ToR4(*observations[1]);
        EXPECT_STREQ(observations[2]->GetFieldAsString("station"), "R4");
    }
    {
        SCOPED_TRACE("kml");
        const auto dataset = Open(Write("kml", "site.kml"));
        ASSERT_TRUE(dataset);
        auto stations = Features(*dataset->GetLayerByName("stations"));
        const auto observations = Features(*dataset->GetLayerByName("observations"));
        ASSERT_EQ(observations.size(), 5u);
        const char* targets[] = {"R2", "R2", "R4", "W1", "R1"};
        for (std::size_t i = 0; i < 5; ++i)
            EXPECT_STREQ(observations[i]->GetFieldAsString("target"), targets[i]);
        EXPECT_EQ(observations[0]->GetGeometryRef(), nullptr);
        EXPECT_EQ(observations[3]->GetGeometryRef(), nullptr);
        // The late line ends where the station R4 stands in the same file.
        const auto* r4 = dynamic_cast<const OGRPoint*>(Named(stations, "name", "R4")->GetGeometryRef());
        const auto* later = dynamic_cast<const OGRLineString*>(observations[2]->GetGeometryRef());
        ASSERT_NE(r4, nullptr);
        ASSERT_NE(later, nullptr);
        EXPECT_NEAR(later->getX(1), r4->getX(), 1e-12);
        EXPECT_NEAR(later->getY(1), r4->getY(), 1e-12);
        EXPECT_NEAR(r4->getX(), 37.5, 0.2);  // on the globe, not in the survey's metres
    }
    // Nothing is left beside the outputs.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(m_dir)) left.push_back(entry.path().filename().string());
    EXPECT_THAT(left, ::testing::UnorderedElementsAre("fgb", "site.kml"));
}

// A writer that goes without finishing, as when a later step throws, takes its held-back files with it.
TEST_F(GdalFormatsTest, HeldBackFilesGoWithAWriterThatDidNotFinish) {
    for (const auto& [format, destination] : {std::pair{"fgb", "fgb"}, std::pair{"kml", "site.kml"}}) {
        SCOPED_TRACE(format);
        const fs::path dir = m_dir / format;
        fs::create_directories(dir);
        {
            WriterOptions options;
            options.crs = ParseCoordinateSystem("EPSG:32637");
            auto writer =
                ModuleFormat(format)->create(WriterSetup{WriterSink{nullptr, dir / destination}, options});
            const Survey survey = Site();
            FileInfo info;
            info.name = "site.txt";
            writer->BeginFile(info);
            for (const auto& point : survey.files[0].points) writer->Point(point);
            writer->Station(survey.files[0].stations[0]);
            for (const auto& observation : survey.files[0].observations) writer->Observation(observation);
        }
        for (const auto& entry : fs::directory_iterator(dir))
            EXPECT_EQ(entry.path().filename(), fs::path(destination)) << "left behind";
    }
}

// A point or station of `name` at east `e`, north `n` and height `z`.
template <class Item>
Item At(const std::string& name, double e, double n, std::optional<double> z, Source source = Source::File) {
    Item item;
    item.name = name;
    item.e = e;
    item.n = n;
    item.z = z;
    item.source = source;
    return item;
}

SurveyObservation Sight(const std::string& target) {
    SurveyObservation sight;
    sight.station = 0;
    sight.target = target;
    return sight;
}

// Sights whose targets are placed later wait, kept as runs of ids from one station: each must still
// come back with its own station and target, whether the ids skip (a sight that did not wait) or
// the station changes, a point winning over a station of the same name, and nothing carried from
// one file into the next.
TEST(ObservationLines, WaitingSightsComeBackWithTheirOwnStationsAndTargets) {
    gdal::CObservationLines lines;
    struct Drawn {
        GIntBig id;
        double fromE, toE;
        bool toHeight;
        bool operator==(const Drawn&) const = default;
    };
    std::vector<Drawn> drawn;
    const auto record = [&](GIntBig id, const Position& from, const Position& to) {
        drawn.push_back({id, from.e, to.e, to.z.has_value()});
    };
    GIntBig id = 0;  // each sight's, in file order
    const auto waits = [&](const std::string& target) {
        const auto ends = lines.Observation(Sight(target));
        if (ends.waits) lines.Wait(id, target);
        ++id;
        return ends.waits;
    };

    lines.BeginFile();
    lines.Point(At<SurveyPoint>("A", 1, 2, 3));
    lines.Station(At<SurveyStation>("S1", 10, 20, 30));
    EXPECT_FALSE(waits("A"));  // 0
    EXPECT_TRUE(waits("X"));   // 1
    EXPECT_TRUE(waits("Y"));   // 2
    EXPECT_FALSE(waits("A"));  // 3: the waiting ids skip
    EXPECT_TRUE(waits("Z"));   // 4
    lines.Station(At<SurveyStation>("S2", 40, 50, 60));
    EXPECT_TRUE(waits("X"));                               // 5, from another station
    EXPECT_TRUE(waits("W"));                               // 6, never placed
    lines.Station(At<SurveyStation>("Z", 500, 600, 700));  // set up after it was sighted
    lines.Point(At<SurveyPoint>("X", 100, 200, 300, Source::Computed));
    lines.Point(At<SurveyPoint>("Y", 110, 210, std::nullopt, Source::Computed));
    lines.Point(At<SurveyPoint>("Z", 7, 8, 9, Source::Computed));  // a point before a station
    lines.EndFile(record);
    EXPECT_EQ(drawn, (std::vector<Drawn>{
                         {1, 10, 100, true}, {2, 10, 110, false}, {4, 10, 7, true}, {5, 40, 100, true}}));

    drawn.clear();
    lines.BeginFile();
    lines.Station(At<SurveyStation>("S3", 70, 0, 0));
    EXPECT_TRUE(waits("X"));  // 7: X has no place in this file
    EXPECT_TRUE(waits("V"));  // 8
    lines.Point(At<SurveyPoint>("V", 80, 1, 1, Source::Computed));
    lines.EndFile(record);
    EXPECT_EQ(drawn, (std::vector<Drawn>{{8, 70, 80, true}}));
}

// The read-back of a KML file counts each folder's placemarks a block at a time: tags that a block
// boundary cuts, at every offset, are counted once, and a document that does not end is refused.
TEST(KmlPlacemarkCount, CountsTagsAcrossBlocksAndRefusesADocumentCut) {
    const fs::path dir = tests::TestFolder("kmlcount");
    const fs::path path = dir / "count.kml";
    constexpr std::size_t kBlock = std::size_t{1} << 20;  // the reader's
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<kml>\n<Document id=\"root_doc\">\n";
    const std::string placemark = "  <Placemark>\n\t<name>P&lt;Placemark&gt;</name>\n  </Placemark>\n";
    const std::string end = "</Document></kml>\n";
    const auto write = [&](const std::string& text) { std::ofstream(path, std::ios::binary) << text; };
    for (const std::string tag : {"<Folder><name>", "<Placemark>"}) {
        // The tag's start from 16 bytes before the first block's end to just after it.
        for (std::size_t before = 0; before <= 16; ++before) {
            SCOPED_TRACE(tag + " " + std::to_string(before) + " bytes before the block's end");
            std::string text = head + "<Folder><name>points</name>\n" + placemark;
            const std::string next =
                tag == "<Placemark>" ? placemark : "</Folder>\n<Folder><name>stations</name>\n";
            const std::size_t at = kBlock - before;
            text += "  <!--" + std::string(at - text.size() - 10 - (tag == "<Placemark>" ? 2 : 10), 'x') +
                    "-->\n";
            text += next;
            ASSERT_EQ(text.find(tag, at - 12), at);
            text += placemark + placemark + "</Folder>\n" + end;
            write(text);
            const auto counts = gdal::CountKmlPlacemarks(path);
            if (tag == "<Placemark>") {
                EXPECT_EQ(counts, (std::map<std::string, GIntBig>{{"points", 4}}));
            } else {
                EXPECT_EQ(counts, (std::map<std::string, GIntBig>{{"points", 1}, {"stations", 2}}));
            }
        }
    }
    const std::string whole = head + "<Folder><name>points</name>\n" + placemark + "</Folder>\n" + end;
    write(whole);
    EXPECT_EQ(gdal::CountKmlPlacemarks(path), (std::map<std::string, GIntBig>{{"points", 1}}));
    for (const std::size_t length :
         {std::size_t{0}, std::size_t{60}, whole.size() - end.size(), whole.size() - 3}) {
        SCOPED_TRACE(length);
        write(whole.substr(0, length));
        EXPECT_THROW(gdal::CountKmlPlacemarks(path), CWriteFailure);
    }
    fs::remove_all(dir);
}

TEST_F(GdalFormatsTest, GeoPackageTraverseIsALineThroughItsStationsWithItsClosure) {
    // Has to be set before Write, which reads the flag when it builds the chain of writers.
    // Without it T1 has no position and the traverses layer isn't written.
    compute = true;
    const auto dataset = Open(Write("gpkg", "link.gpkg", "EPSG:32637", std::nullopt, Link()));
    ASSERT_TRUE(dataset);
    OGRLayer* layer = dataset->GetLayerByName("traverses");
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(AuthorityCode(*layer), "32637");
    const auto traverses = Features(*layer);
    ASSERT_EQ(traverses.size(), 1u);
    const OGRFeature& link = *traverses[0];
    EXPECT_STREQ(link.GetFieldAsString("file"), "link.txt");
    // The list ends with R2, where the traverse closes, though no instrument was set up there. The
    // subtype checked next tells a reader that the text is a JSON array.
    EXPECT_STREQ(link.GetFieldAsString("stations"), R"(["R1","T1","R2"])");
    EXPECT_EQ(link.GetFieldDefnRef(link.GetFieldIndex("stations"))->GetSubType(), OFSTJSON);
    EXPECT_STREQ(link.GetFieldAsString("closure"), "link");
    // The sum of the two legs as measured, 50 + 111.813399.
    EXPECT_NEAR(link.GetFieldAsDouble("length"), 161.813399, 1e-6);
    // The signs are those of the computed position minus the known one: T1 to R2 runs northwest
    // and was measured 10 mm too long, so the computed R2 lies too far west (negative) and too far
    // north (positive).
    EXPECT_NEAR(link.GetFieldAsDouble("misclosure_e"), -0.004472192, 1e-9);
    EXPECT_NEAR(link.GetFieldAsDouble("misclosure_n"), 0.008944384, 1e-9);
    EXPECT_NEAR(link.GetFieldAsDouble("misclosure"), 0.010000125, 1e-9);
    // The length divided by the misclosure, 161.813399 / 0.010000125, stored as the second number
    // of the ratio 1 : 16181.
    EXPECT_NEAR(link.GetFieldAsDouble("precision"), 16181.1376, 0.001);
    // No closing direction observed from R2, no heights computed without a reflector height.
    for (const char* none : {"angular_misclosure", "misclosure_z"})
        EXPECT_TRUE(link.IsFieldNull(link.GetFieldIndex(none))) << none;
    EXPECT_EQ(link.GetFieldDefnRef(link.GetFieldIndex("adjusted"))->GetSubType(), OFSTBoolean);
    // The default ComputeOptions are used, and with them the misclosure is reported but not
    // distributed over the stations.
    EXPECT_EQ(link.GetFieldAsInteger("adjusted"), 0);
    const auto* line = dynamic_cast<const OGRLineString*>(link.GetGeometryRef());
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(line->getNumPoints(), 3);
    // East first, then north. The last vertex is R2's given position: the computed one is off by 4
    // mm and 9 mm, far outside the tolerance of 1e-6.
    const double through[][2] = {{410000, 6180000}, {410050, 6180000}, {410000, 6180100}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(line->getX(i), through[i][0], 1e-6) << i;
        EXPECT_NEAR(line->getY(i), through[i][1], 1e-6) << i;
    }
}

// The line goes through the stations as the stations layer has them, in the output's system; and
// a run that computes nothing (--no-compute) has no traverses layer at all.
TEST_F(GdalFormatsTest, GeoPackageTraverseIsTransformedAsTheStationsAndAbsentWithoutComputing) {
    compute = true;
    const auto dataset = Open(Write("gpkg", "link.gpkg", "EPSG:32637", "EPSG:4326", Link()));
    ASSERT_TRUE(dataset);
    OGRLayer* layer = dataset->GetLayerByName("traverses");
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(AuthorityCode(*layer), "4326");
    const auto traverses = Features(*layer);
    ASSERT_EQ(traverses.size(), 1u);
    const auto* line = dynamic_cast<const OGRLineString*>(traverses[0]->GetGeometryRef());
    ASSERT_NE(line, nullptr);
    auto stations = Features(*dataset->GetLayerByName("stations"));
    // Only R1 and T1 are compared, because R2 closes the line but is no station and so has no
    // feature in that layer.
    for (const auto& [name, vertex] : {std::pair{"R1", 0}, std::pair{"T1", 1}}) {
        const auto* at = dynamic_cast<const OGRPoint*>(Named(stations, "name", name)->GetGeometryRef());
        ASSERT_NE(at, nullptr) << name;
        // Compared almost to the last bit, so the line's vertices have to come from the same
        // transformation as the stations and not from a rounded copy.
        EXPECT_DOUBLE_EQ(line->getX(vertex), at->getX()) << name;
        EXPECT_DOUBLE_EQ(line->getY(vertex), at->getY()) << name;
    }
    // A coarse check that X is the longitude. With the axes swapped it would be a latitude near
    // 55.76.
    EXPECT_NEAR(line->getX(0), 37.566, 0.001) << "in degrees";

    // The second file gets a name of its own because the first dataset is still open.
    compute = false;
    const auto plain = Open(Write("gpkg", "plain.gpkg", "EPSG:32637", std::nullopt, Link()));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->GetLayerByName("traverses"), nullptr);
}

// P, unknown, 100 m from each of A and C on a line at a bearing of 30° through it, and from B at
// 120°. Each set-up's one direction is spent on its orientation, so the plan rests on the three
// distances alone: along AC P has two distances of sigma s (variance s²/2), across it the one
// from B (s²): the ellipse's semi-axes are s and s/√2, the major at 120°. A distance A to P
// δ long moves P δ/2 toward C; the residuals of AP and CP are -δ/2 with redundancy 1/2 each, so
// w = -δ / (s √2); BP is not checked. The known values come from this geometry, not the code.
TEST_F(GdalFormatsTest, GeoPackageHoldsTheResidualsAndEllipsesOfTheAdjustment) {
    using namespace tsimport::coordinates;
    constexpr double kPi = 3.14159265358979323846, kDelta = 0.05;
    const double pe = 410000, pn = 6180000;
    const auto at = [&](double bearing) {
        return std::pair{pe + 100 * std::sin(bearing * kPi / 180), pn + 100 * std::cos(bearing * kPi / 180)};
    };
    const std::pair<const char*, double> known[] = {{"A", 30}, {"B", 120}, {"C", 210}};
    Network network;
    for (const auto& [name, bearing] : known) {
        const auto [e, n] = at(bearing);
        network.points.push_back({name, e, n, std::nullopt, true, false});
    }
    network.points.push_back({"P", pe + 0.3, pn - 0.2, std::nullopt, false, false});
    for (std::size_t s = 0; s < 3; ++s) {
        network.setUps.push_back({s});
        NetworkSight sight;
        sight.setUp = s;
        sight.target = 3;
        sight.direction = 10.0 * static_cast<double>(s);
        sight.horizontal = 100.0 + (s == 0 ? kDelta : 0.0);
        sight.label = std::string(known[s].first) + " to P";
        network.sights.push_back(sight);
    }
    const AdjustmentOutcome outcome = Adjust(network, Instrument{});
    ASSERT_TRUE(outcome.adjustment) << outcome.failure->text;

    const FormatRow* row = ModuleFormat("gpkg");
    ASSERT_NE(row, nullptr);
    const fs::path path = m_dir / "net.gpkg";
    WriterOptions options;
    options.crs = ParseCoordinateSystem("EPSG:32637");
    {
        auto writer = row->create(WriterSetup{WriterSink{nullptr, path}, options, {}});
        FileInfo info;
        info.name = "net.txt";
        writer->BeginFile(info);
        // The known points, and P where the adjustment put it, as tsimport hands them on.
        for (std::size_t i = 0; i < 3; ++i) {
            const NetworkPoint& p = network.points[i];
            writer->Point({p.name, std::nullopt, p.n, p.e, std::nullopt});
        }
        const AdjustedPoint& adjusted = outcome.adjustment->points.at(0);
        writer->Point(
            {"P", std::nullopt, adjusted.n, adjusted.e, std::nullopt, coordinates::Source::Adjusted});
        info.computation = FileComputation{};
        info.computation->network = *outcome.adjustment;
        writer->EndFile(info);
        writer->Finish();
    }
    const auto dataset = Open(path);
    ASSERT_TRUE(dataset);

    OGRLayer* residualsLayer = dataset->GetLayerByName("residuals");
    ASSERT_NE(residualsLayer, nullptr);
    auto residuals = Features(*residualsLayer);
    ASSERT_EQ(residuals.size(), 6u);      // a direction and a distance from each set-up
    std::map<std::string, double> sigma;  // of each station's distance
    for (const auto& f : residuals) {
        EXPECT_STREQ(f->GetFieldAsString("target"), "P");
        const std::string kind = f->GetFieldAsString("kind");
        EXPECT_STREQ(f->GetFieldAsString("unit"), kind == "direction" ? "arcsec" : "m");
        if (kind == "distance") sigma[f->GetFieldAsString("station")] = f->GetFieldAsDouble("sigma");
    }
    ASSERT_EQ(sigma.size(), 3u);
    // The three differ only by a few parts per million of 5 cm.
    const double s = sigma["C"];
    const double w = -kDelta / (s * std::sqrt(2.0));
    ASSERT_GT(std::fabs(w), 3.29) << "the blunder is meant to be found";
    struct Expected {
        const char* station;
        const char* kind;
        double residual, redundancy;
        std::optional<double> w;
    };
    const Expected expected[] = {
        {"A", "distance", -kDelta / 2, 0.5, w}, {"C", "distance", -kDelta / 2, 0.5, w},
        {"B", "distance", 0, 0, std::nullopt},  {"A", "direction", 0, 0, std::nullopt},
        {"B", "direction", 0, 0, std::nullopt}, {"C", "direction", 0, 0, std::nullopt}};
    for (const Expected& e : expected) {
        const OGRFeature* f = nullptr;
        for (const auto& r : residuals) {
            if (std::string(r->GetFieldAsString("station")) == e.station &&
                r->GetFieldAsString("kind") == std::string(e.kind))
                f = r.get();
        }
        ASSERT_NE(f, nullptr) << e.station << ' ' << e.kind;
        const std::string what = std::string(e.station) + " " + e.kind;
        EXPECT_NEAR(f->GetFieldAsDouble("residual"), e.residual,
                    std::string(e.kind) == "direction" ? 1e-3 : 1e-5)
            << what;
        EXPECT_NEAR(f->GetFieldAsDouble("redundancy"), e.redundancy, 1e-4) << what;
        if (e.w) {
            EXPECT_NEAR(f->GetFieldAsDouble("w"), *e.w, 1e-3) << what;
            EXPECT_EQ(f->GetFieldAsInteger("blunder"), 1) << what;
        } else {
            EXPECT_TRUE(f->IsFieldNull(f->GetFieldIndex("w"))) << what;
            EXPECT_TRUE(f->IsFieldNull(f->GetFieldIndex("blunder"))) << what;
        }
        // From the station as given to P as adjusted: δ/2 from the truth toward C.
        const auto* line = dynamic_cast<const OGRLineString*>(f->GetGeometryRef());
        ASSERT_NE(line, nullptr) << what;
        const double bearing = e.station[0] == 'A' ? 30 : e.station[0] == 'B' ? 120 : 210;
        EXPECT_NEAR(line->getX(0), at(bearing).first, 1e-6) << what;
        EXPECT_NEAR(line->getY(0), at(bearing).second, 1e-6) << what;
        EXPECT_NEAR(line->getX(1), pe - kDelta / 2 * std::sin(kPi / 6), 1e-5) << what;
        EXPECT_NEAR(line->getY(1), pn - kDelta / 2 * std::cos(kPi / 6), 1e-5) << what;
    }

    OGRLayer* ellipsesLayer = dataset->GetLayerByName("ellipses");
    ASSERT_NE(ellipsesLayer, nullptr);
    EXPECT_EQ(AuthorityCode(*ellipsesLayer), "32637");
    auto ellipses = Features(*ellipsesLayer);
    ASSERT_EQ(ellipses.size(), 1u) << "the known points have none";
    const OGRFeature& ellipse = *ellipses[0];
    EXPECT_STREQ(ellipse.GetFieldAsString("name"), "P");
    // The adjustment stops within micrometres of its solution.
    const double ce = ellipse.GetFieldAsDouble("e"), cn = ellipse.GetFieldAsDouble("n");
    EXPECT_NEAR(ce, pe - kDelta / 2 * std::sin(kPi / 6), 1e-5);
    EXPECT_NEAR(cn, pn - kDelta / 2 * std::cos(kPi / 6), 1e-5);
    // Moved along AC, P sees B a hair off 120°, and the ellipse tilts the other way, being held
    // hardest across AC: its inverse normal matrix from the three lines, worked here.
    double nee = 0, nen = 0, nnn = 0;
    for (const auto& [name, bearing] : known) {
        const auto [e, n] = at(bearing);
        const double d = std::hypot(e - ce, n - cn), ue = (e - ce) / d, un = (n - cn) / d;
        const double weight = 1 / (sigma[name] * sigma[name]);
        nee += weight * ue * ue, nen += weight * ue * un, nnn += weight * un * un;
    }
    const double det = nee * nnn - nen * nen, qee = nnn / det, qnn = nee / det, qen = -nen / det;
    const double mean = (qee + qnn) / 2, radius = std::hypot((qee - qnn) / 2, qen);
    const double major = std::sqrt(mean + radius), minor = std::sqrt(mean - radius);
    const double bearing = std::fmod(std::atan2(2 * qen, qnn - qee) * 90 / kPi + 180, 180);
    EXPECT_NEAR(bearing, 120, 0.02);
    EXPECT_GT(bearing, 120);
    EXPECT_NEAR(major, s, 1e-6 * s);
    EXPECT_NEAR(minor, s / std::sqrt(2.0), 1e-4 * s);
    EXPECT_NEAR(ellipse.GetFieldAsDouble("semi_major"), major, 1e-9);
    EXPECT_NEAR(ellipse.GetFieldAsDouble("semi_minor"), minor, 1e-9);
    EXPECT_NEAR(ellipse.GetFieldAsDouble("bearing"), bearing, 1e-5);
    EXPECT_EQ(ellipse.GetFieldAsDouble("magnification"), 1000);
    // Drawn 1000 times its size around the adjusted position.
    const auto* polygon = dynamic_cast<const OGRPolygon*>(ellipse.GetGeometryRef());
    ASSERT_NE(polygon, nullptr);
    const OGRLinearRing* ring = polygon->getExteriorRing();
    ASSERT_NE(ring, nullptr);
    EXPECT_TRUE(ring->get_IsClosed());
    double farthest = 0, nearest = 1e9, farthestBearing = 0;
    for (int i = 0; i < ring->getNumPoints(); ++i) {
        const double d = std::hypot(ring->getX(i) - ce, ring->getY(i) - cn);
        if (d > farthest) {
            farthest = d;
            farthestBearing =
                std::fmod(std::atan2(ring->getX(i) - ce, ring->getY(i) - cn) * 180 / kPi + 360, 180);
        }
        nearest = std::min(nearest, d);
    }
    EXPECT_NEAR(farthest, 1000 * major, 1e-5);
    EXPECT_NEAR(nearest, 1000 * minor, 1e-5);
    EXPECT_NEAR(farthestBearing, bearing, 1e-3);

    // Without the adjustment, neither layer.
    compute = true;
    const auto plain = Open(Write("gpkg", "plain.gpkg", "EPSG:32637", std::nullopt, Link()));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->GetLayerByName("residuals"), nullptr);
    EXPECT_EQ(plain->GetLayerByName("ellipses"), nullptr);
}

// GeoPackage's observations wait until the survey ends, but their layer keeps its place among the
// layers a reader lists, where its first feature put it.
TEST_F(GdalFormatsTest, GeoPackageLayersKeepTheirOrder) {
    compute = true;
    const auto dataset = Open(Write("gpkg", "link.gpkg", "EPSG:32637", std::nullopt, Link()));
    ASSERT_TRUE(dataset);
    std::vector<std::string> names;
    for (OGRLayer* layer : dataset->GetLayers()) names.emplace_back(layer->GetName());
    EXPECT_THAT(names, ::testing::ElementsAre("points", "stations", "observations", "traverses",
                                              "orientations", "errors"));
}

TEST_F(GdalFormatsTest, GeoPackageErrorsHaveTheirLinesOrNone) {
    const auto dataset = Open(Write("gpkg", "site.gpkg"));
    ASSERT_TRUE(dataset);
    OGRLayer* layer = dataset->GetLayerByName("errors");
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->GetGeomType(), wkbNone);
    const auto errors = Features(*layer);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0]->GetFieldAsInteger64("line"), 12);
    EXPECT_STREQ(errors[0]->GetFieldAsString("message"), "Не задано имя точки");
    // An error without a line has a null here, not 0, which could be taken for a line number.
    EXPECT_TRUE(errors[1]->IsFieldNull(errors[1]->GetFieldIndex("line")));
}

// Regression: a name was written once for each of its kinds (a station at a point three times),
// on top of its mark, and a height the survey did not give was drawn as 0 m.
TEST_F(GdalFormatsTest, DxfMarksEachKindOnItsLayerAndNamesEachPlaceOnce) {
    Survey survey = Site();
    survey.files[0].points.push_back({"H0", std::nullopt, 6180010, 410010, std::nullopt});
    const auto dataset = Open(Write("dxf", "site.dxf", std::nullopt, std::nullopt, survey));
    ASSERT_TRUE(dataset);
    ASSERT_EQ(dataset->GetLayerCount(), 1);
    auto entities = Features(*dataset->GetLayer(0));
    const auto layerOf = [](const OGRFeatureUniquePtr& entity) {
        return std::string(entity->GetFieldAsString("Layer"));
    };

    struct Mark {
        const char* layer;
        const char* name;  // null: the name is written at the mark of another layer
        double x, y, z;
    };
    const Mark marks[] = {{"POINTS", "R1", 410000, 6180000, 150},
                          {"POINTS", "R2", 410320.25, 6180250.5, 152.3},
                          {"STATIONS", nullptr, 410000, 6180000, 150},
                          {"STATIONS", "R4", 410082.33, 6179952.05, 150.21},
                          {"POINTS_2D", "H0", 410010, 6180010, 0}};
    constexpr double kText = 1.25;  // 2.5 mm at 1:500
    for (const Mark& mark : marks) {
        SCOPED_TRACE(std::string(mark.layer) + " " + (mark.name ? mark.name : "R1"));
        int points = 0, labels = 0;
        for (const auto& entity : entities) {
            const auto* at = dynamic_cast<const OGRPoint*>(entity->GetGeometryRef());
            if (at == nullptr || layerOf(entity) != mark.layer) continue;
            const std::string text = entity->GetFieldAsString("Text");
            if (text.empty() && at->getX() == mark.x && at->getY() == mark.y && at->getZ() == mark.z)
                ++points;
            if (mark.name != nullptr && text == mark.name) {
                ++labels;
                EXPECT_NEAR(at->getX(), mark.x + 0.6 * kText, 1e-9) << "beside the mark";
                EXPECT_NEAR(at->getY(), mark.y + 0.3 * kText, 1e-9);
            }
        }
        EXPECT_EQ(points, 1);
        EXPECT_EQ(labels, mark.name != nullptr ? 1 : 0);
    }
    int r1 = 0, lines = 0;
    for (const auto& entity : entities) {
        if (std::string(entity->GetFieldAsString("Text")) == "R1") ++r1;
        if (layerOf(entity) == "OBSERVATIONS") {
            EXPECT_EQ(wkbFlatten(entity->GetGeometryRef()->getGeometryType()), wkbLineString);
            ++lines;
        }
    }
    EXPECT_EQ(r1, 1) << "R1 is a point and a station at one place";
    EXPECT_EQ(lines, 3) << "R1 to R2, R1 to R4, R4 to R1";
    EXPECT_NE(Named(entities, "Text", "MARK"), nullptr) << "a code is written too";
    EXPECT_NE(Named(entities, "Text", "NEW"), nullptr);
}

// The drawing's header, as a CAD program reads it: $INSUNITS from the coordinate system (inches
// once, so that a CAD program scaled a survey in metres by 39.37; metres for a system in US feet).
TEST_F(GdalFormatsTest, DxfHeaderSaysItsUnitsAndShowsItsPoints) {
    const auto header = [this](const std::optional<std::string>& crs) {
        std::ifstream in(Write("dxf", "site.dxf", crs), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::map<std::string, std::string> values;
        std::istringstream lines(text.substr(0, text.find("ENDSEC")));
        std::string code, value, name;
        while (std::getline(lines, code) && std::getline(lines, value)) {
            if (code == "  9")
                name = value;
            else if (!name.empty() && !values.contains(name))
                values[name] = value;
        }
        return values;
    };
    struct Case {
        std::optional<std::string> crs;
        const char* units;
        const char* measurement;
    };
    for (const Case& c : {Case{std::nullopt, "6", "1"}, Case{"EPSG:32637", "6", "1"},
                          Case{"EPSG:2263", "21", "0"}, Case{"EPSG:2193", "6", "1"}}) {
        SCOPED_TRACE(c.crs.value_or("none"));
        auto values = header(c.crs);
        EXPECT_EQ(values["$INSUNITS"], c.units);
        EXPECT_EQ(values["$MEASUREMENT"], c.measurement);
        EXPECT_EQ(values["$PDMODE"], "34") << "points drawn as a circle with a cross";
        EXPECT_EQ(values["$EXTMIN"], "410000") << "the drawing's extents";
        EXPECT_EQ(values["$EXTMAX"], "410320.25");
        EXPECT_NE(values["$LIMMAX"], "12");
    }
    try {
        Write("dxf", "degrees.dxf", "EPSG:4326");
        ADD_FAILURE() << "a drawing in degrees";
    } catch (const CError& error) {
        EXPECT_EQ(error.Status(), ExitStatus::Usage);
        EXPECT_THAT(std::string(error.what()), ::testing::HasSubstr("in degrees"));
    }
}

// Regression: Shapefile cut text over 254 bytes without a word, and in the middle of a character.
// Each survey file whose text is cut is named once; the shortened field names once per layer.
TEST_F(GdalFormatsTest, ShapefileTextCutAtACharacterAndNamedOncePerFile) {
    Survey survey;
    std::string cyrillic;
    // 600 bytes in all, well over the 254 that a text field holds.
    for (int i = 0; i < 300; ++i) cyrillic += "Ж";  // two bytes each
    for (const char* name : {"a.txt", "b.txt"}) {
        SurveyFile& file = survey.files.emplace_back();
        file.name = name;
        // Both name and code are too long, and so is the next point's name. That makes three cut
        // texts in each of the two files, of which one is reported.
        file.points.push_back({cyrillic, cyrillic, 1, 2, 3});
        // The single byte X shifts the letters: 126 of them end at byte 253 and the next would end
        // at 255, so a cut at 254 would split it.
        file.points.push_back({"X" + cyrillic, std::nullopt, 1, 2, 3});
    }
    // Nothing in this file is too long, so it must not be named in a warning.
    survey.files.emplace_back().name = "c.txt";
    survey.files.back().points.push_back({"SHORT", std::nullopt, 1, 2, 3});
    const auto dataset = Open(Write("shp", "cut", "EPSG:32637", std::nullopt, survey));
    ASSERT_TRUE(dataset);
    auto points = Features(*dataset->GetLayerByName("points"));
    ASSERT_EQ(points.size(), 5u);
    const std::string stored = points[0]->GetFieldAsString("name");
    // 254 bytes are exactly 127 two-byte letters, so the whole width is used here.
    EXPECT_EQ(stored, cyrillic.substr(0, 254));
    EXPECT_EQ(points[1]->GetFieldAsString("name"), ("X" + cyrillic).substr(0, 253)) << "not in a character";

    std::vector<std::string> cuts, names;
    // Sorts the warnings into those about cut text and the rest, which are about shortened field
    // names.
    for (const std::string& warning : warnings) {
        (warning.find("cut to 254 bytes") != std::string::npos ? cuts : names).push_back(warning);
    }
    ASSERT_EQ(cuts.size(), 2u);
    EXPECT_TRUE(cuts[0].starts_with("a.txt: points: name \"ЖЖЖ")) << cuts[0];
    EXPECT_TRUE(cuts[1].starts_with("b.txt: points: name")) << cuts[1];
    EXPECT_EQ(names.size(), 2u) << "stations and observations have long field names";
    EXPECT_NE(names[0].find("instrument_height as instrument"), std::string::npos) << names[0];
}

// Regression: a number too wide for a .dbf field (1e308) was written as 1e23 without a word. The
// driver's warning is passed on, once per survey file and layer.
TEST_F(GdalFormatsTest, ShapefileNumberItCannotHoldIsNamedOncePerFile) {
    Survey survey;
    for (const char* name : {"a.txt", "b.txt"}) {
        SurveyFile& file = survey.files.emplace_back();
        file.name = name;
        for (int i = 0; i < 2; ++i) {
            SurveyStation& station = file.stations.emplace_back();
            station.name = "S" + std::to_string(i);
            station.instrumentHeight = 1e308;
        }
    }
    ASSERT_TRUE(Open(Write("shp", "wide", "EPSG:32637", std::nullopt, survey)));
    std::vector<std::string> wide;
    for (const std::string& warning : warnings) {
        if (warning.find("not successfully written") != std::string::npos) wide.push_back(warning);
    }
    ASSERT_EQ(wide.size(), 2u);
    EXPECT_TRUE(wide[0].starts_with("a.txt: stations: ")) << wide[0];
    EXPECT_TRUE(wide[1].starts_with("b.txt: stations: ")) << wide[1];
}

// The end-of-file mark of each table is written once, after its last record, when the layers are
// written together and when one is written alone.
TEST_F(GdalFormatsTest, ShapefileTablesEndWithOneMark) {
    WriterOptions alone;
    alone.crs = ParseCoordinateSystem("EPSG:32637");
    // Chooses a single layer, which is then written straight to the given .shp path instead of
    // into a folder.
    alone.layer = Layer::Observations;
    const fs::path single = m_dir / "observations.shp";
    // The writer is a temporary that is destroyed at the end of this statement, so its files are
    // finished before they are read below.
    Replay(Site(), *ModuleFormat("shp")->create(WriterSetup{WriterSink{nullptr, single}, alone, {}}));
    const fs::path folder = Write("shp", "site");
    for (const fs::path& table : {folder / "points.dbf", folder / "stations.dbf", folder / "observations.dbf",
                                  m_dir / "observations.dbf"}) {
        std::ifstream in(table, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        // The numbers read below take up bytes 4 to 11 of the header, so a shorter file has to
        // stop the test here.
        ASSERT_GT(bytes.size(), 12u) << table;
        // Reads an unsigned little-endian number, starting from its highest byte: 05 01 gives 1 *
        // 256 + 5 = 261. The cast keeps bytes from 0x80 upwards from turning negative.
        const auto number = [&](std::size_t at, std::size_t size) {
            std::size_t value = 0;
            for (std::size_t i = size; i-- > 0;)
                value = value * 256 + static_cast<unsigned char>(bytes[at + i]);
            return value;
        };
        // The dBASE header holds the number of records at byte 4, its own length at byte 8 and the
        // length of one record at byte 10.
        const std::size_t records = number(4, 4), header = number(8, 2), record = number(10, 2);
        EXPECT_GT(records, 0u) << table;
        // The 1 is the end mark. A mark written twice makes the file a byte longer, and one
        // overwritten by a later record makes it a byte shorter.
        EXPECT_EQ(bytes.size(), header + records * record + 1) << table;
        EXPECT_EQ(bytes.back(), '\x1A') << table;
    }
}

// Regression: a name with a control character or bytes that are no UTF-8 made the KML file no XML.
TEST_F(GdalFormatsTest, KmlHoldsNamesThatXmlCannot) {
    Survey survey = Site();
    // The literal is split before the 1 because a hex escape takes every hex digit that follows,
    // so \xFF1 would be read as one number.
    survey.files[0].points[0].name =
        "R\x01\x1b[31m\xFF"
        "1";
    const auto dataset = Open(Write("kml", "odd.kml", "EPSG:32637", std::nullopt, survey));
    ASSERT_TRUE(dataset);
    auto points = Features(*dataset->GetLayerByName("points"));
    ASSERT_FALSE(points.empty());
    EXPECT_STREQ(points[0]->GetFieldAsString("name"), "R\uFFFD\uFFFD[31m\uFFFD1");
}

TEST_F(GdalFormatsTest, KmlWithoutTheSurveysCoordinateSystemIsRefused) {
    const FormatRow* kml = ModuleFormat("kml");
    ASSERT_NE(kml, nullptr);
    const WriterOptions none;
    // A try block instead of EXPECT_THROW, so that the message can be checked as well.
    try {
        kml->create(WriterSetup{WriterSink{nullptr, m_dir / "site.kml"}, none});
        FAIL() << "kml without --crs";
    } catch (const CError& e) {
        EXPECT_STREQ(
            e.what(),
            "kml needs the coordinate system of the survey to place it on the globe: give it with --crs");
    }
    // The refusal comes from create, before any row is written, and must not leave a file behind.
    EXPECT_FALSE(fs::exists(m_dir / "site.kml"));
}

// Reference: `echo 410320.25 6180250.5 | cs2cs -f %.4f EPSG:32637 EPSG:3857` gives 4182371.9042 7510709.7341.
TEST_F(GdalFormatsTest, ToCrsTransformsOnOutputAndRecordsTheNewSystem) {
    const auto dataset = Open(Write("gpkg", "site.gpkg", "EPSG:32637", "EPSG:3857"));
    ASSERT_TRUE(dataset);
    OGRLayer* layer = dataset->GetLayerByName("points");
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(AuthorityCode(*layer), "3857");
    auto points = Features(*layer);
    const OGRFeature* r2 = Named(points, "name", "R2");
    ASSERT_NE(r2, nullptr);
    const auto* at = dynamic_cast<const OGRPoint*>(r2->GetGeometryRef());
    ASSERT_NE(at, nullptr);
    // A millimetre, which suits a reference given to four decimals.
    EXPECT_NEAR(at->getX(), 4182371.9042, 1e-3);
    EXPECT_NEAR(at->getY(), 7510709.7341, 1e-3);
    // The height passes through the change of system unaltered.
    EXPECT_NEAR(at->getZ(), 152.3, 1e-9);
}

// Regression: one point outside the target system lost the whole output. Now that point (and a
// station there) is written without coordinates and named in a warning; the rest is transformed.
TEST_F(GdalFormatsTest, PointThatCannotBeTransformedLosesOnlyItsGeometry) {
    Survey survey = Site();
    // Coordinates this large have no image in the target projection, so the transformation fails
    // for this point while the others go through.
    survey.files[0].points.push_back({"FAR", std::nullopt, 1e30, 1e30, 0});
    survey.files[0].stations.push_back({"FAR", std::nullopt, 1e30, 1e30, 0, 1.5, std::nullopt, std::nullopt});
    const auto dataset = Open(Write("gpkg", "far.gpkg", "EPSG:32637", "EPSG:3857", survey));
    ASSERT_TRUE(dataset);
    auto points = Features(*dataset->GetLayerByName("points"));
    // Site's three points and FAR, which keeps its row and its name.
    ASSERT_EQ(points.size(), 4u);
    const OGRFeature* far = Named(points, "name", "FAR");
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(far->GetGeometryRef(), nullptr);
    EXPECT_NEAR(dynamic_cast<const OGRPoint*>(Named(points, "name", "R2")->GetGeometryRef())->getX(),
                4182371.9042, 1e-3);
    // One warning for the point and one for the station, in that order. Т5 has no coordinates to
    // transform and so causes none.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_TRUE(warnings[0].starts_with("site.txt: point FAR: cannot transform its coordinates"))
        << warnings[0];
    EXPECT_TRUE(warnings[1].starts_with("site.txt: station FAR: cannot transform")) << warnings[1];
}

TEST_F(GdalFormatsTest, CoordinateSystemDefinitions) {
    // The URN has a double colon because the version between authority and code is left empty.
    EXPECT_EQ(ParseCoordinateSystem("EPSG:28406").urn, "urn:ogc:def:crs:EPSG::28406");
    // Without an authority, the definition is named by its WKT.
    EXPECT_EQ(
        ParseCoordinateSystem("+proj=tmerc +lon_0=39 +k=1 +x_0=500000 +ellps=krass").urn.rfind("PROJCRS[", 0),
        0u);
    for (const char* unknown : {"EPSG:999999", "no such system", ""}) {
        try {
            ParseCoordinateSystem(unknown);
            // ADD_FAILURE lets the loop go on to the next definition, where FAIL would leave the
            // test.
            ADD_FAILURE() << unknown;
        } catch (const CError& e) {
            EXPECT_EQ(e.what(), "unknown coordinate system '" + std::string(unknown) + "'");
        }
    }
}

// tsimport's own GeoJSON names the system in a crs member that GDAL reads.
// With --coordinates plain the system is named in a crs member, which GDAL reads (by default the
// coordinates are WGS 84's, through the GDAL module: the end-to-end cases check them).
TEST_F(GdalFormatsTest, GeoJsonCrsMemberIsReadByGdal) {
    const fs::path path = m_dir / "site.geojson";
    {
        std::ofstream out(path);
        WriterOptions options;
        options.crs = ParseCoordinateSystem("EPSG:32637");
        options.values.emplace("coordinates", "plain");
        const auto writer = FindFormat("geojson")->create(WriterSetup{WriterSink{&out, {}}, options});
        Replay(Site(), *writer);
    }
    const auto dataset = Open(path);
    ASSERT_TRUE(dataset);
    ASSERT_EQ(dataset->GetLayerCount(), 1);
    EXPECT_EQ(AuthorityCode(*dataset->GetLayer(0)), "32637");
}

// A driver may report a failed write and then a warning, which replaces the failure in GDAL's
// error state: the writer must still see it.
TEST(GdalFailureRecorderTest, KeepsTheFirstFailureThatLaterMessagesTalkOver) {
    const gdal::CFailureRecorder recorder;
    CPLError(CE_Warning, CPLE_AppDefined, "a value was rounded");
    CPLError(CE_Failure, CPLE_FileIO, "database or disk is full");
    CPLError(CE_Failure, CPLE_FileIO, "a later failure");
    CPLError(CE_Warning, CPLE_AppDefined, "a later warning");
    EXPECT_EQ(CPLGetLastErrorType(), CE_Warning);
    EXPECT_EQ(recorder.Failures(), 2);
    EXPECT_EQ(recorder.First(), "database or disk is full");
    CPLErrorReset();
}

}  // namespace

// The value PROJ 9.1.1 prints for the point (`proj -V +proj=utm +zone=34 +datum=WGS84` at 20.440249716 E,
// 45.152105481 N, which is E 456000, N 5000000 of EPSG:32634): meridian and parallel scale 0.99962380.
TEST(GridScaleFactor, IsTheProjectionsPointScale) {
    const auto utm = GridScaleFactor(ParseCoordinateSystem("EPSG:32634"), 456000, 5000000);
    ASSERT_TRUE(utm);
    EXPECT_NEAR(*utm, 0.99962380, 6e-9);
    EXPECT_FALSE(GridScaleFactor(ParseCoordinateSystem("EPSG:4326"), 20, 45));
}

// SWEREF 99 TM and ETRS89 / UTM zone 33N are one projection (transverse Mercator on GRS80, 15° E,
// k0 0.9996, E 500000): at E 456000, N 6200000 (14.295531210 E, 55.943361397 N) `proj -V +proj=utm
// +zone=33 +ellps=GRS80` prints 0.99962375, as k0 (1 + (Δλ cos φ)² (1 + η²) / 2) has it. Each
// system is asked again after a place outside it: what is made once per run must not keep a failure.
TEST(GridScaleFactor, IsTheSameForOneProjectionUnderTwoNamesAndAfterAFailure) {
    for (const char* definition : {"EPSG:3006", "EPSG:25833", "EPSG:3006+5613"}) {
        SCOPED_TRACE(definition);
        const CoordinateSystem crs = ParseCoordinateSystem(definition);
        for (int round = 0; round < 2; ++round) {
            const auto scale = GridScaleFactor(crs, 456000, 6200000);
            ASSERT_TRUE(scale);
            EXPECT_NEAR(*scale, 0.99962375, 6e-9);
            EXPECT_FALSE(GridScaleFactor(crs, 456000 + 3000000, 6200000));
        }
    }
}

// Every kind of projected system a survey is given in, each at a place inside its area (x, y in the
// system's own unit, its first axis first, as PROJ and GDAL take them), against the scale computed
// without this code by tests/tsimport/grid_scale_reference.py: PROJ's `proj -V` on the projection's
// parameters, and the textbook series (Snyder 1987) for transverse Mercator, Lambert conformal and
// polar stereographic, which agree to the 8 decimals printed. A wrong factor here once scaled every
// distance by millions (the Earth's radius in metres or feet) or by the wrong meridian's longitude.
TEST(GridScaleFactor, IsTheReferenceScaleUnderEveryKindOfProjection) {
    struct Case {
        const char* definition;
        double x, y, scale;
        const char* kind;
    };
    const Case cases[] = {
        {"EPSG:31468", 4468746.080, 5333535.630, 1.00001200, "northing first, zone prefix 4"},
        {"EPSG:2180", 637231.090, 486786.390, 0.99953125, "northing first, k0 0.9993"},
        {"EPSG:28407", 7413344.620, 6181699.090, 1.00009207, "zone prefix 7, Krassowsky"},
        {"EPSG:31467", 3566271.850, 5935683.180, 1.00005389, "zone prefix 3"},
        {"EPSG:5514", -742949.430, -1042796.970, 0.99990384, "Krovak east-north"},
        {"EPSG:2065", 1161390.000, 598181.190, 0.99990085, "Krovak south-west, Ferro meridian"},
        {"EPSG:2154", 842234.040, 6519470.000, 0.99913811, "Lambert conformal, two parallels"},
        {"EPSG:2154+5720", 842234.040, 6519470.000, 0.99913811, "with a vertical datum"},
        {"EPSG:28992", 121793.920, 486901.270, 0.99991817, "oblique stereographic"},
        {"EPSG:2056", 2683103.160, 1247004.060, 1.00002715, "oblique Mercator"},
        {"EPSG:2056+5728", 2683103.160, 1247004.060, 1.00002715, "with a vertical datum"},
        {"EPSG:2263", 992558.448, 223453.293, 0.99999565, "Lambert, US survey feet"},
        {"EPSG:2227", 6006747.107, 2108528.919, 0.99992923, "Lambert, US survey feet"},
        {"EPSG:2222", 451570.932, 444695.341, 0.99997069, "transverse Mercator, international feet"},
        {"EPSG:27572", 527451.660, 1844645.190, 1.00140391, "Lambert, Paris meridian, grads"},
        {"EPSG:2053", 94952.870, 2899340.050, 1.00011127, "transverse Mercator west-south"},
        {"EPSG:22275", 51300.730, 2533338.030, 1.00003250, "transverse Mercator west-south"},
        {"EPSG:3031", 305467.160, -1289201.540, 0.98378580, "polar stereographic south"},
        {"EPSG:3413", -332729.080, -2823880.460, 1.02077949, "polar stereographic north"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.definition) + ", " + c.kind);
        const auto scale = GridScaleFactor(ParseCoordinateSystem(c.definition), c.x, c.y);
        if (!scale) {
            ADD_FAILURE() << "no factor";
            continue;
        }
        EXPECT_NEAR(*scale, c.scale, 1e-8);
    }
}

// Gauss-Krüger zone 4 given as GDAL takes it besides its code: a PROJ string with and without its
// datum shift, and a .prj file in the older WKT with east-north axes. Each has the factor of the
// code at Munich, and like the code none for local coordinates, which lie far outside the zone:
// the area of use is that of the registered system with the same projection.
TEST(GridScaleFactor, IsTheSameWhateverFormTheDefinitionTakes) {
    const std::string projection = "+proj=tmerc +lat_0=0 +lon_0=12 +k=1 +x_0=4500000 +y_0=0 +ellps=bessel";
    const fs::path prj = tests::TestFolder("gdal") / "zone4.prj";
    std::ofstream(prj)
        << R"(PROJCS["DHDN / 3-degree Gauss-Kruger zone 4",GEOGCS["DHDN",DATUM["Deutsches_Hauptdreiecksnetz",)"
           R"(SPHEROID["Bessel 1841",6377397.155,299.1528128],)"
           R"(TOWGS84[598.1,73.7,418.2,0.202,0.045,-2.455,6.7]],PRIMEM["Greenwich",0],)"
           R"(UNIT["degree",0.0174532925199433]],PROJECTION["Transverse_Mercator"],)"
           R"(PARAMETER["latitude_of_origin",0],PARAMETER["central_meridian",12],)"
           R"(PARAMETER["scale_factor",1],PARAMETER["false_easting",4500000],)"
           R"(PARAMETER["false_northing",0],UNIT["metre",1],AXIS["Easting",EAST],AXIS["Northing",NORTH]])";
    for (const std::string& definition :
         {std::string("EPSG:31468"), projection + " +units=m",
          projection + " +towgs84=598.1,73.7,418.2,0.202,0.045,-2.455,6.7 +units=m +no_defs", prj.string()}) {
        SCOPED_TRACE(definition);
        const CoordinateSystem crs = ParseCoordinateSystem(definition);
        const auto scale = GridScaleFactor(crs, 4468746.080, 5333535.630);
        EXPECT_NEAR(scale.value_or(0), 1.00001200, 1e-8);
        EXPECT_FALSE(GridScaleFactor(crs, 1000, 5000));
    }
}

// No factor where one would mislead: a projection that is not conformal scales a distance by its
// bearing (web maps' Mercator on the ellipsoid at 52.5 N: 1.64405 along the meridian, 1.63996
// along the parallel; equal-area Lambert at 20 E, 45 N: 0.99953 and 1.00050); a place outside the
// system's area (Poland's system in Spain, Ferro-based Krovak in France: its longitudes count from
// a meridian 17.7 degrees west of Greenwich).
TEST(GridScaleFactor, IsNoneWhereTheProjectionGivesNoOneScale) {
    const struct {
        const char* definition;
        double x, y;
    } cases[] = {
        {"EPSG:3857", 1491681.180, 6894699.800},
        {"EPSG:3035", 5108146.570, 2484861.200},
        {"EPSG:2180", -1432830.740, -573752.890},  // Madrid
        {"EPSG:2065", 987672.870, 1626731.590},    // Paris
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.definition);
        EXPECT_FALSE(GridScaleFactor(ParseCoordinateSystem(c.definition), c.x, c.y));
    }
}

namespace {

// EGM96 at (lon, lat) in degrees, read from the grid file itself: its header (big-endian: the
// south-west node's latitude and longitude, the spacing in each, in degrees, then rows and columns)
// and its rows of heights from south to north, interpolated bilinearly between the four nodes round
// the point. None without the file.
std::optional<double> Egm96FromGrid(double lon, double lat) {
    std::ifstream grid("/usr/share/proj/" + std::string(kGeoidModelGrid), std::ios::binary);
    if (!grid) return std::nullopt;
    const auto bigEndian = [&grid](auto& value) {
        unsigned char bytes[sizeof value];
        grid.read(reinterpret_cast<char*>(bytes), sizeof value);
        std::uint64_t bits = 0;
        for (unsigned char byte : bytes) bits = bits << 8 | byte;
        using Bits = std::conditional_t<sizeof value == 8, std::uint64_t, std::uint32_t>;
        const Bits sized = static_cast<Bits>(bits);
        std::memcpy(&value, &sized, sizeof value);
    };
    double south = 0, west = 0, dLat = 0, dLon = 0;
    std::int32_t rows = 0, columns = 0;
    bigEndian(south), bigEndian(west), bigEndian(dLat), bigEndian(dLon), bigEndian(rows), bigEndian(columns);
    if (!grid || rows < 2 || columns < 2 || !(dLat > 0) || !(dLon > 0)) return std::nullopt;
    const auto node = [&](int row, int column) {
        grid.seekg(40 + (static_cast<std::streamoff>(row) * columns + column) * 4);
        float value = 0;
        bigEndian(value);
        return static_cast<double>(value);
    };
    const double x = std::fmod(lon - west + 720.0, 360.0) / dLon, y = (lat - south) / dLat;
    const int column = static_cast<int>(x), row = static_cast<int>(y);
    const double fx = x - column, fy = y - row;
    return (1 - fy) * ((1 - fx) * node(row, column) + fx * node(row, column + 1)) +
           fy * ((1 - fx) * node(row + 1, column) + fx * node(row + 1, column + 1));
}

}  // namespace

// EGM96 at that same point, from the grid file. A compound system on the EGM96 height (EPSG:5773)
// has the same geoid, through PROJ's own transformation.
TEST(GeoidSeparation, IsEgm96ReadFromItsGridAtTheSurvey) {
    const auto expected = Egm96FromGrid(20.440249716, 45.152105481);
    if (!expected) GTEST_SKIP() << "no " << kGeoidModelGrid << " (Debian's proj-data)";
    ASSERT_GT(*expected, 30.0);  // the geoid stands some 40 m above the ellipsoid in the Pannonian basin
    ASSERT_LT(*expected, 50.0);

    const auto model = GeoidSeparation(ParseCoordinateSystem("EPSG:32634"), 456000, 5000000);
    ASSERT_TRUE(model);
    EXPECT_NEAR(model->separation, *expected, 1e-3);
    EXPECT_NE(model->source.find("EGM96"), std::string::npos);
    const auto compound = GeoidSeparation(ParseCoordinateSystem("EPSG:32634+5773"), 456000, 5000000);
    ASSERT_TRUE(compound);
    EXPECT_NEAR(compound->separation, *expected, 1e-3);
    EXPECT_NE(compound->source.find("EGM96 height"), std::string::npos) << compound->source;
    // Outside the zone there is no place to take it at.
    EXPECT_FALSE(GeoidSeparation(ParseCoordinateSystem("EPSG:32634"), 456000 + 3000000, 5000000));
}

// A system whose geographic system counts in grads from Paris, or in degrees from Ferro, is asked
// at the survey's longitude from Greenwich in degrees: Toulouse (1.44 E, 43.60 N) and Brno (16.61 E,
// 49.19 N), the places of the scale's table. Their datums lie within some 100 m of WGS 84's, where
// the model changes by centimetres.
TEST(GeoidSeparation, IsTakenAtTheLongitudeFromGreenwich) {
    const struct {
        const char* definition;
        double x, y, lon, lat;
    } cases[] = {
        {"EPSG:27572", 527451.660, 1844645.190, 1.44, 43.60},
        {"EPSG:2065", 1161390.000, 598181.190, 16.61, 49.19},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.definition);
        const auto expected = Egm96FromGrid(c.lon, c.lat);
        if (!expected) GTEST_SKIP() << "no " << kGeoidModelGrid << " (Debian's proj-data)";
        const auto geoid = GeoidSeparation(ParseCoordinateSystem(c.definition), c.x, c.y);
        if (!geoid) {
            ADD_FAILURE() << "no separation";
            continue;
        }
        EXPECT_NEAR(geoid->separation, *expected, 0.05);
    }
}
