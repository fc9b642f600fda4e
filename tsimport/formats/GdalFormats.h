#pragma once
// The formats and coordinate systems that come through GDAL. They live in a module of their own
// (tsimport_gdal), loaded only when one of them is asked for, so that a table, CSV or JSON never
// pays for loading GDAL and PROJ; the listing of those formats stays here, so that --help and
// --format know them without loading anything.
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tsimport/coordinates/Reading.h"
#include "tsimport/formats/Format.h"

namespace tsimport {

// What the GDAL module hands tsimport through its one exported function.
struct GdalService {
    std::string_view version;  // of the tsimport build that made it: the two must be the same
    std::span<const FormatRow> formats;
    CoordinateSystem (*parseCoordinateSystem)(const std::string& definition);
    std::unique_ptr<ISurveyWriter> (*transformingWriter)(std::unique_ptr<ISurveyWriter> inner,
                                                         const CoordinateSystem& from,
                                                         const CoordinateSystem& to, WarningSink warn);
    // CoordinateWriter (formats/gdal/CoordinateSystems.h).
    std::unique_ptr<ISurveyWriter> (*coordinateWriter)(std::unique_ptr<ISurveyWriter> inner,
                                                       const CoordinateSystem& from,
                                                       const CoordinateSystem& to, WarningSink warn,
                                                       WarningSink fail);
    // The projection's point scale factor at (e, n), for --crs on ground distances.
    std::optional<double> (*gridScaleFactor)(const CoordinateSystem& crs, double e, double n);
    // Why there is none, where there is none.
    std::string (*noGridScale)(const CoordinateSystem& crs, double e, double n);
    // The geoid's separation there, for the height reduction.
    std::optional<coordinates::Geoid> (*geoidSeparation)(const CoordinateSystem& crs, double e, double n);
};
using GdalServiceFunction = const GdalService* (*)();
inline constexpr const char* kGdalServiceFunction = "TsimportGdalService";
extern const char* const kGdalModuleFileName;

// The options of the DXF drawing.
inline std::vector<std::string> DxfLayerChoices() { return {"kind", "code"}; }
inline const FormatOption kDxfLayersOption{
    "dxf-layers",
    "The layers of the drawing: kind (points, stations, computed, adjusted, observations, traverses) "
    "or code, a layer per point code; kind by default",
    "dxf", DxfLayerChoices};
inline const FormatOption kScaleOption{
    "dxf-scale", "The drawing's scale, N for 1:N: its names are 2.5 mm high on paper; 500 by default", "dxf"};
inline const FormatOption* const kDxfOptions[] = {&kDxfLayersOption, &kScaleOption};

// A Shapefile is its .shp with these beside it: the index, the table, the coordinate system, the
// code page, and the spatial indexes that other programs add (which would describe a new .shp
// wrongly).
inline constexpr std::string_view kShapefileSidecars[] = {".shx", ".dbf", ".prj", ".cpg",
                                                          ".qix", ".sbn", ".sbx"};

// The GDAL formats as --help lists them, in its order. Writers are made by the module (`create`
// is null here): each of its format files takes its row from this table and adds its writer.
inline const FormatRow kGdalFormats[] = {
    {"gpkg",
     "GeoPackage (-o FILE): layers points, stations, observations (lines to the targets), errors and "
     "traverses (lines through their stations)",
     kWholeSurvey, SinkKind::Path, nullptr, kLayeredOptions},
    {"shp", "a folder of Shapefiles (-o FOLDER): points, stations and observations",
     Need::Points | Need::Stations | Need::Observations, SinkKind::Folder, nullptr, kLayeredOptions, false,
     false, kShapefileSidecars},
    {"dxf",
     "DXF drawing (-o FILE): points and stations with their names on layers by kind (POINTS, "
     "STATIONS, COMPUTED, ADJUSTED) or by code, sight lines on OBSERVATIONS, traverses on TRAVERSES",
     Need::Points | Need::Stations | Need::Observations, SinkKind::Path, nullptr, kDxfOptions, false, true},
    {"landxml",
     "LandXML 1.2 (-o FILE): each file a survey, its points with coordinates as CgPoints, its set-ups "
     "and sights as InstrumentSetups and RawObservations, its traverses as PlanFeatures",
     Need::Points | Need::Stations | Need::Observations,
     SinkKind::Path,
     nullptr,
     {},
     false,
     true},
    {"kml",
     "KML (-o FILE): points and stations with their names, observation lines and traverses, in WGS 84; "
     "needs --crs",
     Need::Points | Need::Stations | Need::Observations, SinkKind::Path, nullptr, kLayeredOptions},
    {"fgb",
     "a folder of FlatGeobuf files (-o FOLDER): the points and stations that have coordinates, "
     "observation lines and traverses",
     Need::Points | Need::Stations | Need::Observations, SinkKind::Folder, nullptr, kLayeredOptions},
};

// Null when `name` is no GDAL format.
const FormatRow* FindGdalFormat(std::string_view name);

// The listed row of `name` with the writer `create`; how the module's format files make their rows.
FormatRow GdalFormatRow(std::string_view name, decltype(FormatRow::create) create);

// The listed rows with writers that load the module when they are made: the rows of Formats().
std::span<const FormatRow> GdalFormatsOnDemand();

// The module, loaded on the first call; throws CError (status 2) saying that `purpose` needs GDAL,
// what is missing and how to get it.
const GdalService& Gdal(const std::string& purpose);
// Why the module cannot be loaded (it is loaded to find out), or nothing when it can.
std::optional<std::string> GdalUnavailable();

}  // namespace tsimport

// The GDAL module's entry point (kGdalServiceFunction); the unit tests link the writers directly.
#ifndef _WIN32
extern "C" __attribute__((visibility("default"))) const tsimport::GdalService* TsimportGdalService();
#endif
