// --crs and --to-crs: a definition checked by GDAL, and the writer that transforms the survey's
// coordinates from one system into another on their way to the next writer.
#include "tsimport/formats/gdal/CoordinateSystems.h"

#include <cpl_conv.h>
#include <proj.h>
#include <proj_experimental.h>

#include <cmath>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "tsimport/formats/gdal/Gdal.h"

namespace tsimport {

namespace {

// How the coordinates a CTransformingWriter is handed are put into its input system, and what it
// says of those it cannot transform.
struct Intake {
    double scale = 1;         // multiplies e and n before the transformation
    double heightIn = 1;      // multiplies z before it: into the unit PROJ takes it in, if it takes it
    double heightScale = 1;   // multiplies z after it: into the output system's linear unit
    bool degrees = false;     // the input is geographic: e and n must be longitude and latitude
    std::string degreesName;  // the input system, as the command line gave it
    WarningSink fail;         // hears it once when no position of the run could be transformed
    std::string from, to;     // the two systems' definitions
    // Whether PROJ carries the heights from one system to the other: checked once a file, since
    // without the grid it needs PROJ takes them as they are, and says nothing.
    bool projHeights = false;
};

// Failures named one by one before the rest are only counted.
constexpr int kNamedFailures = 10;

// Why the heights of (x, y, z) in `from` (as the transformation is handed them) cannot be carried
// into `to`, or nothing when they can; and why positions there are placed by no more than a
// ballpark. Defined below, beside the run's other PROJ objects.
std::optional<std::string> HeightsUnknown(const std::string& from, const std::string& to, double x, double y,
                                          double z);
std::optional<std::string> PositionsByBallpark(const std::string& from, const std::string& to, double x,
                                               double y);

class CTransformingWriter final : public ISurveyWriter {
  public:
    CTransformingWriter(std::unique_ptr<ISurveyWriter> inner, gdal::TransformationPtr transformation,
                        WarningSink warn, Intake intake = {})
        : m_inner(std::move(inner)),
          m_transformation(std::move(transformation)),
          m_warn(std::move(warn)),
          m_intake(std::move(intake)) {}

    void BeginFile(const FileInfo& file) override {
        m_file = file.name;
        m_heightsChecked = !m_intake.projHeights;
        m_heightsKnown = true;
        m_inner->BeginFile(file);
    }
    void Point(const SurveyPoint& point) override { m_inner->Point(Moved(point, "point")); }
    void Station(const SurveyStation& station) override { m_inner->Station(Moved(station, "station")); }
    void Observation(const SurveyObservation& observation) override { m_inner->Observation(observation); }
    void Error(const FileError& error) override { m_inner->Error(error); }
    void Warning(const FileWarning& warning) override { m_inner->Warning(warning); }
    // The adjusted points go where their points went, and each ellipse's outline is drawn in the
    // adjustment's plane and transformed vertex by vertex: a magnified ellipse spans metres, over
    // which the transformation bends nothing, while its axes and bearing would not carry over.
    void EndFile(const FileInfo& file) override {
        if (!file.computation || !file.computation->network) return m_inner->EndFile(file);
        FileInfo moved = file;
        FileComputation& computation = *moved.computation;
        computation.transformed = true;
        computation.outlines.assign(computation.network->points.size(), {});
        for (std::size_t i = 0; i < computation.network->points.size(); ++i) {
            coordinates::AdjustedPoint& point = computation.network->points[i];
            std::vector<std::pair<double, double>> outline;
            if (point.plan && point.major > 0) outline = gdal::EllipseVertices(point, kEllipseMagnification);
            std::vector<double> x{point.e}, y{point.n}, z{point.h.value_or(0)};
            for (const auto& [e, n] : outline) x.push_back(e), y.push_back(n), z.push_back(z.front());
            for (std::size_t v = 0; v < x.size(); ++v)
                x[v] *= m_intake.scale, y[v] *= m_intake.scale, z[v] *= m_intake.heightIn;
            const CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
            if (!TransformAll(x, y, point.h ? z.data() : nullptr))
                continue;  // its point was refused and named already
            point.e = x.front();
            point.n = y.front();
            if (point.h)
                point.h = m_heightsKnown ? std::optional(z.front() * m_intake.heightScale) : std::nullopt;
            for (std::size_t v = 0; v < outline.size(); ++v) outline[v] = {x[v + 1], y[v + 1]};
            computation.outlines[i] = std::move(outline);
        }
        m_inner->EndFile(moved);
    }
    void HostCall(std::string_view line) override { m_inner->HostCall(line); }
    void Finish() override {
        if (m_failed > 0 && m_failed == m_tried && m_intake.fail) {
            m_intake.fail("tsimport: cannot transform the coordinates of any of the " +
                          std::to_string(m_failed) + " points and stations (" + m_firstReason +
                          "); they are written without them: is --crs the survey's system?");
        } else {
            for (const std::string& message : m_held) Warn(message);
            if (m_failed > kNamedFailures && m_warn) {
                m_warn("cannot transform the coordinates of " + std::to_string(m_failed - kNamedFailures) +
                       " more points and stations; written without them");
            }
        }
        m_held.clear();
        m_inner->Finish();
    }

