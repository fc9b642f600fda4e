// The GDAL formats' shared part: coordinate systems, datasets, and the writer that puts the survey
// into a format's layers as it comes.
#include "tsimport/formats/gdal/Gdal.h"

#include <cpl_string.h>
#include <cpl_vsi.h>
#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <numbers>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/Utf8.h"
#include "tsimport/formats/JsonText.h"
#include "tsimport/survey/FieldNames.h"
#include "tsimport/survey/SafeText.h"
#include "tsimport/sys/System.h"
#include "tsimport/sys/SystemText.h"

namespace tsimport::gdal {

// Makes GDAL's system from a definition in one of the forms SetFromUserInput reads, such as
// "EPSG:4326". An empty or unreadable definition is reported as a usage error that quotes it as
// given, so a caller that gets a value back has a system it can use.
OGRSpatialReference SpatialReference(const std::string& definition) {
    // GDAL's messages kept from the terminal: what failed comes back as an exception.
    const CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
    OGRSpatialReference srs;
    if (definition.empty() || srs.SetFromUserInput(definition.c_str()) != OGRERR_NONE) {
        throw CError(ExitStatus::Usage, "unknown coordinate system '" + definition + "'");
    }
    // Coordinates go in as east, then north. Without this, GDAL would follow the axis order of the
    // system's authority, and EPSG:4326, which puts latitude first, would get its two values
    // swapped.
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return srs;
}

// No system given is not an error: the result is empty, and Create then makes the layers without
// one. A system that is given but cannot be read throws, as in SpatialReference.
std::optional<OGRSpatialReference> SpatialReferenceOf(const WriterOptions& options) {
    if (!options.crs) return std::nullopt;
    return SpatialReference(options.crs->definition);
}

// The transformation follows the axis mapping that each system carries, so both should come from
// SpatialReference: points then go in and come out east first. When GDAL finds no way between the
// two, the result is an exception, never a null pointer.
TransformationPtr Transformation(const OGRSpatialReference& from, const OGRSpatialReference& to) {
    // The quiet handler stops the printing alone: GDAL still keeps the message, which is what
    // LastError reads below.
    const CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
    TransformationPtr transformation(OGRCreateCoordinateTransformation(&from, &to));
    if (!transformation) {
        throw CError(ExitStatus::Usage, LastError("no transformation between the coordinate systems"));
    }
    return transformation;
}

namespace {

// GDAL's `message`, or `fallback` when it gave none.
std::string Reason(const char* message, const std::string& fallback) {
    // GDAL gives an empty text when no error has been recorded, so null and empty both lead to the
    // fallback.
    if (message == nullptr || *message == '\0') return fallback;
    std::string reason = message;
    // Some drivers quote the whole statement that failed before the reason ("sqlite3_exec(CREATE
    // TABLE ...) failed: database or disk is full"): the reason is what the user needs.
    constexpr std::size_t kLongest = 200;
    // Only a message of more than 200 bytes is shortened, and from its last ": " on:
    // "sqlite3_exec(CREATE TABLE ...) failed: database or disk is full", if long enough, leaves
    // "database or disk is full". A shorter one keeps its full context, as does a long one without
    // a colon and space.
    if (const std::size_t at = reason.rfind(": "); reason.size() > kLongest && at != std::string::npos) {
        reason.erase(0, at + 2);
    }
    return reason;
}

}  // namespace

// GDAL keeps its last message per thread until it is reset or replaced. Callers therefore reset
// the error state just before the call they watch, or an older message could be given as the
// reason.
std::string LastError(const std::string& fallback) { return Reason(CPLGetLastErrorMsg(), fallback); }

// Makes an empty vector dataset and never returns null: an unknown driver and a failed creation
// both throw CWriteFailure. The options are passed to the driver as they stand, each a NAME=VALUE
// text.
GDALDatasetUniquePtr CreateDataset(const char* driverName, const std::filesystem::path& path,
                                   const std::vector<std::string>& options) {
    // GDAL knows no driver by name until they are registered. The flag has that done once in the
    // process, by whichever thread makes the first dataset, while others wait for it.
    static std::once_flag registered;
    std::call_once(registered, [] { GDALAllRegister(); });
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(driverName);
    if (driver == nullptr) throw CWriteFailure(std::string("GDAL has no ") + driverName + " driver");
    CPLStringList list;
    for (const std::string& option : options) list.AddString(option.c_str());
    CPLErrorReset();
    // No width, height or bands, and no pixel type: this is how GDAL is asked for a dataset of
    // vector layers.
    GDALDatasetUniquePtr dataset(
        driver->Create(sys::PathToUtf8(path).c_str(), 0, 0, 0, GDT_Unknown, list.List()));
    if (!dataset) throw CWriteFailure(LastError("cannot create " + sys::PathToUtf8(path)));
    return dataset;
}

namespace {

// The dataset of `format` at `path`, made under the format's settings, which are then as they were.
GDALDatasetUniquePtr CreateFormatDataset(const LayeredFormat& format, const std::filesystem::path& path) {
    // What each setting was on this thread, with nullopt for one that was not set: giving null
    // back to GDAL later unsets it, which differs from setting it to an empty text.
    std::vector<std::pair<const char*, std::optional<std::string>>> before;
    for (const auto& [name, value] : format.settings) {
        const char* was = CPLGetThreadLocalConfigOption(name, nullptr);
        before.emplace_back(name, was ? std::make_optional<std::string>(was) : std::nullopt);
        CPLSetThreadLocalConfigOption(name, value);
    }
    // Restores in its destructor, so the settings go back when the creation throws as well. It is
    // declared after `before` and so destroyed first, while the list it refers to still exists.
    struct CRestore {
        decltype(before)& settings;
        ~CRestore() {
            for (const auto& [name, was] : settings)
                CPLSetThreadLocalConfigOption(name, was ? was->c_str() : nullptr);
        }
    } restore{before};
    // The dataset is made before the restorer's destructor runs, so the driver sees the format's
    // settings while it creates, and they no longer hold once the caller has the result.
    return gdal::CreateDataset(format.driver, path, format.datasetOptions);
}

}  // namespace

// Drivers may write much of a file only as it closes, and a destructor returns nothing, so success
// is read from GDAL's error state. The pointer is null afterwards even when this throws: a close
// is not tried twice.
void Close(GDALDatasetUniquePtr& dataset) {
    CPLErrorReset();
    dataset.reset();
    if (CPLGetLastErrorType() >= CE_Failure) throw CWriteFailure(LastError("cannot finish the output"));
}

// GDAL calls this for each message while the recorder is its error handler, with the recorder as
// the handler's user data. Warnings are passed over. Each failure counts but only the first one's
// text is kept; if that came without text, First stays empty and ThrowOnFailures uses its own
// words.
void CPL_STDCALL CFailureRecorder::Record(CPLErr type, CPLErrorNum, const char* message) {
    if (type < CE_Failure) return;
    auto& self = *static_cast<CFailureRecorder*>(CPLGetErrorHandlerUserData());
    if (self.m_failures++ == 0 && message != nullptr) self.m_first = message;
}

namespace {

// The name of a layer's 2D twin is the layer's with this after it.
constexpr const char* kFlatSuffix = "_2d";

// By Geometry.
constexpr OGRwkbGeometryType kGeometryTypes[] = {wkbNone, wkbPoint25D, wkbLineString25D, wkbPolygon};

// A field's type in GDAL, and what a reader makes of it; a list of names is its JSON text, as in the
// JSON output.
// By FieldType.
constexpr std::pair<OGRFieldType, OGRFieldSubType> kTypes[] = {{OFTString, OFSTNone},
                                                               {OFTReal, OFSTNone},
                                                               {OFTInteger64, OFSTNone},
                                                               {OFTInteger, OFSTBoolean},
                                                               {OFTString, OFSTJSON}};
// The enumerator's number is the index, so kTypes must keep the order of FieldType, with an entry
// for each: a type added there needs its pair here.
std::pair<OGRFieldType, OGRFieldSubType> TypeOf(FieldType type) { return kTypes[static_cast<int>(type)]; }

using Value = CLayersWriter::Value;

// Writes one fitted value. The last case matters as much as the others: the features are used
// again, so an unknown value must be set to null or the previous feature's value would stay in the
// field. Booleans come here as the integers 0 and 1.
void Set(OGRFeature& feature, int field, const Value& value) {
    if (const auto* text = std::get_if<std::string>(&value)) {
        feature.SetField(field, text->c_str());
    } else if (const auto* number = std::get_if<double>(&value)) {
        feature.SetField(field, *number);
    } else if (const auto* integer = std::get_if<std::int64_t>(&value)) {
        feature.SetField(field, static_cast<GIntBig>(*integer));
    } else {
        feature.SetFieldNull(field);
    }
}

}  // namespace

// The line has heights only when both ends do: from a height of 10 to an end without one it is 2D,
// and the known 10 is dropped. Flat later reads from this whether the line belongs in a 3D layer.
std::unique_ptr<OGRGeometry> LineGeometry(const Position& from, const Position& to) {
    auto line = std::make_unique<OGRLineString>();
    if (from.z && to.z) {
        line->addPoint(from.e, from.n, *from.z);
        line->addPoint(to.e, to.n, *to.z);
    } else {
        line->addPoint(from.e, from.n);
        line->addPoint(to.e, to.n);
    }
    return line;
}

std::unique_ptr<OGRGeometry> PointGeometry(const Position& at) {
    return at.z ? std::make_unique<OGRPoint>(at.e, at.n, *at.z) : std::make_unique<OGRPoint>(at.e, at.n);
}

// Names are looked up within one file: without this, a target of the new file could be joined to a
// place of the same name in the one before. The last station goes too, so an observation that
// precedes the new file's first station gets no start.
void CObservationLines::BeginFile() {
    m_places.Clear();
    m_runs.Clear();
    m_targets.Clear();
    m_station = CPositions::kNone;
    m_stationName.reset();
}

// Makes this station the start of the observations that follow, until the next one is set up. It
// must be called before them, as they do not carry its place themselves.
void CObservationLines::Station(const SurveyStation& station) {
    m_station = m_places.Station(station);
    m_stationName = station.name;
}

std::optional<Position> CObservationLines::StationOrPoint(const std::string& name) const {
    const CPositions::Id at = m_places.StationOrPoint(m_places.Find(name));
    if (at == CPositions::kNone) return std::nullopt;
    return m_places.At(at);
}

// Looks up both ends as the file stands now. With both known the line can be drawn at once; with a
// start but no target yet, `waits` asks the caller to pass the feature's id to Wait. Without a
// start it does not wait, since no later target could complete the line.
CObservationLines::Ends CObservationLines::Observation(const SurveyObservation& observation) const {
    Ends ends;
    if (observation.station && m_station != CPositions::kNone) ends.from = m_places.At(m_station);
    const CPositions::Id to = m_places.Target(m_places.Find(observation.target));
    if (to != CPositions::kNone) {
        ends.to = m_places.At(to);
    } else {
        ends.waits = ends.from.has_value();
    }
    return ends;
}

// Remembers an observation whose target is not yet known. Neighbouring ids from one station share
// a run: ids 5, 6, 7 and 9 from one station become a run of three from 5 and a run of one from 9,
// so a long series costs little more than its targets.
void CObservationLines::Wait(GIntBig id, const std::string& target) {
    if (m_station == CPositions::kNone) return;  // only an observation with a line's start waits
    // One target for each waiting observation, in the order of the ids within the runs. EndFile
    // pairs the two by counting, so a target must be added whether the run is extended or a new
    // one is begun.
    m_targets.Add() = m_places.Name(target);
    if (m_runs.Size() != 0) {
        Run& last = m_runs[m_runs.Size() - 1];
        // A run grows only by the very next id from the same station. A count that is full begins
        // a new run instead of wrapping to zero.
        if (last.from == m_station && last.first + last.count == id && last.count != UINT32_MAX) {
            ++last.count;
            return;
        }
    }
    m_runs.Add() = {id, 1, m_station};
}

// Looks up each waiting target again, now that the whole file is known, and hands over the lines
// that can be drawn. They come in the order in which they began to wait, which gives
// CStagedLayer::Draw its rising ids.
void CObservationLines::EndFile(const Resolved& resolved) {
    std::uint32_t next = 0;  // the next target
    for (std::uint32_t r = 0; r < m_runs.Size(); ++r) {
        const Run& run = m_runs[r];
        for (std::uint32_t k = 0; k < run.count; ++k) {
            // The index moves on for a target that is still unknown too: skipping it would give
            // every later observation its neighbour's target. The feature of such an observation
            // keeps its place in the layer, without a line.
            const CPositions::Id to = m_places.Target(m_targets[next++]);
            if (to != CPositions::kNone) resolved(run.first + k, m_places.At(run.from), m_places.At(to));
        }
    }
    m_runs.Clear();
    m_targets.Clear();
}

namespace {

// A staged value's kind, the first byte of each value in a record.
enum StagedKind : unsigned char { kNull, kText, kReal, kInteger };

// Copies the value's bytes in the machine's own order and without padding between values. That is
// enough here, since the same run reads them back with Take.
template <typename T>
void Append(std::string& record, const T& value) {
    record.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Values lie in a record at any offset, so they are copied out and not read through a cast
// pointer, which could be misaligned. The length is not checked here: the caller makes sure that
// the bytes are there.
template <typename T>
T Take(const std::string& record, std::size_t at) {
    T value;
    std::memcpy(&value, record.data() + at, sizeof value);
    return value;
}

// A late line's record: its feature, then each end's east, north and height (NaN for none), then
// which ends have a height.
constexpr std::size_t kLateSize = sizeof(GIntBig) + 6 * sizeof(double) + 1;
// 1 MiB for each staged stream, so that the small records reach the disk in large blocks.
constexpr std::size_t kStagedBuffer = std::size_t{1} << 20;

// Turns a system error into the failure the writer reports, with the layer's name. The name is
// passed in because this already runs while the CStagedLayer is being constructed.
sys::CTemporary StageFile(const std::filesystem::path& output, const std::string& name) {
    try {
        return sys::CTemporary::File(output);
    } catch (const std::system_error& error) {
        throw CWriteFailure("cannot stage layer " + name + ": " + error.code().message());
    }
}

}  // namespace

// The members are started in the order of their declaration, and m_features reads m_name: m_name
// must stay declared before it, or StageFile would get a string that does not exist yet.
CStagedLayer::CStagedLayer(const std::filesystem::path& output, std::string name)
    : m_name(std::move(name)), m_output(output), m_features(StageFile(output, m_name)) {
    // The buffer can be set only before the first read or write on a stream, so this belongs in
    // the constructor.
    std::setvbuf(m_features.Stream(), nullptr, _IOFBF, kStagedBuffer);
}

// Never returns. An `error` of 0 means the system reported nothing, and the message then says that
// the file ends early; the reading methods also pass 0 for a record whose sizes do not add up.
void CStagedLayer::Fail(const char* what, int error) const {
    throw CWriteFailure(std::string(what) + " layer " + m_name + ": " +
                        (error != 0 ? sys::ErrorText(error) : std::string("the file ends early")));
}

// errno is cleared first so that Fail cannot name an older error. The stream is buffered: a full
// disk may show only at a later write, or when StartReading closes the file.
void CStagedLayer::Write(std::FILE* file, const void* bytes, std::size_t size) const {
    errno = 0;
    if (std::fwrite(bytes, 1, size, file) != size) Fail("cannot stage", errno);
}

// Writes one feature to the end of the staging file and returns its number there, counted in the
// order of adding. Next counts the same way when it reads, so the number needs no place in the
// record; Draw takes it to name the feature.
GIntBig CStagedLayer::Add(const std::vector<FieldOut>& values, const OGRGeometry* geometry) {
    // A record: its size, the geometry's size and its well-known binary, then each value as its kind
    // and its bytes.
    m_record.clear();
    const std::size_t wkbSize = geometry != nullptr ? geometry->WkbSize() : 0;
    // The geometry's size is written even when it is 0, so a record has at least these four bytes,
    // and Next rejects a shorter one.
    Append(m_record, static_cast<std::uint32_t>(wkbSize));
    if (geometry != nullptr) {
        m_wkb.resize(wkbSize);
        // Next names the same variant when it reads this back; the byte order is part of the
        // binary itself.
        geometry->exportToWkb(wkbNDR, m_wkb.data(), wkbVariantIso);
        m_record.append(reinterpret_cast<const char*>(m_wkb.data()), wkbSize);
    }
    // No field numbers are stored, so Fill must be given the fields in this same order. A record
    // without geometry holding the text "ab" and a null takes 4 bytes for the geometry's size, 1 +
    // 4 + 3 for the text and 1 for the null: 13, with 4 more in the file for the record's own
    // size.
    for (const FieldOut& value : values) {
        if (const auto* text = std::get_if<std::string>(&value)) {
            m_record.push_back(static_cast<char>(kText));
            Append(m_record, static_cast<std::uint32_t>(text->size()));
            m_record.append(text->c_str(), text->size() + 1);  // with its end, for GDAL
        } else if (const auto* number = std::get_if<double>(&value)) {
            m_record.push_back(static_cast<char>(kReal));
            Append(m_record, *number);
        } else if (const auto* integer = std::get_if<std::int64_t>(&value)) {
            m_record.push_back(static_cast<char>(kInteger));
            Append(m_record, *integer);
        } else {
            m_record.push_back(static_cast<char>(kNull));
        }
    }
    const auto size = static_cast<std::uint32_t>(m_record.size());
    Write(m_features.Stream(), &size, sizeof size);
    Write(m_features.Stream(), m_record.data(), m_record.size());
    return m_count++;
}

// Keeps a line found after its feature was staged. The feature's record is not touched, as it lies
// somewhere in the middle of a file of records of varying length; the line goes to a second file,
// which is begun with the first such line. Next joins the two.
void CStagedLayer::Draw(GIntBig id, const Position& from, const Position& to) {
    // Reading back merges the two files in one pass, which needs the lines in the features' order.
    if (id <= m_lastDrawn || id >= m_count) throw std::logic_error("late lines out of order");
    m_lastDrawn = id;
    if (!m_lines) {
        m_lines.emplace(StageFile(m_output, m_name));
        std::setvbuf(m_lines->Stream(), nullptr, _IOFBF, kStagedBuffer);
    }
    constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
    // A NaN fills the place of an unknown height so that all records have one size. What counts
    // when reading is the last byte: 1 for a height at the start, 2 at the end, 3 for both.
    const double numbers[6] = {from.e, from.n, from.z.value_or(kNone), to.e, to.n, to.z.value_or(kNone)};
    const unsigned char heights = (from.z ? 1 : 0) | (to.z ? 2 : 0);
    // Put together byte by byte, as a struct could have padding: 8 bytes of id, 6 times 8 of
    // numbers and 1 for the heights make 57.
    char record[kLateSize];
    std::memcpy(record, &id, sizeof id);
    std::memcpy(record + sizeof id, numbers, sizeof numbers);
    record[kLateSize - 1] = static_cast<char>(heights);
    Write(m_lines->Stream(), record, kLateSize);
}

// Ends the writing and opens the files for reading, so Add and Draw must not be called after the
// first Next. The first late line is read at once, because Next compares each feature with a line
// already in m_late.
void CStagedLayer::StartReading() {
    m_reading = true;
    const auto reopen = [this](sys::CTemporary& written, sys::CFile& in) {
        errno = 0;
        // Closing empties the buffer, so the last blocks may fail to reach the disk only here.
        // Without this check the loss would be met later, as a file that ends early.
        if (!written.Close()) Fail("cannot stage", errno);
        errno = 0;
        in.reset(sys::OpenFile(written.Path(), "rb"));
        if (!in) Fail("cannot read back", errno);
        std::setvbuf(in.get(), nullptr, _IOFBF, kStagedBuffer);
    };
    reopen(m_features, m_featuresIn);
    if (m_lines) reopen(*m_lines, m_linesIn);
    ReadLate();
}

// Moves m_late on to the next late line. The id is set to -1 first, which matches no feature, so
// once the lines run out Next goes on without asking again.
bool CStagedLayer::ReadLate() {
    m_late.id = -1;
    if (!m_linesIn) return false;
    char record[kLateSize];
    errno = 0;
    const std::size_t got = std::fread(record, 1, kLateSize, m_linesIn.get());
    // Nothing at all at the file's end is the normal end. A part of a record, or a read error,
    // goes to Fail below.
    if (got == 0 && std::feof(m_linesIn.get())) return false;
    if (got != kLateSize) Fail("cannot read back", errno);
    double numbers[6];
    std::memcpy(&m_late.id, record, sizeof m_late.id);
    std::memcpy(numbers, record + sizeof m_late.id, sizeof numbers);
    const auto heights = static_cast<unsigned char>(record[kLateSize - 1]);
    m_late.from = {numbers[0], numbers[1], (heights & 1) ? std::make_optional(numbers[2]) : std::nullopt};
    m_late.to = {numbers[3], numbers[4], (heights & 2) ? std::make_optional(numbers[5]) : std::nullopt};
    return true;
}

// Reads the next feature and gives its geometry, or null for none; its values stay in m_record
// until the next call, for Fill. Returns false at the end. Each size is checked before it is used,
// so a damaged staging file ends in a CWriteFailure and not in a read past the record.
bool CStagedLayer::Next(std::unique_ptr<OGRGeometry>& geometry) {
    if (!m_reading) StartReading();
    geometry.reset();
    std::uint32_t size = 0;
    errno = 0;
    const std::size_t got = std::fread(&size, 1, sizeof size, m_featuresIn.get());
    if (got == 0 && std::feof(m_featuresIn.get())) {
        // A file that was cut exactly between two records looks like a normal end. The count of
        // what was added tells the difference.
        if (m_next != m_count) Fail("cannot read back", 0);
        return false;
    }
    if (got != sizeof size || size < sizeof(std::uint32_t)) Fail("cannot read back", errno);
    m_record.resize(size);
    errno = 0;
    if (std::fread(m_record.data(), 1, size, m_featuresIn.get()) != size) Fail("cannot read back", errno);
    const auto wkbSize = Take<std::uint32_t>(m_record, 0);
    // The subtraction cannot wrap, since a size below four bytes was refused above.
    if (wkbSize > size - sizeof(std::uint32_t)) Fail("cannot read back", 0);
    m_valuesAt = sizeof(std::uint32_t) + wkbSize;
    const GIntBig id = m_next++;
    // A line drawn late takes the place of the staged geometry. With late lines for features 2 and
    // 4, m_late holds 2 while 0 and 1 go by, matches at the third call and is moved on to 4. A
    // rising order in both files is what makes this single comparison enough.
    if (m_late.id == id) {
        geometry = LineGeometry(m_late.from, m_late.to);
        ReadLate();
    } else if (wkbSize > 0) {
        OGRGeometry* read = nullptr;
        if (OGRGeometryFactory::createFromWkb(m_record.data() + sizeof(std::uint32_t), nullptr, &read,
                                              wkbSize, wkbVariantIso) != OGRERR_NONE) {
            Fail("cannot read back", 0);
        }
        // GDAL has allocated the geometry and leaves it to the caller; the pointer takes it over
        // here.
        geometry.reset(read);
    }
    return true;
}

// Puts the values of the record last read by Next into a feature. `fields` holds the driver's
// field indices in the order in which Stage wrote the values, and each takes one value, nulls
// included, which also clears what a reused feature held before.
void CStagedLayer::Fill(OGRFeature& feature, const std::vector<int>& fields) const {
    std::size_t at = m_valuesAt;
    const auto need = [&](std::size_t bytes) {
        // `at` moves only past bytes that were checked, so it never exceeds the record's size and
        // the difference cannot wrap.
        if (bytes > m_record.size() - at) Fail("cannot read back", 0);
    };
    for (const int field : fields) {
        need(1);
        const auto kind = static_cast<unsigned char>(m_record[at++]);
        if (kind == kText) {
            need(sizeof(std::uint32_t));
            const auto length = Take<std::uint32_t>(m_record, at);
            at += sizeof(std::uint32_t);
            // Widened before the 1 is added: as a 32-bit sum, the largest length would wrap to 0
            // and pass the check.
            need(std::size_t{length} + 1);
            feature.SetField(field, m_record.data() + at);
            at += std::size_t{length} + 1;
        } else if (kind == kReal) {
            need(sizeof(double));
            feature.SetField(field, Take<double>(m_record, at));
            at += sizeof(double);
        } else if (kind == kInteger) {
            need(sizeof(std::int64_t));
            feature.SetField(field, static_cast<GIntBig>(Take<std::int64_t>(m_record, at)));
            at += sizeof(std::int64_t);
        } else if (kind == kNull) {
            feature.SetFieldNull(field);
        } else {
            Fail("cannot read back", 0);
        }
    }
    // Bytes left over mean that the fields and the staged values do not match, as when the two
    // lists of fields have come to differ.
    if (at != m_record.size()) Fail("cannot read back", 0);
}

// Creating the dataset reads m_checked, through whose name for the path a format with checked
// files is opened, so m_checked must stay declared before m_dataset. With `only`, m_kept is that
// one layer, and the methods that add features pass over the others.
CLayersWriter::CLayersWriter(const LayeredFormat& format, const std::filesystem::path& path,
                             std::optional<OGRSpatialReference> srs, WarningSink warn,
                             std::optional<Layer> only)
    : m_format(format),
      m_kept(only ? std::vector<Layer>{*only} : format.layers),
      m_srs(std::move(srs)),
      m_path(path),
      m_checked(format.checkedFiles ? std::make_optional<CCheckedFiles>(path.parent_path()) : std::nullopt),
      m_dataset(CreateFormatDataset(format, m_checked ? sys::PathFromUtf8(m_checked->Name(path)) : path)),
      m_warn(std::move(warn)) {
    // A driver may make a dataset whose own tables it could not write (a full disk).
    ThrowOnFailures("cannot create the output");
    if (only && std::find(format.layers.begin(), format.layers.end(), *only) == format.layers.end()) {
        throw CError(ExitStatus::Usage, std::string("the format has no layer ") + LayerOf(*only).name);
    }
    if (m_format.stationsLast) return;  // each layer when it is first written
    // Traverses only once a file ends with computed positions: --no-compute gives them no layer;
    // residuals and ellipses only once a file was adjusted by least squares.
    for (const Layer layer : m_kept) {
        // For a staged layer this only begins its staging file, unless the format stages the
        // features alone.
        if (!Computed(layer)) Create(layer);
    }
    // Begun after the loop, so the calls that make the layers come before the first transaction. A
    // format with stationsLast has returned already and writes without transactions.
    StartTransaction();
}

// An unreadable coordinate system throws while the arguments are worked out, before the writer's
// constructor creates the output.
std::unique_ptr<ISurveyWriter> LayersWriter(const LayeredFormat& format, const WriterSetup& setup) {
    return std::make_unique<CLayersWriter>(format, setup.sink.path, SpatialReferenceOf(setup.options),
                                           setup.warn, setup.options.layer);
}

// A limit of 0 means that the format has no transactions: m_inTransaction then stays false, so
// features are not counted and CommitTransaction does nothing.
void CLayersWriter::StartTransaction() {
    if (m_format.featuresPerTransaction == 0) return;
    CPLErrorReset();
    if (m_dataset->StartTransaction() != OGRERR_NONE) {
        throw CWriteFailure(LastError("cannot start a transaction"));
    }
    m_inTransaction = true;
    m_featuresInTransaction = 0;
}

// Catches what calls that reported success left behind, as the recorder has counted since it began
// and not just since the last reset. `what` is used when the recorder's first failure has no text.
void CLayersWriter::ThrowOnFailures(const std::string& what) const {
    // The file system's own words come first: the driver's, if any, only echo them.
    if (m_checked && m_checked->Failed()) throw CWriteFailure(m_checked->FirstFailure());
    if (m_failures.Failures() > 0) throw CWriteFailure(Reason(m_failures.First().c_str(), what));
}

// True once a checked file has failed. From then on the methods that write return without doing
// anything, and Finish throws the file's own message. A format without checked files is never
// halted: its failures throw where they happen.
bool CLayersWriter::Halted() const { return m_checked && m_checked->Failed(); }

namespace {

// A dataset whose files failed is not closed: GDAL's Shapefile writer, closing one, runs its
// error paths into a crash. A failed output ends the run soon after, and what it holds goes then.
void Abandon(GDALDatasetUniquePtr& dataset) {
    // Giving up the pointer without deleting the dataset is what keeps it from being closed. The
    // variable serves the leak checker, which is told that this one is left on purpose; in other
    // builds it is unused.
    [[maybe_unused]] GDALDataset* const left = dataset.release();
#ifdef __SANITIZE_ADDRESS__
    __lsan_ignore_object(left);
#endif
}

}  // namespace

// For a writer that is dropped before or during Finish. After Finish has abandoned the dataset the
// pointer is null and nothing more happens to it; a dataset that has not failed is closed with the
// members.
CLayersWriter::~CLayersWriter() {
    if (Halted()) Abandon(m_dataset);
}

// The caller resets GDAL's error state before the call whose result it passes as `done`. Both are
// looked at because a driver can return success and still have reported a failure.
void CLayersWriter::Check(bool done, const std::string& what) const {
    if (Halted()) return;  // said at Finish, where the message names the output
    if (!done || CPLGetLastErrorType() >= CE_Failure) throw CWriteFailure(LastError(what));
}

void CLayersWriter::CommitTransaction() {
    if (!m_inTransaction) return;
    // Cleared before the commit, so that a commit that failed is not tried again.
    m_inTransaction = false;
    CPLErrorReset();
    if (m_dataset->CommitTransaction() != OGRERR_NONE)
        throw CWriteFailure(LastError("cannot write the output"));
}

// Makes a layer with its fields, or with `flat` its 2D twin. A staged layer passes through here
// twice: first to begin its staging file, then from WriteStaged, with m_writingStaged set, to be
// made in the output. With stageFeaturesOnly the first call does both.
void CLayersWriter::Create(Layer layer, bool flat) {
    const LayerRow& row = LayerOf(layer);
    CPLStringList options;
    for (const std::string& option : m_format.layerOptions) options.AddString(option.c_str());
    OGRwkbGeometryType geometry = kGeometryTypes[static_cast<int>(row.geometry)];
    const std::string name = flat ? FlatName(layer) : std::string(row.name);
    if (flat) geometry = wkbFlatten(geometry);
    if (Staged(layer) && !m_writingStaged && !flat) {
        // Begun now, so that it takes its place among the layers when it is written.
        m_staged[static_cast<int>(layer)] = std::make_unique<CStagedLayer>(m_path, name);
        if (!m_format.stageFeaturesOnly) return;
    }
    // While WriteStaged has a layer's own dataset open, the layer goes there.
    GDALDataset* const into = m_apart ? m_apart.get() : m_dataset.get();
    OGRLayer* created = into->CreateLayer(name.c_str(), geometry != wkbNone && m_srs ? &*m_srs : nullptr,
                                          geometry, options.List());
    if (created == nullptr) {
        // The layer's pointer stays null. Callers that go on to use it test it, or ask Halted,
        // first.
        if (Halted()) return;
        throw CWriteFailure(LastError("cannot create layer " + name));
    }
    // The twin has the same fields in the same order, so the same indices.
    auto& fields = m_fields[static_cast<int>(layer)];
    if (flat) fields.clear();
    std::string shortened;
    for (const FieldRow& field : row.fields) {
        // The position is the geometry.
        if (field.role == FieldRole::Position) continue;
        const auto [type, subType] = TypeOf(field.type);
        OGRFieldDefn definition(field.name, type);
        definition.SetSubType(subType);
        if (created->CreateField(&definition) != OGRERR_NONE) {
            if (Halted()) return;
            throw CWriteFailure(LastError(std::string("cannot create field ") + field.name));
        }
        // Drivers may shorten the name (Shapefile's ten characters): the field is the newest.
        fields.emplace_back(&field, created->GetLayerDefn()->GetFieldCount() - 1);
        // The name is read back from the driver, since CreateField succeeds even when it had to
        // change it.
        const char* given = created->GetLayerDefn()->GetFieldDefn(fields.back().second)->GetNameRef();
        if (std::string_view(given) != field.name) {
            shortened += std::string(shortened.empty() ? "" : ", ") + field.name + " as " + given;
        }
    }
    // One warning for the whole layer, and none for the twin, whose fields are shortened in the
    // same way.
    if (!shortened.empty() && m_warn && !flat) {
        m_warn(std::string(row.name) + ": " + m_format.driver + " shortens field names: " + shortened);
    }
    (flat ? m_flat : m_layers)[static_cast<int>(layer)] = created;
}

// With -o site.shp and one layer kept, the twin is "site_2d"; with several layers it is the
// layer's own name with the suffix. CheckWritten finds the twin again by this name.
std::string CLayersWriter::FlatName(Layer layer) const {
    // One layer alone is a file named by -o: its twin is named after that file, beside it.
    const std::string base = m_kept.size() == 1 ? sys::PathToUtf8(m_path.stem()) : LayerOf(layer).name;
    return base + kFlatSuffix;
}

// True for a geometry without heights in a layer declared with them. A feature without geometry is
// not flat and stays in the main layer, and neither are the polygons, whose type has no heights to
// lack.
bool CLayersWriter::Flat(Layer layer, const OGRGeometry* geometry) const {
    return geometry != nullptr && !geometry->Is3D() &&
           wkbHasZ(kGeometryTypes[static_cast<int>(LayerOf(layer).geometry)]);
}

// Chooses between a layer and its 2D twin. The twin is made at the first geometry that needs it,
// so a survey with all its heights has none. The result is null when the output failed while a
// layer was made, and callers must test it.
OGRLayer* CLayersWriter::Target(Layer layer, const OGRGeometry* geometry) {
    const int index = static_cast<int>(layer);
    if (!Flat(layer, geometry)) return m_layers[index];
    if (!m_format.flatApart) {
        // For a format that keeps both kinds in one layer; DeclareOptionalHeights reads this at
        // the end.
        m_anyFlat[index] = true;
        return m_layers[index];
    }
    if (m_flat[index] == nullptr) Create(layer, true);
    return m_flat[index];
}

namespace {

// A 2D line for a driver that takes 3D lines alone: its heights are NaN, "not known".
void UnknownHeights(OGRGeometry* geometry) {
    if (geometry == nullptr || geometry->Is3D() || wkbFlatten(geometry->getGeometryType()) != wkbLineString)
        return;
    OGRLineString* line = geometry->toLineString();
    // set3D alone would leave every height at 0, which a reader would take for a measured one, so
    // each point is then set to NaN. The line now counts as 3D, and Flat leaves it in the main
    // layer.
    line->set3D(TRUE);
    for (int i = 0; i < line->getNumPoints(); ++i) line->setZ(i, std::numeric_limits<double>::quiet_NaN());
}

}  // namespace

// One file per layer makes sense only with several layers. With one kept, the path from -o is the
// file itself.
bool CLayersWriter::Apart() const { return m_format.layerApart != nullptr && m_kept.size() > 1; }

// When the layers are files of their own, all are staged whatever the format lists: WriteStaged
// then opens, fills and closes one dataset at a time.
bool CLayersWriter::Staged(Layer layer) const {
    return Apart() ||
           std::find(m_format.staged.begin(), m_format.staged.end(), layer) != m_format.staged.end();
}

// Takes a feature to its staging file and returns its number there. That number is good for
// DrawLine even though the twin's file counts on its own: an observation that waits for a line has
// no geometry yet, so it is never flat and its number comes from m_staged.
GIntBig CLayersWriter::Stage(Layer layer, const Record& record, const OGRGeometry* geometry) {
    // The values in the order of the layer's fields, as Create makes them.
    m_stagedValues.clear();
    for (const FieldRow& field : LayerOf(layer).fields) {
        if (field.role == FieldRole::Position) continue;
        m_stagedValues.push_back(Fitted(field.value(record), layer, field.name));
    }
    const int index = static_cast<int>(layer);
    if (m_format.stageFeaturesOnly && m_layers[index] != nullptr && m_staged[index]->Count() == 0 &&
        !m_stagedFlat[index]) {
        // The driver makes a layer's table at its first feature (GeoPackage): made now, where the
        // first one would have come, the tables are in the file in the same order.
        CPLErrorReset();
        Check(m_layers[index]->SyncToDisk() == OGRERR_NONE,
              std::string("cannot write ") + LayerOf(layer).name);
    }
    // Counted as if written: the driver makes the tables it deferred at a commit, so the commits come
    // where they would have.
    if (m_inTransaction && m_format.stageFeaturesOnly &&
        ++m_featuresInTransaction >= m_format.featuresPerTransaction) {
        CommitTransaction();
        StartTransaction();
    }
    if (m_format.stageFeaturesOnly && m_format.flatApart && Flat(layer, geometry)) {
        // The twin's staging file is begun with the first flat feature. WriteStaged takes its
        // presence as the sign that the two must be interleaved.
        if (!m_stagedFlat[index])
            m_stagedFlat[index] = std::make_unique<CStagedLayer>(m_path, FlatName(layer));
        return m_stagedFlat[index]->Add(m_stagedValues, geometry);
    }
    return m_staged[index]->Add(m_stagedValues, geometry);
}

// Reads the staged layers back and writes them one after another, in the format's order. From here
// on Create makes real layers for staged ones, because m_writingStaged is set. It returns early
// when the output has failed; Finish asks Halted after it.
void CLayersWriter::WriteStaged() {
    m_writingStaged = true;
    std::vector<int> fields;
    std::unique_ptr<OGRGeometry> geometry;
    for (const Layer layer : Apart() ? m_format.layers : m_format.staged) {
        const int index = static_cast<int>(layer);
        const std::unique_ptr<CStagedLayer> staged = std::move(m_staged[index]);  // its files go with it
        if (!staged) continue;
        if (Apart()) {
            m_apart = CreateFormatDataset(
                m_format, m_path / sys::PathFromUtf8(std::string(LayerOf(layer).name) + m_format.layerApart));
            ThrowOnFailures("cannot create the output");
        }
        if (m_layers[index] == nullptr) Create(layer);
        if (Halted()) return;
        fields.clear();
        // Collected after Create, which fills m_fields with the indices the driver gave.
        for (const auto& [field, at] : m_fields[index]) fields.push_back(at);
        // Counted as the driver keeps them: a line may have been drawn since the feature was added.
        m_added[index] = 0;
        const std::unique_ptr<CStagedLayer> flat = std::move(m_stagedFlat[index]);
        if (flat) {
            // File by file: the features whose 2D geometry came with them, then the rest, whose
            // lines drawn at the file's end go to the twin after them.
            GIntBig flatDone = 0, done = 0;
            // The pairs are running totals, so each file's share is the difference from the pair
            // before. With (10, 3) and then (25, 3), the first file gives 3 flat features and 10
            // others, the second none and 15.
            for (const auto& [end, flatEnd] : m_fileEnds[index]) {
                if (!WriteFeatures(layer, *flat, fields, flatEnd - flatDone)) return;
                if (!WriteFeatures(layer, *staged, fields, end - done)) return;
                flatDone = flatEnd;
                done = end;
            }
            // No limit: this takes whatever was added after the last file's end. It also runs Next
            // up to the end of the staging file, where the number of records is checked.
            if (!WriteFeatures(layer, *flat, fields, std::numeric_limits<GIntBig>::max())) return;
        }
        if (!WriteFeatures(layer, *staged, fields, std::numeric_limits<GIntBig>::max())) return;
        if (m_apart) {
            // The layer's index is made and its entries freed before the next layer is written.
            m_layers[index] = nullptr;
            // The layer belongs to the dataset closed next, so its pointer is dropped first. This
            // mark then tells Finish that the layer exists and must not be made again, empty.
            m_writtenApart[index] = true;
            Close(m_apart);
            ThrowOnFailures("cannot finish the output");
        }
    }
}

// Writes at most `most` features of a staging file, from where the last call stopped. Returns
// false when the output has failed and true otherwise, also when the file ran out early.
bool CLayersWriter::WriteFeatures(Layer layer, CStagedLayer& staged, const std::vector<int>& fields,
                                  GIntBig most) {
    const int index = static_cast<int>(layer);
    std::unique_ptr<OGRGeometry> geometry;
    // The limit is tested first: calling Next once too often would read a feature and lose it.
    for (GIntBig written = 0; written < most && staged.Next(geometry); ++written) {
        if (m_format.alwaysHeight) UnknownHeights(geometry.get());
        OGRLayer* target = Target(layer, geometry.get());
        if (target == nullptr) return false;  // halted while the 2D twin was made
        OGRFeature* feature = Reused(target);
        staged.Fill(*feature, fields);
        // Must come before the geometry is released below, which empties the pointer. A feature
        // the driver leaves out for want of geometry is not counted, so that the total is what
        // CheckWritten will find in the file.
        if (geometry || !m_format.onlyWithGeometry)
            ++(target == m_flat[index] ? m_addedFlat : m_added)[index];
        feature->SetGeometryDirectly(geometry.release());  // none replaces the last feature's
        CPLErrorReset();
        const bool added = target->CreateFeature(feature) == OGRERR_NONE;
        if (Halted()) return false;
        if (!added)
            throw CWriteFailure(LastError(std::string("cannot add a feature to ") + target->GetName()));
        if (m_inTransaction && ++m_featuresInTransaction >= m_format.featuresPerTransaction) {
            CommitTransaction();
            StartTransaction();
        }
    }
    return true;
}

// Only layers that Target gave a 2D geometry are changed; the rest keep their heights declared as
// GDAL made them. Finish calls this after the last commit and before the close.
void CLayersWriter::DeclareOptionalHeights() {
    if (!m_format.optionalZ) return;
    for (const Layer layer : m_kept) {
        if (!m_anyFlat[static_cast<int>(layer)]) continue;
        // 2 is "optional" in the GeoPackage's own table; GDAL declares a 3D layer's heights mandatory.
        const std::string sql =
            std::string("UPDATE gpkg_geometry_columns SET z = 2 WHERE lower(table_name) = lower('") +
            LayerOf(layer).name + "')";
        CPLErrorReset();
        // An UPDATE has no rows to return, so the result says nothing about success and the error
        // state is asked instead.
        m_dataset->ReleaseResultSet(m_dataset->ExecuteSQL(sql.c_str(), nullptr, nullptr));
        if (CPLGetLastErrorType() >= CE_Failure)
            throw CWriteFailure(LastError("cannot declare heights optional"));
    }
}

// For a format that needs heights, a point without one gets NaN and stays 3D, so it is not sent to
// a 2D twin. No position at all gives no geometry.
std::unique_ptr<OGRGeometry> CLayersWriter::PointAt(const std::optional<Position>& at) const {
    if (!at) return nullptr;
    if (!m_format.alwaysHeight || at->z) return PointGeometry(*at);
    return std::make_unique<OGRPoint>(at->e, at->n, std::numeric_limits<double>::quiet_NaN());
}

// Keeping the errors alone thus lets the warnings through as well. They are not in m_kept then, so
// their layer is not made at the start but by Add, at the first warning.
bool CLayersWriter::Keeps(Layer layer) const {
    const auto kept = [this](Layer one) {
        return std::find(m_kept.begin(), m_kept.end(), one) != m_kept.end();
    };
    // Warnings go wherever the errors go.
    return kept(layer) || (layer == Layer::Warnings && kept(Layer::Errors));
}

// One feature is kept for each layer definition and filled again and again, which spares an
// allocation per row. It still holds the last row's values and geometry, so whoever takes it must
// set every field and the geometry.
OGRFeature* CLayersWriter::Reused(OGRLayer* target) {
    OGRFeatureDefn* definition = target->GetLayerDefn();
    auto found = std::find_if(m_reused.begin(), m_reused.end(), [definition](const auto& reused) {
        return reused->GetDefnRef() == definition;
    });
    if (found == m_reused.end()) {
        // The feature keeps its definition alive, so a definition that goes (a staged layer's) is
        // never mistaken for a new one at the same address.
        m_reused.emplace_back(OGRFeature::CreateFeature(definition));
        found = std::prev(m_reused.end());
    }
    (*found)->SetFID(OGRNullFID);  // a new feature: the driver gives it its id
    return found->get();
}

// The way into every layer. A staged layer's feature goes to its staging file, any other straight
// to the driver, and a layer not yet made is made first. The id returned is the driver's or the
// staging file's, whichever DrawLine will need; for a layer not kept, or a failed output, it is
// OGRNullFID.
GIntBig CLayersWriter::Add(Layer layer, const Record& record, std::unique_ptr<OGRGeometry> geometry) {
    if (!Keeps(layer) || Halted()) return OGRNullFID;
    if (Staged(layer) && !m_writingStaged) {
        if (!m_staged[static_cast<int>(layer)]) Create(layer);
        return Stage(layer, record, geometry.get());
    }
    if (m_layers[static_cast<int>(layer)] == nullptr) Create(layer);
    OGRLayer* target = Target(layer, geometry.get());
    if (target == nullptr) return OGRNullFID;  // halted while the layer was made
    OGRFeature* feature = Reused(target);
    for (const auto& [field, index] : m_fields[static_cast<int>(layer)]) {
        Set(*feature, index, Fitted(field->value(record), layer, field->name));
    }
    if (geometry || !m_format.onlyWithGeometry)
        ++(target == m_flat[static_cast<int>(layer)] ? m_addedFlat : m_added)[static_cast<int>(layer)];
    feature->SetGeometryDirectly(geometry.release());  // none replaces the last feature's
    CPLErrorReset();
    Check(target->CreateFeature(feature) == OGRERR_NONE,
          std::string("cannot add a feature to ") + target->GetName());
    // A value the driver could not hold as it is (Shapefile writes 1e308 as 1e23) is not silent.
    if (CPLGetLastErrorType() == CE_Warning && m_warn && !m_driverWarnedInFile[static_cast<int>(layer)]) {
        // Once per layer and file: a file with thousands of such values gives one warning.
        m_driverWarnedInFile[static_cast<int>(layer)] = true;
        m_warn(m_file + ": " + LayerOf(layer).name + ": " + CPLGetLastErrorMsg() +
               "; other values of this file may be written wrong too");
    }
    // Comes after the warning above has been read, as a commit resets GDAL's error state. With a
    // limit of 3, the third feature commits and opens the next transaction, which starts counting
    // from 0.
    if (m_inTransaction && ++m_featuresInTransaction >= m_format.featuresPerTransaction) {
        CommitTransaction();
        StartTransaction();
    }
    return feature->GetFID();
}

// Brings a field's value down to what Set and Stage can hold: text, number, integer or nothing.
// Booleans become 1 or 0, and a list of names becomes JSON text such as ["A","B"].
CLayersWriter::Value CLayersWriter::Fitted(const FieldValue& value, Layer layer, const char* field) {
    if (const auto* number = std::get_if<double>(&value)) return *number;
    if (const auto* integer = std::get_if<std::int64_t>(&value)) return *integer;
    if (const auto* flag = std::get_if<bool>(&value)) return std::int64_t{*flag ? 1 : 0};
    std::string_view text;
    std::string names;
    if (const auto* list = std::get_if<const std::vector<std::string>*>(&value)) {
        // `names` is declared outside this block because `text` only points into it. Bytes that
        // are not UTF-8 are replaced, where the library would otherwise throw.
        names = json::Json(**list).dump(-1, ' ', false, json::Json::error_handler_t::replace);
        text = names;
    } else if (const auto* given = std::get_if<std::string_view>(&value)) {
        text = *given;
    } else {
        return {};
    }
    // Done before the length is measured, so that the limit applies to the text as it will be
    // written.
    std::string fitted = m_format.xmlText ? ForXml(std::string(text)) : std::string(text);
    if (m_format.textLimit == 0 || fitted.size() <= m_format.textLimit) return fitted;
    // Cut at a character's boundary: a cut UTF-8 sequence would be no text at all.
    std::size_t end = m_format.textLimit;
    while (end > 0 && platform::IsUtf8Continuation(fitted[end])) --end;
    // With a limit of 4, "abcé" has 5 bytes and the fifth is the second half of the é: the end
    // moves back from 4 to 3, and "abc" is left.
    fitted.resize(end);
    // One flag for all layers, so a file gives at most one such warning, which is why its text
    // speaks of other values.
    if (!m_cutInFile && m_warn) {
        // The value is named by its start, which is enough to find it.
        std::size_t start = std::min<std::size_t>(fitted.size(), 40);
        while (start > 0 && start < fitted.size() && platform::IsUtf8Continuation(fitted[start])) --start;
        m_warn(m_file + ": " + LayerOf(layer).name + ": " + field + " \"" + fitted.substr(0, start) +
               "...\" cut to " + std::to_string(m_format.textLimit) + " bytes, the most a " +
               m_format.driver + " field holds; other values of this file may be cut too");
    }
    m_cutInFile = true;
    return fitted;
}

// Must come before the file's points and observations: the name set here goes into each record,
// and the warnings given once per file are allowed again.
void CLayersWriter::BeginFile(const FileInfo& file) {
    m_file = file.name;
    m_cutInFile = false;
    std::fill(std::begin(m_driverWarnedInFile), std::end(m_driverWarnedInFile), false);
    m_lines.BeginFile();
}

// The place is remembered even when the points' layer is not kept, because the lines of the other
// layers are looked up among these places.
void CLayersWriter::Point(const SurveyPoint& point) {
    m_lines.Point(point);
    const auto at = PositionOf(point);
    Add(Layer::Points, {.file = m_file, .point = &point}, PointAt(at));
}

void CLayersWriter::Station(const SurveyStation& station) {
    m_lines.Station(station);
    if (m_format.stationsLast) {
        // Held with the name of its file, since m_file will be that of the last one when Finish
        // writes the stations. Its place went to m_lines at once, so lines do not wait for that.
        m_heldStations.emplace_back(m_file, station);
    } else {
        AddStation(m_file, station);
    }
}

void CLayersWriter::AddStation(const std::string& file, const SurveyStation& station) {
    const auto at = PositionOf(station);
    Add(Layer::Stations, {.file = file, .station = &station}, PointAt(at));
}

// The feature is added first, without a line if its target is still unknown, because only then is
// there an id for Wait to remember. EndFile draws the line later if the target turns up.
void CLayersWriter::Observation(const SurveyObservation& observation) {
    if (!Keeps(Layer::Observations)) return;
    const auto ends = m_lines.Observation(observation);
    Record record{.file = m_file, .observation = &observation};
    if (observation.station && m_lines.StationName()) record.stationName = *m_lines.StationName();
    const GIntBig id =
        Add(Layer::Observations, record, ends.from && ends.to ? LineGeometry(*ends.from, *ends.to) : nullptr);
    if (ends.waits) m_lines.Wait(id, observation.target);
}

void CLayersWriter::Error(const FileError& error) {
    Add(Layer::Errors, {.file = m_file, .error = &error}, nullptr);
}

void CLayersWriter::Warning(const FileWarning& warning) {
    Add(Layer::Warnings, {.file = m_file, .warning = &warning}, nullptr);
}

// Adds what was computed from the file, then draws the lines that waited. The places are still
// held here, which the traverses and residuals need; BeginFile drops them.
void CLayersWriter::EndFile(const FileInfo& file) {
    if (file.computation) {
        m_computed = true;
        AddTraverses(*file.computation);
        AddOrientations(*file.computation);
        if (file.computation->network) {
            m_adjusted = true;
            AddAdjustment(*file.computation);
        }
    }
    // The lines to stations set up after they were observed, into the features written then.
    m_lines.EndFile([&](GIntBig id, const Position& from, const Position& to) { DrawLine(id, from, to); });
    // Taken after the file's last feature was added, so each pair covers all of it. These are
    // totals since the start, which WriteStaged turns into each file's share.
    for (int index = 0; index < kLayerCount; ++index) {
        if (m_staged[index] && m_format.stageFeaturesOnly && m_format.flatApart)
            m_fileEnds[index].emplace_back(m_staged[index]->Count(),
                                           m_stagedFlat[index] ? m_stagedFlat[index]->Count() : 0);
    }
}

// Gives an observation written earlier its line. A staged one only has the line noted; in the
// output the feature must be read back, changed and stored again, or moved to the 2D twin.
void CLayersWriter::DrawLine(GIntBig id, const Position& from, const Position& to) {
    if (Halted()) return;
    if (auto& staged = m_staged[static_cast<int>(Layer::Observations)]) {
        staged->Draw(id, from, to);
        return;
    }
    OGRLayer* observations = m_layers[static_cast<int>(Layer::Observations)];
    // Read into a feature of its own: the one from Reused holds the row last added, which is
    // probably another.
    const OGRFeatureUniquePtr feature(observations->GetFeature(id));
    if (Halted()) return;
    if (!feature) throw CWriteFailure(LastError("cannot read back an observation"));
    std::unique_ptr<OGRGeometry> line = LineGeometry(from, to);
    OGRLayer* target = Target(Layer::Observations, line.get());
    if (target == nullptr) return;  // halted while the 2D twin was made
    feature->SetGeometryDirectly(line.release());
    CPLErrorReset();
    if (target == observations) {
        Check(observations->SetFeature(feature.get()) == OGRERR_NONE,
              "cannot draw the line of an observation");
        return;
    }
    // A 2D line goes to the 2D twin: the feature moves there.
    feature->SetFID(OGRNullFID);
    // The copy is made first, and the original is deleted only if that succeeded, so a failure
    // never leaves the observation in neither layer.
    Check(
        target->CreateFeature(feature.get()) == OGRERR_NONE && observations->DeleteFeature(id) == OGRERR_NONE,
        "cannot draw the line of an observation");
    // The totals follow the move, or CheckWritten would find one feature too few in one layer and
    // one too many in the other.
    --m_added[static_cast<int>(Layer::Observations)];
    ++m_addedFlat[static_cast<int>(Layer::Observations)];
}

// Each traverse becomes a feature, but it gets a line only when every station has a place and
// there are at least two. With one of four unknown there is no line, as joining the other three
// would show a leg that was not measured.
void CLayersWriter::AddTraverses(const FileComputation& computation) {
    if (!Keeps(Layer::Traverses)) return;
    for (const coordinates::Traverse& traverse : computation.outcome.traverses) {
        std::vector<Position> through;
        for (const std::string& station : traverse.stations) {
            if (const auto at = m_lines.StationOrPoint(station)) through.push_back(*at);
        }
        std::unique_ptr<OGRGeometry> line;
        if (through.size() == traverse.stations.size() && through.size() >= 2) {
            const bool heights = std::all_of(through.begin(), through.end(),
                                             [](const Position& at) { return at.z.has_value(); });
            auto points = std::make_unique<OGRLineString>();
            for (const Position& at : through) {
                if (heights) {
                    points->addPoint(at.e, at.n, *at.z);
                } else {
                    points->addPoint(at.e, at.n);
                }
            }
            line = std::move(points);
        }
        Add(Layer::Traverses, {.file = m_file, .traverse = &traverse}, std::move(line));
    }
}

void CLayersWriter::AddOrientations(const FileComputation& computation) {
    if (!Keeps(Layer::Orientations)) return;
    for (const coordinates::Orientation& orientation : computation.outcome.orientations) {
        Add(Layer::Orientations, {.file = m_file, .orientation = &orientation}, nullptr);
    }
}

bool CLayersWriter::Computed(Layer layer) {
    return layer == Layer::Traverses || layer == Layer::Orientations || layer == Layer::Residuals ||
           layer == Layer::Ellipses;
}

// Which layers the finished output must hold, even if empty. Without any computation the traverses
// and orientations are not expected; without a least squares adjustment neither are the residuals
// and ellipses.
bool CLayersWriter::Present(Layer layer) const {
    if (layer == Layer::Residuals || layer == Layer::Ellipses) return m_adjusted;
    return !Computed(layer) || m_computed;
}

// The bearing is in degrees clockwise from north. At a bearing of 90 the major axis points east:
// vertex 0 is at (e + a, n), and vertex 18, a quarter of the way round in steps of 5°, is at (e, n
// - b). The last vertex is not the first again; PolygonOf closes the ring.
std::vector<std::pair<double, double>> EllipseVertices(const coordinates::AdjustedPoint& point,
                                                       double magnification) {
    // Enough vertices that the magnified outline reads as a curve.
    constexpr int kVertices = 72;
    const double bearing = point.bearing * std::numbers::pi / 180.0;
    // Unit vectors (east, north) along the major axis and, 90° clockwise from it, the minor.
    const double majorE = std::sin(bearing), majorN = std::cos(bearing);
    const double minorE = std::cos(bearing), minorN = -std::sin(bearing);
    const double a = point.major * magnification, b = point.minor * magnification;
    std::vector<std::pair<double, double>> vertices;
    vertices.reserve(kVertices);
    for (int i = 0; i < kVertices; ++i) {
        const double t = 2 * std::numbers::pi * i / kVertices;
        vertices.emplace_back(point.e + a * std::cos(t) * majorE + b * std::sin(t) * minorE,
                              point.n + a * std::cos(t) * majorN + b * std::sin(t) * minorN);
    }
    return vertices;
}

namespace {

std::unique_ptr<OGRGeometry> PolygonOf(const std::vector<std::pair<double, double>>& vertices) {
    auto ring = std::make_unique<OGRLinearRing>();
    for (const auto& [e, n] : vertices) ring->addPoint(e, n);
    // Adds the first vertex again at the end, as a polygon's ring requires, unless the two are
    // already the same.
    ring->closeRings();
    auto polygon = std::make_unique<OGRPolygon>();
    polygon->addRingDirectly(ring.release());
    return polygon;
}

}  // namespace

// Needs a computation whose network is set, which EndFile has tested. A residual is kept even when
// one of its ends has no place; it then has no line.
void CLayersWriter::AddAdjustment(const FileComputation& computation) {
    const coordinates::NetworkAdjustment& adjustment = *computation.network;
    if (Keeps(Layer::Residuals)) {
        for (const coordinates::Residual& residual : adjustment.residuals) {
            const auto from = m_lines.StationOrPoint(residual.station);
            const auto to = m_lines.StationOrPoint(residual.target);
            Add(Layer::Residuals, {.file = m_file, .residual = &residual, .adjustment = &adjustment},
                from && to ? LineGeometry(*from, *to) : nullptr);
        }
    }
    if (Keeps(Layer::Ellipses)) {
        // Counted by index because outlines[i] belongs to points[i], so points that are skipped
        // still use up their index.
        for (std::size_t i = 0; i < adjustment.points.size(); ++i) {
            const coordinates::AdjustedPoint& point = adjustment.points[i];
            // A point whose position was known has no ellipse: only its height was adjusted.
            if (!point.plan) continue;
            // In another system, the outline that the transformation drew there.
            std::unique_ptr<OGRGeometry> geometry;
            // After a transformation the ellipse is never worked out from the axes here: with no
            // outline for the point, the feature is written without geometry. The same holds for a
            // major axis of 0.
            if (point.major > 0 && !computation.transformed) {
                geometry = PolygonOf(EllipseVertices(point, kEllipseMagnification));
            } else if (point.major > 0 && i < computation.outlines.size() &&
                       !computation.outlines[i].empty()) {
                geometry = PolygonOf(computation.outlines[i]);
            }
            Add(Layer::Ellipses, {.file = m_file, .adjusted = &point, .adjustment = &adjustment},
                std::move(geometry));
        }
    }
}

// Ends the output in an order that matters: held stations, staged layers, empty layers, commit,
// close, the format's own last steps, and at the end the count of what the files hold. Only when
// this returns is the output known to be whole.
void CLayersWriter::Finish() {
    if (Halted()) {
        Abandon(m_dataset);
        throw CWriteFailure(m_checked->FirstFailure());
    }
    // The last file's places are needed no more: their memory serves what the driver holds from here.
    m_lines.BeginFile();
    // Before WriteStaged, because a staged stations layer must have all its features when it is
    // read back.
    for (const auto& [file, station] : m_heldStations) AddStation(file, station);
    m_heldStations.clear();
    WriteStaged();
    if (Halted()) {
        Abandon(m_dataset);
        throw CWriteFailure(m_checked->FirstFailure());
    }
    for (const Layer layer : m_kept) {
        if (!Present(layer)) continue;
        if (m_layers[static_cast<int>(layer)] == nullptr && !m_writtenApart[static_cast<int>(layer)])
            Create(layer);  // empty, but there
    }
    CommitTransaction();
    DeclareOptionalHeights();
    std::vector<std::string> files;
    // The dataset knows its files only while it is open, so the list is taken before the close for
    // the steps that come after it. Names seen through the checked files are turned back into real
    // paths.
    if (m_format.afterClose != nullptr || m_format.afterCloseInSystem != nullptr) {
        const CPLStringList list(m_dataset->GetFileList());
        for (int i = 0; i < list.size(); ++i)
            files.emplace_back(m_checked ? sys::PathToUtf8(m_checked->PathOf(list[i])) : list[i]);
    }
    try {
        Close(m_dataset);
    } catch (const CWriteFailure&) {
        // The failed file's own message is preferred to what the driver made of it.
        if (m_checked && m_checked->Failed()) throw CWriteFailure(m_checked->FirstFailure());
        throw;
    }
    // A failure the driver reported and then talked over, in a write or at the close.
    ThrowOnFailures("cannot finish the output");
    // Run once the files are closed and before they are counted, so that CheckWritten reads them
    // as the user will get them.
    if (m_format.afterClose != nullptr) m_format.afterClose(files);
    if (m_format.afterCloseInSystem != nullptr && m_srs) m_format.afterCloseInSystem(files, *m_srs);
    CheckWritten();
}

// Opens the finished output again and counts the features by layer name. A format can bring its
// own way of counting, which is then used alone.
std::map<std::string, GIntBig> CLayersWriter::CountWritten() const {
    if (m_format.countWritten != nullptr) return m_format.countWritten(m_path);
    // Any driver that reads the format: GDAL's own KML reader skips placemarks without geometry.
    CPLErrorReset();
    const GDALDatasetUniquePtr written(
        GDALDataset::Open(sys::PathToUtf8(m_path).c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
    if (!written) throw CWriteFailure(LastError("the output cannot be read back"));
    std::map<std::string, GIntBig> counts;
    // TRUE asks for an exact count even where the driver has to read the whole layer for it.
    for (OGRLayer* layer : written->GetLayers()) counts[layer->GetName()] = layer->GetFeatureCount(TRUE);
    return counts;
}

// Compares the files with the totals kept while writing, as a last guard against a driver that
// lost features without saying so. Any difference throws, too many as well as too few.
void CLayersWriter::CheckWritten() const {
    const std::map<std::string, GIntBig> counts = CountWritten();
    for (const Layer layer : m_kept) {
        if (!Present(layer)) continue;
        const char* name = LayerOf(layer).name;
        auto found = counts.find(name);
        // One layer alone in a file of its own (--layer) is named after the file.
        if (found == counts.end() && m_kept.size() == 1 && counts.size() == 1) found = counts.begin();
        // -1 stands for a layer that is not there, so that it differs even from a total of 0. The
        // message shows it as 0.
        const GIntBig count = found != counts.end() ? found->second : -1;
        if (count != m_added[static_cast<int>(layer)]) {
            throw CWriteFailure(std::string("the output was not written whole: layer ") + name + " holds " +
                                std::to_string(std::max<GIntBig>(count, 0)) + " of " +
                                std::to_string(m_added[static_cast<int>(layer)]) +
                                " features (is the disk full?)");
        }
        // The pointer only tells whether a twin was made. The layer itself went with the dataset
        // at the close, so it must not be used here.
        if (m_flat[static_cast<int>(layer)] == nullptr) continue;
        const std::string flat = FlatName(layer);
        GIntBig flatCount = -1;
        if (const auto twin = counts.find(flat); twin != counts.end()) {
            flatCount = twin->second;
        } else {
            // A twin that is not a layer of the output is looked for as a file beside it: for -o
            // site.shp, site_2d.shp in the same folder. If it cannot be opened, the count stays -1
            // and the check below fails.
            const std::filesystem::path twinPath =
                m_path.parent_path() / sys::PathFromUtf8(flat + sys::PathToUtf8(m_path.extension()));
            CPLErrorReset();
            const GDALDatasetUniquePtr written(
                GDALDataset::Open(sys::PathToUtf8(twinPath).c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
            if (written && written->GetLayerCount() == 1)
                flatCount = written->GetLayer(0)->GetFeatureCount(TRUE);
        }
        if (flatCount != m_addedFlat[static_cast<int>(layer)]) {
            throw CWriteFailure("the output was not written whole: layer " + flat + " holds " +
                                std::to_string(std::max<GIntBig>(flatCount, 0)) + " of " +
                                std::to_string(m_addedFlat[static_cast<int>(layer)]) +
                                " features (is the disk full?)");
        }
    }
}

}  // namespace tsimport::gdal
