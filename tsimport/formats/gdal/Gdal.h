#pragma once
// What the formats written through GDAL share: coordinate systems, datasets and layers described
// as tables, and a writer that puts the survey into such layers as it comes.
#include <cpl_error.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "tsimport/formats/Format.h"
#include "tsimport/formats/gdal/CheckedFiles.h"
#include "tsimport/survey/Layers.h"
#include "tsimport/survey/Positions.h"
#include "tsimport/sys/Error.h"
#include "tsimport/sys/System.h"
#include "tsimport/sys/TemporaryFile.h"

namespace tsimport::gdal {

// A spatial reference whose x is east and y north, whatever the official axis order of the system.
// Throws CError naming a definition that GDAL does not know.
OGRSpatialReference SpatialReference(const std::string& definition);

// The coordinate system of the coordinates a writer is handed, when the command line gave one.
std::optional<OGRSpatialReference> SpatialReferenceOf(const WriterOptions& options);

struct CTransformationDeleter {
    void operator()(OGRCoordinateTransformation* transformation) const {
        OGRCoordinateTransformation::DestroyCT(transformation);
    }
};
using TransformationPtr = std::unique_ptr<OGRCoordinateTransformation, CTransformationDeleter>;

// Throws CError when PROJ knows no way between the two.
TransformationPtr Transformation(const OGRSpatialReference& from, const OGRSpatialReference& to);

// GDAL's last error message, or `fallback` when it gave none.
std::string LastError(const std::string& fallback);

// A new dataset of `driver` at `path` (a file, or a folder for drivers that write one file a layer).
GDALDatasetUniquePtr CreateDataset(const char* driver, const std::filesystem::path& path,
                                   const std::vector<std::string>& options = {});
// Closes the dataset, writing what the driver held back; throws CError when that fails.
void Close(GDALDatasetUniquePtr& dataset);

// Keeps GDAL's messages from the terminal while it lives, and counts the failures among them: a
// driver may report a failed write in its error state alone, and a later message replaces that.
class CFailureRecorder {
  public:
    CFailureRecorder() = default;
    CFailureRecorder(const CFailureRecorder&) = delete;
    CFailureRecorder& operator=(const CFailureRecorder&) = delete;

    int Failures() const { return m_failures; }
    // The first failure's message.
    const std::string& First() const { return m_first; }

  private:
    static void CPL_STDCALL Record(CPLErr type, CPLErrorNum, const char*);