  private:
    // Every vertex, heights with them where given, or none.
    bool TransformAll(std::vector<double>& x, std::vector<double>& y, double* z) {
        std::vector<int> done(x.size(), 0);
        CPLErrorReset();
        if (m_transformation->Transform(static_cast<int>(x.size()), x.data(), y.data(), z, done.data()) == 0)
            return false;
        for (std::size_t v = 0; v < x.size(); ++v) {
            if (done[v] == 0 || !std::isfinite(x[v]) || !std::isfinite(y[v])) return false;
        }
        return true;
    }

    void Warn(const std::string& message) {
        if (m_warn) m_warn(message);
    }

    // Coordinates that cannot be degrees in a geographic input system are no survey of it.
    template <class Item>
    void CheckDegrees(const Item& item) const {
        if (!m_intake.degrees || (std::abs(*item.e) <= 180 && std::abs(*item.n) <= 90)) return;
        throw CError(ExitStatus::Usage, "--crs " + m_intake.degreesName + " is geographic, but " + m_file +
                                            ": " + item.name + " has N " + std::to_string(*item.n) + ", E " +
                                            std::to_string(*item.e) +
                                            ", which are no latitude and longitude; give the system of the "
                                            "survey's plane (a projected or local one)");
    }

    // One point that lies outside the target system (a typing error, a wrong --crs) loses its
    // coordinates, not the whole output.
    template <class Item>
    Item Moved(Item item, const char* kind) {
        if (!item.e || !item.n) return item;
        CheckDegrees(item);
        double x = *item.e * m_intake.scale, y = *item.n * m_intake.scale,
               z = item.z.value_or(0) * m_intake.heightIn;
        const CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
        CPLErrorReset();
        const bool moved = m_transformation->Transform(1, &x, &y, item.z ? &z : nullptr) != 0 &&
                           std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
        ++m_tried;
        if (!moved) {
            const std::string reason = gdal::LastError("outside the coordinate system");
            if (m_failed++ == 0) m_firstReason = reason;
            if (m_failed <= kNamedFailures) {
                std::string message = m_file + ": " + kind + " " + item.name +
                                      ": cannot transform its coordinates (" + reason +
                                      "); written without them";
                // Held until a position is transformed: when none is, one error says it all.
                if (m_tried == m_failed) {
                    m_held.push_back(std::move(message));
                } else {
                    Warn(message);
                }
            }
            item.e.reset();
            item.n.reset();
            item.z.reset();
            return item;
        }
        for (const std::string& message : m_held) Warn(message);
        m_held.clear();
        if (!m_positionsChecked) CheckPositions(*item.e * m_intake.scale, *item.n * m_intake.scale);
        if (item.z && !m_heightsChecked)
            CheckHeights(*item.e * m_intake.scale, *item.n * m_intake.scale, *item.z * m_intake.heightIn);
        item.e = x;
        item.n = y;
        if (item.z) item.z = m_heightsKnown ? std::optional(z * m_intake.heightScale) : std::nullopt;
        return item;
    }

    // A height PROJ cannot carry is left empty, not passed on as it was under another datum's name.
    // Positions that PROJ moves between datums it knows no transformation of look as placed as any:
    // said once a run.
    void CheckPositions(double x, double y) {
        m_positionsChecked = true;
        if (const std::optional<std::string> reason = PositionsByBallpark(m_intake.from, m_intake.to, x, y))
            Warn(*reason);
    }

    void CheckHeights(double x, double y, double z) {
        m_heightsChecked = true;
        const std::optional<std::string> reason = HeightsUnknown(m_intake.from, m_intake.to, x, y, z);
        if (!reason) return;
        m_heightsKnown = false;
        Warn(m_file + ": heights written without a value: " + *reason);
    }

