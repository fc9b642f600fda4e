#include "tsimport/formats/gdal/CoordinateSystems.h"

#include <cpl_conv.h>
#include <proj.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "tsimport/formats/gdal/Gdal.h"

namespace tsimport {

namespace {

class CTransformingWriter final : public ISurveyWriter {
  public:
    CTransformingWriter(std::unique_ptr<ISurveyWriter> inner, gdal::TransformationPtr transformation,
                        WarningSink warn)
        : m_inner(std::move(inner)), m_transformation(std::move(transformation)), m_warn(std::move(warn)) {}

    void BeginFile(const FileInfo& file) override {
        m_file = file.name;
        m_inner->BeginFile(file);
    }
    void Point(const SurveyPoint& point) override { m_inner->Point(Moved(point, "point")); }
    void Station(const SurveyStation& station) override { m_inner->Station(Moved(station, "station")); }
    void Observation(const SurveyObservation& observation) override { m_inner->Observation(observation); }
    void Error(const FileError& error) override { m_inner->Error(error); }
    void EndFile(const FileInfo& file) override { m_inner->EndFile(file); }
    void HostCall(std::string_view line) override { m_inner->HostCall(line); }
    void Finish() override { m_inner->Finish(); }

  private:
    // One point that lies outside the target system (a typing error, a wrong --crs) loses its
    // coordinates, not the whole output.
    template <class Item>
    Item Moved(Item item, const char* kind) {
        if (!item.e || !item.n) return item;
        double x = *item.e, y = *item.n, z = item.z.value_or(0);
        const gdal::CQuietErrors quiet;
        CPLErrorReset();
        const bool moved = m_transformation->Transform(1, &x, &y, item.z ? &z : nullptr) != 0 &&
                           std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
        if (!moved) {
            if (m_warn) {
                m_warn(m_file + ": " + kind + " " + item.name + ": cannot transform its coordinates (" +
                       gdal::LastError("outside the coordinate system") + "); written without them");
            }
            item.e.reset();
            item.n.reset();
            item.z.reset();
            return item;
        }
        item.e = x;
        item.n = y;
        if (item.z) item.z = z;
        return item;
    }

    std::unique_ptr<ISurveyWriter> m_inner;
    gdal::TransformationPtr m_transformation;
    WarningSink m_warn;
    std::string m_file;
};

}  // namespace

CoordinateSystem ParseCoordinateSystem(const std::string& definition) {
    const OGRSpatialReference srs = gdal::SpatialReference(definition);
    const char* authority = srs.GetAuthorityName(nullptr);
    const char* code = srs.GetAuthorityCode(nullptr);
    if (authority != nullptr && code != nullptr) {
        return {definition, std::string("urn:ogc:def:crs:") + authority + "::" + code,
                srs.IsGeographic() != 0};
    }
    char* wkt = nullptr;
    const char* const options[] = {"FORMAT=WKT2_2019", nullptr};
    srs.exportToWkt(&wkt, options);
    CoordinateSystem parsed{definition, wkt != nullptr ? wkt : definition, srs.IsGeographic() != 0};
    CPLFree(wkt);
    return parsed;
}

std::unique_ptr<ISurveyWriter> TransformingWriter(std::unique_ptr<ISurveyWriter> inner,
                                                  const CoordinateSystem& from, const CoordinateSystem& to,
                                                  WarningSink warn) {
    return std::make_unique<CTransformingWriter>(
        std::move(inner),
        gdal::Transformation(gdal::SpatialReference(from.definition), gdal::SpatialReference(to.definition)),
        std::move(warn));
}

namespace {

struct ProjDeleter {
    void operator()(PJ* pj) const { proj_destroy(pj); }
    void operator()(PJ_CONTEXT* context) const { proj_context_destroy(context); }
};
using ProjPtr = std::unique_ptr<PJ, ProjDeleter>;

}  // namespace

std::optional<double> GridScaleFactor(const CoordinateSystem& crs, double e, double n) {
    const std::unique_ptr<PJ_CONTEXT, ProjDeleter> context(proj_context_create());
    const ProjPtr projected(proj_create(context.get(), crs.definition.c_str()));
    if (!projected || proj_get_type(projected.get()) != PJ_TYPE_PROJECTED_CRS) return std::nullopt;
    const ProjPtr geographic(proj_crs_get_geodetic_crs(context.get(), projected.get()));
    if (!geographic) return std::nullopt;
    const ProjPtr toGeographic(
        proj_create_crs_to_crs_from_pj(context.get(), projected.get(), geographic.get(), nullptr, nullptr));
    if (!toGeographic) return std::nullopt;
    // Easting, northing in; longitude, latitude out, in degrees, whatever the systems' axis order.
    const ProjPtr normalised(proj_normalize_for_visualization(context.get(), toGeographic.get()));
    if (!normalised) return std::nullopt;
    const PJ_COORD lonLat = proj_trans(normalised.get(), PJ_FWD, proj_coord(e, n, 0, 0));
    if (!std::isfinite(lonLat.lp.lam) || !std::isfinite(lonLat.lp.phi)) return std::nullopt;
    // For a projected system proj_factors takes longitude and latitude of its own geographic system,
    // in radians.
    const PJ_FACTORS factors =
        proj_factors(projected.get(), proj_coord(proj_torad(lonLat.lp.lam), proj_torad(lonLat.lp.phi), 0, 0));
    if (proj_errno(projected.get()) != 0 || !std::isfinite(factors.meridional_scale)) return std::nullopt;
    // Conformal projections scale alike in every direction; the meridional factor is that scale.
    return factors.meridional_scale;
}

}  // namespace tsimport