    int m_failures = 0;  // these before the pusher, which hands GDAL this object
    std::string m_first;
    CPLErrorHandlerPusher m_pusher{Record, this};
};

// The layers a survey can go into, and their fields, are the table's (Layers.h).
using Layer = tsimport::Layer;

// What a layered format keeps of the survey's layers, and how its driver wants them.
struct LayeredFormat {
    const char* driver;
    std::vector<Layer> layers;
    // Drivers that refuse a 2D geometry in a 3D layer (FlatGeobuf) get a height of NaN, "not
    // known", where the file gave none.
    bool alwaysHeight = false;
    // Drivers that write one layer after the other (KML) get the stations, which are few, after
    // every point of every file.
    bool stationsLast = false;
    // Drivers whose writes are cheap only inside a transaction (GeoPackage) get one per this many
    // features; 0: none.
    std::size_t featuresPerTransaction = 0;
    std::vector<std::string> datasetOptions = {};
    // GDAL's settings (configuration options) while the dataset is made, as name and value.
    std::vector<std::pair<const char*, const char*>> settings = {};
    std::vector<std::string> layerOptions = {};
    // The most bytes a text value may hold (Shapefile's 254), 0 for no limit: a longer one is cut
    // at a character's boundary, and the first cut in each survey file is named in a warning.
    std::size_t textLimit = 0;
    // Text goes into XML (KML): what XML cannot hold is replaced.
    bool xmlText = false;
    // The driver leaves out features without geometry (FlatGeobuf).
    bool onlyWithGeometry = false;
    // Heights that the survey did not give. `flatApart`: the driver writes a 2D geometry in a 3D
    // layer with a height of 0 (Shapefile), so such features go into a 2D layer of their own,
    // NAME_2d (a file beside the one -o names, with --layer). `optionalZ`: the driver declares a
    // 3D layer's heights mandatory (GeoPackage), so a layer that holds 2D geometries is declared
    // with heights optional.
    bool flatApart = false;
    bool optionalZ = false;
    // Layers held back in a file beside the output (CStagedLayer) and written when the survey ends:
    // drivers that write one layer after the other (KML) or cannot rewrite a feature (FlatGeobuf) get
    // the observation lines, which a later set-up may still draw, once every line is known.
    std::vector<Layer> staged = {};
    // Drivers that hold an index entry of every feature of every open layer until the dataset
    // closes (FlatGeobuf's spatial index) get every layer staged and, at the end, each written into
    // a file of its own, NAME + this extension in the output folder, closed before the next is
    // written: the entries of one layer are in memory at a time, not of all. Null: one dataset.
    const char* layerApart = nullptr;
    // Staged layers whose own layers are made at the start, where the others are, and only their
    // features held back (Shapefile: a line drawn into a feature already written is a read and a
    // rewrite of its record, a third of the run). With flatApart, the features whose 2D geometry is
    // known as they come wait apart, so that the 2D twin gets each file's as it did unstaged:
    // those first, then the lines drawn at the file's end.
    bool stageFeaturesOnly = false;
    // Drivers that do not report every failed write (Shapefile: a record left with empty
    // attributes) write through CCheckedFiles, which sees every call's result: the first failure
    // ends the writing, as one the driver reported would.
    bool checkedFiles = false;
    // What is left to do to the dataset's files once it is closed; throws CWriteFailure when it fails.
    void (*afterClose)(const std::vector<std::string>& files) = nullptr;
    // The same, with the coordinate system the dataset was written in, when there is one.
    void (*afterCloseInSystem)(const std::vector<std::string>& files,
                               const OGRSpatialReference& srs) = nullptr;
    // Each layer's features in the closed output at `path`, for formats that GDAL can only read back
    // whole into memory; null: counted through GDAL.
    std::map<std::string, GIntBig> (*countWritten)(const std::filesystem::path& path) = nullptr;
};

// Each folder's placemarks in the KML file at `path` (KmlFormat.cpp); throws CWriteFailure when the
// file cannot be read or its document does not end.
std::map<std::string, GIntBig> CountKmlPlacemarks(const std::filesystem::path& path);

// The writer of a layered format for `setup`: every layer of the format, or the one --layer picks,
// in the coordinate system the command line gave.
std::unique_ptr<ISurveyWriter> LayersWriter(const LayeredFormat& format, const WriterSetup& setup);

using tsimport::Position;  // e east, n north in the output
std::unique_ptr<OGRGeometry> PointGeometry(const Position& at);

// The line of each observation from its station to its target (CPositions::Target), where both
// have coordinates. Points all come before any observation; a station may be set up after it is
// observed, and computed points come after the observations, so an observation of a name that
// has no place yet waits for the end of its file.
class CObservationLines {
  public:
    struct Ends {
        std::optional<Position> from, to;
        bool waits = false;  // the target may still come: tell Wait where it went
    };
    // Called at each waiting observation whose target turned out to have coordinates.
    using Resolved = std::function<void(GIntBig id, const Position& from, const Position& to)>;

    void BeginFile();
    void Point(const SurveyPoint& point) { m_places.Point(point); }
    void Station(const SurveyStation& station);
    Ends Observation(const SurveyObservation& observation) const;
    // The name of the latest station: the station of the observations that follow it.
    const std::optional<std::string>& StationName() const { return m_stationName; }
    // Where a traverse passes a name by now (CPositions::StationOrPoint).
    std::optional<Position> StationOrPoint(const std::string& name) const;
    // Keeps an observation of the latest station whose target may still come; `id` is what the
    // caller needs to find the observation again at EndFile (kept cheapest when each is one more
    // than the one before).
    void Wait(GIntBig id, const std::string& target);
    void EndFile(const Resolved& resolved);

  private:
    // Waiting observations that follow one another from one place, their ids one after the other:
    // a set-up's side shots nearly all wait (their targets are computed at the file's end), so a
    // run stands for dozens of them.
    struct Run {
        GIntBig first;
        std::uint32_t count;
        CPositions::Id from;  // a place
    };
    CPositions m_places;
    CPositions::Id m_station = CPositions::kNone;  // the latest station's place
    std::optional<std::string> m_stationName;
    coordinates::CBlocks<Run> m_runs;
    // Each waiting observation's target, as a name of m_places: nearly every target waits for a
    // position computed at the file's end, which names it there anyway.
    coordinates::CBlocks<CPositions::Id> m_targets;
};

// The outline of an adjusted point's standard error ellipse around its position, `magnification`
// times its size, as (e, n) vertices in the adjustment's plane; the first is not repeated at the end.
std::vector<std::pair<double, double>> EllipseVertices(const coordinates::AdjustedPoint& point,
                                                       double magnification);

// The straight line between two positions, 3D when both have a height.
std::unique_ptr<OGRGeometry> LineGeometry(const Position& from, const Position& to);

// A value for a field, in the order of the layer's fields; empty means null.
using FieldOut = std::variant<std::monostate, std::string, double, std::int64_t>;

// The features of a layer held back until the survey ends, in order, in a file of our own beside the
// output, so that memory does not grow with them; the lines drawn into them later (to a target
// placed after its observation) go to a second file, in the order of the features they go into.
// The files are removed when it goes, on every path. Throws CWriteFailure when a write fails.
class CStagedLayer {
  public:
    // `output`: the file or folder being written, beside which the files are made; `name` names
    // the layer in messages.
    CStagedLayer(const std::filesystem::path& output, std::string name);
    CStagedLayer(const CStagedLayer&) = delete;
    CStagedLayer& operator=(const CStagedLayer&) = delete;