    std::unique_ptr<ISurveyWriter> m_inner;
    gdal::TransformationPtr m_transformation;
    WarningSink m_warn;
    Intake m_intake;
    std::string m_file;
    std::size_t m_tried = 0;
    std::size_t m_failed = 0;
    std::string m_firstReason;
    std::vector<std::string> m_held;  // failures before any success
    bool m_positionsChecked = false;  // once a run
    bool m_heightsChecked = true;
    bool m_heightsKnown = true;  // in this file
};

// How heights of `inMetres` metres a unit go through a transformation from `from` to `to` and come
// out in the linear unit of `to` (metres for a geographic one). Between two systems that both say
// what their heights are of, PROJ carries the heights itself, geoid and units and all, taking and
// giving them in each one's vertical unit (a compound system's may differ from its plane's);
// any other transformation leaves them as they were.
void SetHeights(Intake& intake, const CoordinateSystem& from, const CoordinateSystem& to, double inMetres) {
    const double outLinear = to.geographic ? 1 : to.metresPerUnit;
    if (from.vertical && to.vertical) {
        intake.heightIn = inMetres / from.metresPerHeightUnit;
        intake.heightScale = to.metresPerHeightUnit / outLinear;
        intake.projHeights = true;
    } else {
        intake.heightIn = 1;
        intake.heightScale = inMetres / outLinear;
    }
}

// The name and symbol of a linear unit of `metres` metres.
std::pair<std::string, std::string> UnitNames(double metres, const char* gdalName) {
    constexpr double kUsSurveyFoot = 1200.0 / 3937.0;
    const auto near = [metres](double unit) { return std::abs(metres - unit) < 1e-12; };
    if (near(1)) return {"metre", "m"};
    if (near(0.3048)) return {"international_foot", "ft"};
    if (near(kUsSurveyFoot)) return {"us_survey_foot", "ftUS"};
    std::string name = gdalName != nullptr ? gdalName : "unit";
    return {name, name};
}

}  // namespace

CoordinateSystem ParseCoordinateSystem(const std::string& definition) {
    const OGRSpatialReference srs = gdal::SpatialReference(definition);
    CoordinateSystem parsed{definition, definition, srs.IsGeographic() != 0};
    parsed.vertical = srs.IsCompound() != 0 || (parsed.geographic && srs.GetAxesCount() == 3);
    if (parsed.geographic) {
        parsed.unit = "degree";
        parsed.unitSymbol = "°";
    } else {
        const char* name = nullptr;
        parsed.metresPerUnit = srs.GetLinearUnits(&name);
        std::tie(parsed.unit, parsed.unitSymbol) = UnitNames(parsed.metresPerUnit, name);
        parsed.metresPerHeightUnit = parsed.metresPerUnit;
    }
    if (srs.IsCompound() != 0) parsed.metresPerHeightUnit = srs.GetTargetLinearUnits("VERT_CS");
    const char* authority = srs.GetAuthorityName(nullptr);
    const char* code = srs.GetAuthorityCode(nullptr);
    if (authority != nullptr && code != nullptr) {
        parsed.urn = std::string("urn:ogc:def:crs:") + authority + "::" + code;
        return parsed;
    }
    char* wkt = nullptr;
    const char* const options[] = {"FORMAT=WKT2_2019", nullptr};
    srs.exportToWkt(&wkt, options);
    if (wkt != nullptr) parsed.urn = wkt;
    CPLFree(wkt);
    return parsed;
}

std::unique_ptr<ISurveyWriter> TransformingWriter(std::unique_ptr<ISurveyWriter> inner,
                                                  const CoordinateSystem& from, const CoordinateSystem& to,
                                                  WarningSink warn) {
    Intake intake;
    intake.from = from.definition;
    intake.to = to.definition;
    SetHeights(intake, from, to, from.geographic ? 1 : from.metresPerUnit);
    return std::make_unique<CTransformingWriter>(
        std::move(inner),
        gdal::Transformation(gdal::SpatialReference(from.definition), gdal::SpatialReference(to.definition)),
        std::move(warn), std::move(intake));
}

std::unique_ptr<ISurveyWriter> CoordinateWriter(std::unique_ptr<ISurveyWriter> inner,
                                                const CoordinateSystem& from, const CoordinateSystem& to,
                                                WarningSink warn, WarningSink fail) {
    Intake intake;
    intake.from = from.definition;
    intake.to = to.definition;
    // A geographic system's heights are metres, as the host delivers them.
    intake.scale = from.geographic ? 1 : 1 / from.metresPerUnit;
    SetHeights(intake, from, to, 1);
    intake.degrees = from.geographic;
    intake.degreesName = from.definition;
    intake.fail = std::move(fail);
    return std::make_unique<CTransformingWriter>(
        std::move(inner),
        gdal::Transformation(gdal::SpatialReference(from.definition), gdal::SpatialReference(to.definition)),
        std::move(warn), std::move(intake));
}

namespace {

struct ProjDeleter {
    void operator()(PJ* pj) const { proj_destroy(pj); }
    void operator()(PJ_CONTEXT* context) const { proj_context_destroy(context); }
    void operator()(PJ_OBJ_LIST* list) const { proj_list_destroy(list); }
    void operator()(PJ_OPERATION_FACTORY_CONTEXT* factory) const {
        proj_operation_factory_context_destroy(factory);
    }
};
using ProjPtr = std::unique_ptr<PJ, ProjDeleter>;
using ContextPtr = std::unique_ptr<PJ_CONTEXT, ProjDeleter>;

struct LonLat {
    double lon, lat;  // degrees
};

// What a projected system needs to say where (e, n) lies and how it scales there, made once: each
// costs PROJ queries of its database, and every file of a run asks again.
struct Plane {
    ProjPtr projected;  // null when the system is not projected
    // Easting, northing in; longitude, latitude of the system's own geographic system out, in its
    // angular unit (grads for some) and from its prime meridian (Paris, Ferro for some).
    ProjPtr toLonLat;
    double degreesPerUnit = 1;  // of that angular unit
    double primeMeridian = 0;   // its longitude east of Greenwich, degrees
    // The projection alone, from longitude and latitude in radians to easting and northing: made
    // once, not searched for in PROJ's database at every call as proj_factors would for the system.
    // For Greenwich, built from the system's datum and conversion, taking Greenwich longitudes;
    // for another prime meridian, the system's PROJ definition without it, taking longitudes from
    // that meridian (PROJ's own factors of a shifted meridian are taken at the unshifted longitude).
    // Null where neither can be made: no scale is better than a wrong one.
    ProjPtr factors;
    bool hasArea = false;
    double west = 0, south = 0, east = 0, north = 0;  // where the system is used, degrees
};

// A system of the command line, as PROJ objects made the first time a file needs them.
struct System {
    ProjPtr system;
    Plane plane;  // the system's, or a compound system's first part's
    bool compound = false;
    // A compound system's transformations to its geodetic system in three dimensions whose grids
    // are at hand and that are no mere ballpark (which takes N as 0), each in easting, northing
    // order; and its vertical datum's name.
    std::vector<ProjPtr> toEllipsoid;
    std::string verticalName;
};

ProjPtr FactorsOperation(PJ_CONTEXT* context, PJ* projected) {
    const ProjPtr geodetic(proj_get_source_crs(context, projected));
    if (!geodetic) return nullptr;
    const ProjPtr lonLatCs(
        proj_create_ellipsoidal_2D_cs(context, PJ_ELLPS2D_LONGITUDE_LATITUDE, "Radian", 1.0));
    const ProjPtr datum(proj_crs_get_datum(context, geodetic.get()));
    const ProjPtr ensemble(proj_crs_get_datum_ensemble(context, geodetic.get()));
    if (!lonLatCs || (!datum && !ensemble)) return nullptr;
    const ProjPtr lonLat(proj_create_geographic_crs_from_datum(
        context, "unnamed crs", datum ? datum.get() : ensemble.get(), lonLatCs.get()));
    const ProjPtr conversion(proj_crs_get_coordoperation(context, projected));
    const ProjPtr metresCs(proj_create_cartesian_2D_cs(context, PJ_CART2D_EASTING_NORTHING, "metre", 1.0));
    if (!lonLat || !conversion || !metresCs) return nullptr;
    const ProjPtr plane(
        proj_create_projected_crs(context, nullptr, geodetic.get(), conversion.get(), metresCs.get()));
    if (!plane) return nullptr;
    return ProjPtr(proj_create_crs_to_crs_from_pj(context, lonLat.get(), plane.get(), nullptr, nullptr));
}

// The projection of `projected` in PROJ's terms, without its prime meridian, axes, units or datum
// shift, none of which changes its scale or where it lies: empty where it is no single projection.
std::string ProjectionText(PJ_CONTEXT* context, PJ* projected) {
    const char* text = proj_as_proj_string(context, projected, PJ_PROJ_5, nullptr);
    if (text == nullptr) return {};
    std::string kept;
    std::istringstream words{std::string(text)};
    for (std::string word; words >> word;) {
        const std::string key = word.substr(0, word.find('='));
        if (key == "+pm" || key == "+axis" || key == "+units" || key == "+to_meter" || key == "+type" ||
            key == "+towgs84" || key == "+nadgrids" || key == "+geoidgrids" || key == "+vunits" ||
            key == "+no_defs")
            continue;
        if (word == "+proj=pipeline" || word == "+proj=axisswap" || word == "+proj=unitconvert") return {};
        kept += word + ' ';
    }
    return kept;
}

// That projection as a PROJ object: longitudes in are from the system's meridian.
ProjPtr BareProjection(PJ_CONTEXT* context, PJ* projected) {
    const std::string text = ProjectionText(context, projected);
    return text.empty() ? nullptr : ProjPtr(proj_create(context, text.c_str()));
}

// A system with a transformation to WGS 84 bound to it (a PROJ string or WKT with +towgs84 or
// TOWGS84) is the system it is bound to.
ProjPtr Unbound(PJ_CONTEXT* context, ProjPtr crs) {
    if (!crs || proj_get_type(crs.get()) != PJ_TYPE_BOUND_CRS) return crs;
    return ProjPtr(proj_get_source_crs(context, crs.get()));
}

// The system of a definition as PROJ reads it (an authority's code keeps its area of use), else as
// GDAL does: a .prj file, a PROJ string without +type=crs, anything else --crs takes.
// `bound` keeps a transformation to WGS 84 bound to it, for transforming positions.
ProjPtr SystemOf(PJ_CONTEXT* context, const std::string& definition, bool bound = false) {
    const auto unbound = [context, bound](ProjPtr crs) {
        return bound ? std::move(crs) : Unbound(context, std::move(crs));
    };
    ProjPtr system(proj_create(context, definition.c_str()));
    if (system && proj_is_crs(system.get()) != 0) return unbound(std::move(system));
    try {
        const OGRSpatialReference srs = gdal::SpatialReference(definition);
        char* wkt = nullptr;
        const char* const options[] = {"FORMAT=WKT2_2019", nullptr};
        if (srs.exportToWkt(&wkt, options) != OGRERR_NONE || wkt == nullptr) {
            CPLFree(wkt);
            return nullptr;
        }
        system.reset(proj_create(context, wkt));
        CPLFree(wkt);
    } catch (const std::exception&) {
        return nullptr;  // a definition GDAL refuses was refused on the command line already
    }
    if (!system || proj_is_crs(system.get()) == 0) return nullptr;
    return unbound(std::move(system));
}

bool AreaOfUse(PJ_CONTEXT* context, PJ* crs, Plane& plane) {
    return proj_get_area_of_use(context, crs, &plane.west, &plane.south, &plane.east, &plane.north,
                                nullptr) != 0 &&
           plane.west > -1000;
}

Plane PlaneOf(PJ_CONTEXT* context, ProjPtr projected) {
    Plane plane;
    projected = Unbound(context, std::move(projected));
    if (!projected || proj_get_type(projected.get()) != PJ_TYPE_PROJECTED_CRS) return plane;
    plane.projected = std::move(projected);
    const ProjPtr geographic(proj_crs_get_geodetic_crs(context, plane.projected.get()));
    if (!geographic) return plane;
    double radiansPerUnit = 0;
    const ProjPtr cs(proj_crs_get_coordinate_system(context, geographic.get()));
    if (!cs ||
        proj_cs_get_axis_info(context, cs.get(), 0, nullptr, nullptr, nullptr, &radiansPerUnit, nullptr,
                              nullptr, nullptr) == 0 ||
        !(radiansPerUnit > 0))
        return plane;
    plane.degreesPerUnit = radiansPerUnit * 180 / std::numbers::pi;
    double meridian = 0, meridianRadiansPerUnit = 0;
    const ProjPtr primeMeridian(proj_get_prime_meridian(context, geographic.get()));
    if (!primeMeridian || proj_prime_meridian_get_parameters(context, primeMeridian.get(), &meridian,
                                                             &meridianRadiansPerUnit, nullptr) == 0)
        return plane;
    plane.primeMeridian = meridian * meridianRadiansPerUnit * 180 / std::numbers::pi;
    const ProjPtr toGeographic(
        proj_create_crs_to_crs_from_pj(context, plane.projected.get(), geographic.get(), nullptr, nullptr));
    if (!toGeographic) return plane;
    plane.toLonLat.reset(proj_normalize_for_visualization(context, toGeographic.get()));
    plane.factors = plane.primeMeridian == 0 ? FactorsOperation(context, plane.projected.get())
                                             : BareProjection(context, plane.projected.get());
    plane.hasArea = AreaOfUse(context, plane.projected.get(), plane);
    if (!plane.hasArea) {
        // A definition without one (a PROJ string, a .prj file) has the area of the registered
        // system with the same projection on the same ellipsoid, whatever its name or axes.
        const std::string projection = ProjectionText(context, plane.projected.get());
        int* confidence = nullptr;
        const std::unique_ptr<PJ_OBJ_LIST, ProjDeleter> found(
            projection.empty() ? nullptr
                               : proj_identify(context, plane.projected.get(), "EPSG", nullptr, &confidence));
        for (int i = 0; found && i < proj_list_get_count(found.get()) && !plane.hasArea; ++i) {
            const ProjPtr registered(proj_list_get(context, found.get(), i));
            plane.hasArea = registered && ProjectionText(context, registered.get()) == projection &&
                            AreaOfUse(context, registered.get(), plane);
        }
        proj_int_list_destroy(confidence);
    }
    return plane;
}

std::vector<ProjPtr> ToEllipsoid(PJ_CONTEXT* context, PJ* compound) {
    std::vector<ProjPtr> found;
    const ProjPtr horizontal(proj_crs_get_sub_crs(context, compound, 0));
    if (!horizontal) return found;
    const ProjPtr geodetic(proj_crs_get_geodetic_crs(context, horizontal.get()));
    if (!geodetic) return found;
    const ProjPtr geodetic3D(proj_crs_promote_to_3D(context, nullptr, geodetic.get()));
    if (!geodetic3D) return found;
    const std::unique_ptr<PJ_OPERATION_FACTORY_CONTEXT, ProjDeleter> factory(
        proj_create_operation_factory_context(context, nullptr));
    if (!factory) return found;
    proj_operation_factory_context_set_grid_availability_use(
        context, factory.get(), PROJ_GRID_AVAILABILITY_DISCARD_OPERATION_IF_MISSING_GRID);
    proj_operation_factory_context_set_spatial_criterion(context, factory.get(),
                                                         PROJ_SPATIAL_CRITERION_PARTIAL_INTERSECTION);
    const std::unique_ptr<PJ_OBJ_LIST, ProjDeleter> operations(
        proj_create_operations(context, compound, geodetic3D.get(), factory.get()));
    if (!operations) return found;
    for (int i = 0; i < proj_list_get_count(operations.get()); ++i) {
        const ProjPtr operation(proj_list_get(context, operations.get(), i));
        if (!operation || proj_coordoperation_has_ballpark_transformation(context, operation.get())) continue;
        ProjPtr normalised(proj_normalize_for_visualization(context, operation.get()));
        if (normalised) found.push_back(std::move(normalised));
    }
    return found;
}

// How heights go from one system to another, made once a run for the pair: PROJ's transformation
// of whole positions and that of their horizontal parts alone, both easting (or longitude) first.
struct HeightRoute {
    ProjPtr from, to, whole;
    ProjPtr horizontal;  // null where neither system has heights: then `whole` is it
    ProjPtr fromLonLat;  // the horizontal part of `from` into longitude and latitude
    std::string fromHeights, toHeights;
    std::string fromDatum, toDatum;  // the names of their geodetic systems

