#include "tsimport/formats/gdal/CoordinateSystems.h"

#include <cpl_conv.h>

#include <cmath>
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
    void Warning(const FileWarning& warning) override { m_inner->Warning(warning); }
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

}  // namespace tsimport