    // Returns the feature's number, from 0 on.
    GIntBig Add(const std::vector<FieldOut>& values, const OGRGeometry* geometry);
    GIntBig Count() const { return m_count; }
    // The line of feature `id`, which had none; ids come in increasing order.
    void Draw(GIntBig id, const Position& from, const Position& to);

    // Reading back, once every feature is added: the next feature's geometry, with its late line if
    // it was drawn; false after the last. Then Fill sets its values into `feature`, value i at
    // field `fields[i]`.
    bool Next(std::unique_ptr<OGRGeometry>& geometry);
    void Fill(OGRFeature& feature, const std::vector<int>& fields) const;

  private:
    struct Late {
        GIntBig id = -1;
        Position from, to;
    };
    [[noreturn]] void Fail(const char* what, int error) const;
    void Write(std::FILE* file, const void* bytes, std::size_t size) const;
    void StartReading();
    bool ReadLate();

    std::string m_name;
    std::filesystem::path m_output;
    sys::CTemporary m_features;
    std::optional<sys::CTemporary> m_lines;  // made at the first late line
    GIntBig m_count = 0;
    GIntBig m_lastDrawn = -1;
    std::string m_record;              // the record being written or read
    std::vector<unsigned char> m_wkb;  // a geometry as well-known binary
    std::size_t m_valuesAt = 0;        // where the read record's values start
    bool m_reading = false;
    sys::CFile m_featuresIn, m_linesIn;
    GIntBig m_next = 0;  // the number of the next feature read
    Late m_late;         // the next late line read; id -1 once none is left
};

// Writes the survey into the layers of a layered format as it comes: one feature for every point,
// station, observation and error; a value that the file did not give is null.
class CLayersWriter final : public ISurveyWriter {
  public:
    using Value = FieldOut;

    // `format` must outlive the writer. `srs` is the coordinate system of the coordinates the writer is
    // handed, when known.
    // `warn` hears of values cut to the format's limits, and of field names the driver shortened.
    // With `only`, that one layer is written (a CError when the format has no such layer).
    CLayersWriter(const LayeredFormat& format, const std::filesystem::path& path,
                  std::optional<OGRSpatialReference> srs, WarningSink warn = {},
                  std::optional<Layer> only = std::nullopt);

    void BeginFile(const FileInfo& file) override;
    void Point(const SurveyPoint& point) override;
    void Station(const SurveyStation& station) override;
    void Observation(const SurveyObservation& observation) override;
    void Error(const FileError& error) override;
    void Warning(const FileWarning& warning) override;
    void EndFile(const FileInfo& file) override;
    void Finish() override;
    ~CLayersWriter() override;