    PJ* Horizontal() const { return horizontal ? horizontal.get() : whole.get(); }
};

ProjPtr Normalised(PJ_CONTEXT* context, const ProjPtr& operation) {
    return operation ? ProjPtr(proj_normalize_for_visualization(context, operation.get())) : nullptr;
}

// A compound system's plane, or a geographic system in two dimensions; any other as it is.
ProjPtr HorizontalPart(PJ_CONTEXT* context, PJ* crs) {
    if (proj_get_type(crs) == PJ_TYPE_COMPOUND_CRS) return ProjPtr(proj_crs_get_sub_crs(context, crs, 0));
    return ProjPtr(proj_crs_demote_to_2D(context, nullptr, crs));
}

bool HasHeights(PJ* crs) {
    const PJ_TYPE type = proj_get_type(crs);
    return type == PJ_TYPE_COMPOUND_CRS || type == PJ_TYPE_GEOGRAPHIC_3D_CRS ||
           type == PJ_TYPE_GEOCENTRIC_CRS;
}

std::string HeightsName(PJ_CONTEXT* context, PJ* crs) {
    if (proj_get_type(crs) == PJ_TYPE_COMPOUND_CRS) {
        const ProjPtr vertical(proj_crs_get_sub_crs(context, crs, 1));
        const char* name = vertical ? proj_get_name(vertical.get()) : nullptr;
        if (name != nullptr) return name;
    }
    const char* name = proj_get_name(crs);
    return std::string("heights above the ellipsoid of ") + (name != nullptr ? name : "the system");
}

// Whether PROJ, taking `at` through `operation`, got there only by a ballpark step: for heights,
// one that takes them as they are, whatever the datums.
bool ByBallpark(PJ_CONTEXT* context, PJ* operation, const PJ_COORD& at) {
    proj_errno_reset(operation);
    proj_trans(operation, PJ_FWD, at);
    const ProjPtr used(proj_trans_get_last_used_operation(operation));
    return proj_coordoperation_has_ballpark_transformation(context, used ? used.get() : operation) != 0;
}

// The grids, not installed, of the best transformation from `from` to `to` near `at` (longitude,
// latitude) that is more than a ballpark; empty when PROJ knows none.
std::string MissingGrids(PJ_CONTEXT* context, PJ* from, PJ* to, const std::optional<LonLat>& at) {
    // Each candidate made tries to open its grids, and PROJ would print every one it lacks.
    struct Quiet {
        PJ_CONTEXT* context;
        PJ_LOG_LEVEL was;
        ~Quiet() { proj_log_level(context, was); }
    } quiet{context, proj_log_level(context, PJ_LOG_NONE)};
    const std::unique_ptr<PJ_OPERATION_FACTORY_CONTEXT, ProjDeleter> factory(
        proj_create_operation_factory_context(context, nullptr));
    if (!factory) return {};
    proj_operation_factory_context_set_grid_availability_use(context, factory.get(),
                                                             PROJ_GRID_AVAILABILITY_IGNORED);
    proj_operation_factory_context_set_spatial_criterion(context, factory.get(),
                                                         PROJ_SPATIAL_CRITERION_PARTIAL_INTERSECTION);
    if (at) {
        constexpr double kNear = 0.01;  // degrees
        proj_operation_factory_context_set_area_of_interest(
            context, factory.get(), at->lon - kNear, at->lat - kNear, at->lon + kNear, at->lat + kNear);
    }
    const std::unique_ptr<PJ_OBJ_LIST, ProjDeleter> operations(
        proj_create_operations(context, from, to, factory.get()));
    for (int i = 0; operations && i < proj_list_get_count(operations.get()); ++i) {
        const ProjPtr operation(proj_list_get(context, operations.get(), i));
        if (!operation || proj_coordoperation_has_ballpark_transformation(context, operation.get())) continue;
        std::string missing;
        for (int g = 0; g < proj_coordoperation_get_grid_used_count(context, operation.get()); ++g) {
            const char* name = nullptr;
            int available = 1;
            if (proj_coordoperation_get_grid_used(context, operation.get(), g, &name, nullptr, nullptr,
                                                  nullptr, nullptr, nullptr, &available) != 0 &&
                available == 0 && name != nullptr) {
                missing += (missing.empty() ? "" : ", ") + std::string(name);
            }
        }
        if (!missing.empty()) return missing;
    }
    return {};
}

// The systems of the run and the geoid model, in one PROJ context. PROJ's objects may be used by
// one thread at a time: every use holds the lock.
class CProjObjects {
  public:
    CProjObjects() : m_context(proj_context_create()) {}

