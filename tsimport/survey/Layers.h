#pragma once
// The one table of the layers a survey is written in: each layer's name, its fields with their
// names and types, and the records that feed it. --layer, CSV, JSON, GeoJSON and the GDAL formats
// all read it, so that a layer or a field added here appears in each of them.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tsimport/survey/Survey.h"
#include "tsimport/survey/Writer.h"

namespace tsimport {

enum class FieldType {
    Text,
    Real,
    Integer,
    Boolean,
    Names,  // a list of names: an array in JSON, its JSON text where only text fits
};

// Where a field goes in a format that has more than a row of values.
enum class FieldRole {
    Value,
    File,      // the survey file's name: formats that group the records by file leave it out
    Position,  // n, e or z: the geometry, in the formats that have one
};

// One record of the survey, with what its fields need of the file around it. Exactly one of the
// record pointers is set.
struct Record {
    std::string_view file = {};
    const SurveyPoint* point = nullptr;
    const SurveyStation* station = nullptr;
    const SurveyObservation* observation = nullptr;
    const FileError* error = nullptr;
    const FileWarning* warning = nullptr;
    const coordinates::Traverse* traverse = nullptr;
    const coordinates::Orientation* orientation = nullptr;
    const coordinates::Residual* residual = nullptr;
    const coordinates::AdjustedPoint* adjusted = nullptr;  // an unknown point of the adjustment
    // With a residual or an adjusted point: the adjustment they belong to.
    const coordinates::NetworkAdjustment* adjustment = nullptr;
    std::optional<std::string_view> stationName = std::nullopt;  // an observation's own station
};

// The error ellipses are drawn this many times their size, so that millimetres show on a plan of
// metres; their semi-axes are written as adjusted.
inline constexpr double kEllipseMagnification = 1000;

// A field's value in a record; empty where the file gave none.
using FieldValue = std::variant<std::monostate, std::string_view, double, std::int64_t, bool,
                                const std::vector<std::string>*>;

struct FieldRow {
    const char* name;  // from FieldNames.h
    FieldType type;
    FieldValue (*value)(const Record& record);
    FieldRole role = FieldRole::Value;
};

enum class Geometry { None, Point, Line, Polygon };

struct LayerRow {
    Layer layer;
    const char* name;  // of --layer, and of the layer in every format
    const char* kind;  // of one record, where points and stations share a table
    Geometry geometry;
    Need needs;  // what the import must deliver to fill it
    std::span<const FieldRow> fields;
};

// Every layer, in the order of Layer.
std::span<const LayerRow> Layers();
const LayerRow& LayerOf(Layer layer);
// Null when no layer has that name.
const LayerRow* FindLayer(std::string_view name);

// Points and stations in one table, told apart by `kind`: the stations' fields with `kind` after
// the file. A point has no value in a station's own fields.
std::span<const FieldRow> PlaceFields();

}  // namespace tsimport