  private:
    // With `flat`, the layer's 2D twin, for a format that keeps 2D geometries apart (flatApart).
    void Create(Layer layer, bool flat = false);
    // Where a feature of `layer` with `geometry` goes: the layer itself, or its 2D twin.
    OGRLayer* Target(Layer layer, const OGRGeometry* geometry);
    std::string FlatName(Layer layer) const;
    bool Staged(Layer layer) const;
    // The staged layers into the output, each in full.
    void WriteStaged();
    // Each layer in a dataset of its own (layerApart): every layer is staged.
    bool Apart() const;
    // Up to `most` of `staged`'s features into `layer` (or its 2D twin), value i at field
    // `fields[i]`; false when the checked files failed.
    bool WriteFeatures(Layer layer, CStagedLayer& staged, const std::vector<int>& fields, GIntBig most);
    // A geometry that goes to the layer's 2D twin (flatApart).
    bool Flat(Layer layer, const OGRGeometry* geometry) const;
    GIntBig Stage(Layer layer, const Record& record, const OGRGeometry* geometry);
    // Marks the layers holding 2D geometries as having heights optional (optionalZ).
    void DeclareOptionalHeights();
    // The line of an observation whose station was set up after it, into the feature written then.
    void DrawLine(GIntBig id, const Position& from, const Position& to);
    // One feature for each traverse of the file, a line through its stations where all are placed.
    void AddTraverses(const FileComputation& computation);
    void AddOrientations(const FileComputation& computation);
    // The residual of every observation and the error ellipse of every unknown point of the plan;
    // when the positions were transformed into another system, the outlines drawn there.
    void AddAdjustment(const FileComputation& computation);
    // A layer of what was computed, which only a file with such results gives.
    static bool Computed(Layer layer);
    bool Present(Layer layer) const;
    // Reads the closed output back: drivers that meet a full disk do not all say so.
    void CheckWritten() const;
    std::map<std::string, GIntBig> CountWritten() const;
    std::unique_ptr<OGRGeometry> PointAt(const std::optional<Position>& at) const;
    bool Keeps(Layer layer) const;
    void AddStation(const std::string& file, const SurveyStation& station);
    // The one feature that every feature of `target` is built in, each field set anew: made once,
    // not once a feature.
    OGRFeature* Reused(OGRLayer* target);
    // Returns the feature's id.
    GIntBig Add(Layer layer, const Record& record, std::unique_ptr<OGRGeometry> geometry);
    // `value` as the format can hold it; `layer` and `field` name it in a warning.
    Value Fitted(const FieldValue& value, Layer layer, const char* field);
    void StartTransaction();
    void CommitTransaction();
    // A call through the checked files failed (checkedFiles): nothing more goes to the driver, and
    // Finish throws the failure.
    bool Halted() const;
    // Throws CWriteFailure with `what` when GDAL's last call failed (`done` false) or reported a
    // failure: a driver may report a failed write only in its error state, and later calls into
    // a damaged dataset must not be made.
    void Check(bool done, const std::string& what) const;
    // Throws CWriteFailure with the first failure GDAL reported to this writer, if any.
    void ThrowOnFailures(const std::string& what) const;

    CFailureRecorder m_failures;  // first in, last out: outlives the dataset
    const LayeredFormat& m_format;
    std::vector<Layer> m_kept;  // the format's layers, or the one asked for
    std::optional<OGRSpatialReference> m_srs;
    std::filesystem::path m_path;
    std::optional<CCheckedFiles> m_checked;  // what the dataset is made through (checkedFiles)
    GDALDatasetUniquePtr m_dataset;
    GDALDatasetUniquePtr m_apart;  // the staged layer being written into a file of its own (layerApart)
    bool m_writtenApart[kLayerCount] = {};                // by Layer: written and closed in a file of its own
    std::unique_ptr<CStagedLayer> m_staged[kLayerCount];  // by Layer: null until the layer is begun
    // By Layer: the features of a 2D geometry known as they came (stageFeaturesOnly with flatApart),
    // and at each file's end the count of each stage's features by then.
    std::unique_ptr<CStagedLayer> m_stagedFlat[kLayerCount];
    std::vector<std::pair<GIntBig, GIntBig>> m_fileEnds[kLayerCount];
    std::vector<Value> m_stagedValues;          // a staged feature's, reused
    bool m_writingStaged = false;               // creating the staged layers in the output itself
    std::vector<OGRFeatureUniquePtr> m_reused;  // by layer definition, see Reused
    OGRLayer* m_layers[kLayerCount] = {};       // by Layer; owned by the dataset, null until created
    GIntBig m_added[kLayerCount] = {};          // by Layer: the features the output must hold
    OGRLayer* m_flat[kLayerCount] = {};         // by Layer: the 2D twins (flatApart), null until needed
    GIntBig m_addedFlat[kLayerCount] = {};
    bool m_anyFlat[kLayerCount] = {};  // by Layer: a 2D geometry went into the 3D layer
    // By Layer: each of its fields that is an attribute here, with its index in the layer.
    std::vector<std::pair<const FieldRow*, int>> m_fields[kLayerCount];
    WarningSink m_warn;
    std::string m_file;
    bool m_cutInFile = false;  // a text of this survey file was cut already
    bool m_computed = false;   // positions were computed (not --no-compute): traverses have a layer
    bool m_adjusted = false;   // a file was adjusted by least squares: residuals and ellipses have one
    // By Layer: the driver warned of a value of this survey file it could not hold (a number too
    // wide for a .dbf field) already; said once per file, as a cut text is.
    bool m_driverWarnedInFile[kLayerCount] = {};
    CObservationLines m_lines;
    std::vector<std::pair<std::string, SurveyStation>> m_heldStations;  // with their files
    bool m_inTransaction = false;
    std::size_t m_featuresInTransaction = 0;
};

}  // namespace tsimport::gdal