    // `why`, where given, hears why there is none.
    std::optional<double> GridScaleFactor(const std::string& definition, double e, double n,
                                          std::string* why = nullptr) {
        const std::lock_guard lock(m_mutex);
        const Plane& plane = Find(definition).plane;
        const auto say = [why](std::string reason) {
            if (why) *why = std::move(reason);
            return std::nullopt;
        };
        if (!plane.projected) return say("it is no projected system");
        const auto lonLat = LongitudeLatitude(plane, e, n);
        if (!lonLat) {
            if (!plane.toLonLat) return say("PROJ cannot tell where the survey lies in it");
            std::ostringstream area;
            area.precision(6);
            area << "the survey lies outside where the projection is used (longitude " << plane.west << " to "
                 << plane.east << ", latitude " << plane.south << " to " << plane.north << ")";
            return say(area.str());
        }
        if (!plane.factors) return say("PROJ gives no scale for its projection");
        // The projection's own longitude: from its prime meridian where the system has another.
        // An earlier file's failure must not count against this one.
        const double lon = std::remainder(lonLat->lon - plane.primeMeridian, 360.0);
        PJ* projection = plane.factors.get();
        proj_errno_reset(projection);
        const PJ_FACTORS factors =
            proj_factors(projection, proj_coord(proj_torad(lon), proj_torad(lonLat->lat), 0, 0));
        const double along = factors.meridional_scale, across = factors.parallel_scale;
        if (proj_errno(projection) != 0 || !std::isfinite(along) || !std::isfinite(across) || !(along > 0))
            return say("PROJ gives no scale at the survey");
        // Only a conformal projection scales alike in every direction, so that one factor takes
        // every distance onto the grid. Web maps' Mercator on the ellipsoid is not (the meridian
        // scales some 0.3 % more than the parallel), nor is an equal-area one: no factor is given.
        constexpr double kConformal = 1e-6;
        if (std::abs(along - across) > kConformal * along) {
            std::ostringstream scales;
            scales.precision(9);
            scales << "its projection is not conformal: at the survey it scales the meridian by " << along
                   << " and the parallel by " << across
                   << ", so no one factor takes every distance onto the grid";
            return say(scales.str());
        }
        return along;
    }

    std::optional<coordinates::Geoid> GeoidSeparation(const std::string& definition, double e, double n) {
        const std::lock_guard lock(m_mutex);
        const System& system = Find(definition);
        if (!system.system) return std::nullopt;
        // The height above the ellipsoid of (e, n) at height 0 of the compound system's vertical
        // datum, through the first transformation that gives one there.
        for (const ProjPtr& operation : system.toEllipsoid) {
            const PJ_COORD out = proj_trans(operation.get(), PJ_FWD, proj_coord(e, n, 0, 0));
            if (std::isfinite(out.xyz.z) && std::fabs(out.xyz.z) < 1000) {
                return coordinates::Geoid{out.xyz.z, "--crs, " + system.verticalName};
            }
        }
        // Else the global model that Debian's proj-data carries, on a 15' grid. It is referred to
        // WGS 84; the survey's own datum lies within metres of it, where N changes by micrometres.
        const auto lonLat = LongitudeLatitude(system.plane, e, n);
        if (!lonLat) return std::nullopt;
        if (!m_modelTried) {
            m_modelTried = true;
            m_model.reset(
                proj_create(m_context.get(), ("+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad "
                                              "+step +proj=vgridshift +multiplier=1 +grids=" +
                                              std::string(kGeoidModelGrid))
                                                 .c_str()));
        }
        if (!m_model) return std::nullopt;
        const PJ_COORD out = proj_trans(m_model.get(), PJ_FWD, proj_coord(lonLat->lon, lonLat->lat, 0, 0));
        if (!std::isfinite(out.xyz.z) || std::fabs(out.xyz.z) > 1000) return std::nullopt;
        return coordinates::Geoid{out.xyz.z, std::string("EGM96, ") + kGeoidModelGrid};
    }

    std::optional<std::string> HeightsUnknown(const std::string& from, const std::string& to, double x,
                                              double y, double z) {
        const std::lock_guard lock(m_mutex);
        const HeightRoute& route = Route(from, to);
        if (!route.whole) return std::nullopt;
        const PJ_COORD at = proj_coord(x, y, z, 0);
        // A ballpark for the positions is no question of heights; one for the whole positions
        // alone is: heights of one datum would be written as heights of the other.
        if (!ByBallpark(m_context.get(), route.whole.get(), at) ||
            ByBallpark(m_context.get(), route.Horizontal(), at))
            return std::nullopt;
        std::optional<LonLat> lonLat;
        if (route.fromLonLat) {
            const PJ_COORD out = proj_trans(route.fromLonLat.get(), PJ_FWD, at);
            if (std::isfinite(out.xy.x) && std::isfinite(out.xy.y)) lonLat = LonLat{out.xy.x, out.xy.y};
        }
        const std::string grids = MissingGrids(m_context.get(), route.from.get(), route.to.get(), lonLat);
        if (grids.empty()) {
            return "PROJ knows no transformation from " + route.fromHeights + " to " + route.toHeights +
                   " here";
        }
        if (grids.find(", ") == std::string::npos) {
            return "PROJ takes " + route.fromHeights + " to " + route.toHeights + " through the grid " +
                   grids + ", which is not installed (projsync --file " + grids + " fetches it)";
        }
        return "PROJ takes " + route.fromHeights + " to " + route.toHeights + " through the grids " + grids +
               ", which are not installed (projsync --file NAME fetches each)";
    }

    std::optional<std::string> PositionsByBallpark(const std::string& from, const std::string& to, double x,
                                                   double y) {
        const std::lock_guard lock(m_mutex);
        const HeightRoute& route = Route(from, to);
        if (!route.whole || !ByBallpark(m_context.get(), route.Horizontal(), proj_coord(x, y, 0, 0)))
            return std::nullopt;
        return "positions taken from " + route.fromDatum + " into " + route.toDatum +
               " as if the two were one datum: PROJ knows no transformation between them (a ballpark, off by "
               "up to some hundreds of metres); a registered system, or a definition with +towgs84, has one";
    }

  private:
    const System& Find(const std::string& definition) {
        auto found = m_systems.find(definition);
        if (found != m_systems.end()) return found->second;
        PJ_CONTEXT* context = m_context.get();
        System made;
        made.system = SystemOf(context, definition);
        if (made.system && proj_get_type(made.system.get()) == PJ_TYPE_COMPOUND_CRS) {
            made.compound = true;
            made.toEllipsoid = ToEllipsoid(context, made.system.get());
            const ProjPtr vertical(proj_crs_get_sub_crs(context, made.system.get(), 1));
            const char* name = vertical ? proj_get_name(vertical.get()) : nullptr;
            made.verticalName = name ? name : "its vertical datum";
            // A compound system's plane is its first part.
            made.plane = PlaneOf(context, ProjPtr(proj_crs_get_sub_crs(context, made.system.get(), 0)));
        } else if (made.system) {
            made.plane = PlaneOf(context, ProjPtr(proj_clone(context, made.system.get())));
        }
        return m_systems.emplace(definition, std::move(made)).first->second;
    }

    const HeightRoute& Route(const std::string& from, const std::string& to) {
        const auto key = std::make_pair(from, to);
        auto found = m_routes.find(key);
        if (found != m_routes.end()) return found->second;
        PJ_CONTEXT* context = m_context.get();
        HeightRoute route;
        route.from = SystemOf(context, from, true);
        route.to = SystemOf(context, to, true);
        const auto between = [context](PJ* a, PJ* b) {
            return Normalised(context,
                              ProjPtr(proj_create_crs_to_crs_from_pj(context, a, b, nullptr, nullptr)));
        };
        const auto datum = [context](PJ* crs, const std::string& definition) {
            const ProjPtr geodetic(proj_crs_get_geodetic_crs(context, crs));
            const char* name = geodetic ? proj_get_name(geodetic.get()) : nullptr;
            if (name == nullptr || std::string_view(name) == "unknown") return "the datum of " + definition;
            return std::string(name);
        };
        if (route.from && route.to) {
            route.whole = between(route.from.get(), route.to.get());
            route.fromDatum = datum(route.from.get(), from);
            route.toDatum = datum(route.to.get(), to);
            const ProjPtr fromPlane = HorizontalPart(context, route.from.get());
            const ProjPtr toPlane = HorizontalPart(context, route.to.get());
            if (fromPlane && toPlane && (HasHeights(route.from.get()) || HasHeights(route.to.get()))) {
                route.horizontal = between(fromPlane.get(), toPlane.get());
            }
            if (fromPlane) {
                const ProjPtr geodetic(proj_crs_get_geodetic_crs(context, fromPlane.get()));
                if (geodetic) route.fromLonLat = between(fromPlane.get(), geodetic.get());
            }
            route.fromHeights = HeightsName(context, route.from.get());
            route.toHeights = HeightsName(context, route.to.get());
        }
        return m_routes.emplace(key, std::move(route)).first->second;
    }

    // (e, n) of the plane as longitude and latitude in degrees from Greenwich; none outside
    // where the system is used (by a degree's margin: a survey at a zone's edge is still in it),
    // where local coordinates given a --crs, or a zone's neighbour, would land.
    static std::optional<LonLat> LongitudeLatitude(const Plane& plane, double e, double n) {
        if (!plane.toLonLat) return std::nullopt;
        const PJ_COORD native = proj_trans(plane.toLonLat.get(), PJ_FWD, proj_coord(e, n, 0, 0));
        if (!std::isfinite(native.lp.lam) || !std::isfinite(native.lp.phi)) return std::nullopt;
        double lon = native.lp.lam * plane.degreesPerUnit + plane.primeMeridian;
        const double lat = native.lp.phi * plane.degreesPerUnit;
        lon = std::remainder(lon, 360.0);
        if (plane.hasArea) {
            constexpr double kMargin = 1;  // degrees
            const bool inLongitude =
                plane.west <= plane.east
                    ? lon >= plane.west - kMargin && lon <= plane.east + kMargin
                    : lon >= plane.west - kMargin || lon <= plane.east + kMargin;  // across 180°
            if (!inLongitude || lat < plane.south - kMargin || lat > plane.north + kMargin)
                return std::nullopt;
        }
        return LonLat{lon, lat};
    }

    std::mutex m_mutex;
    ContextPtr m_context;  // before the objects made in it, which go first
    std::map<std::string, System> m_systems;
    std::map<std::pair<std::string, std::string>, HeightRoute> m_routes;
    bool m_modelTried = false;
    ProjPtr m_model;
};

CProjObjects& ProjObjects() {
    static CProjObjects objects;
    return objects;
}

}  // namespace

std::optional<double> GridScaleFactor(const CoordinateSystem& crs, double e, double n) {
    return ProjObjects().GridScaleFactor(crs.definition, e, n);
}

std::string NoGridScale(const CoordinateSystem& crs, double e, double n) {
    std::string why;
    ProjObjects().GridScaleFactor(crs.definition, e, n, &why);
    return why;
}

std::optional<coordinates::Geoid> GeoidSeparation(const CoordinateSystem& crs, double e, double n) {
    return ProjObjects().GeoidSeparation(crs.definition, e, n);
}

namespace {

std::optional<std::string> HeightsUnknown(const std::string& from, const std::string& to, double x, double y,
                                          double z) {
    return ProjObjects().HeightsUnknown(from, to, x, y, z);
}

std::optional<std::string> PositionsByBallpark(const std::string& from, const std::string& to, double x,
                                               double y) {
    return ProjObjects().PositionsByBallpark(from, to, x, y);
}

}  // namespace

}  // namespace tsimport
