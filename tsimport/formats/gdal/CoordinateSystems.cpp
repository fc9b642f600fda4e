#include "tsimport/formats/gdal/CoordinateSystems.h"

#include <cpl_conv.h>

#include <utility>

#include "tsimport/formats/gdal/Gdal.h"

namespace tsimport {

namespace {

class CTransformingWriter final : public ISurveyWriter {
  public:
    CTransformingWriter(std::unique_ptr<ISurveyWriter> inner, gdal::TransformationPtr transformation)
        : m_inner(std::move(inner)), m_transformation(std::move(transformation)) {}

    void BeginFile(const FileInfo& file) override { m_inner->BeginFile(file); }
    void Point(const SurveyPoint& point) override { m_inner->Point(Moved(point)); }
    void Station(const SurveyStation& station) override { m_inner->Station(Moved(station)); }
    void Observation(const SurveyObservation& observation) override { m_inner->Observation(observation); }
    void Error(const FileError& error) override { m_inner->Error(error); }
    void EndFile(const FileInfo& file) override { m_inner->EndFile(file); }
    void HostCall(std::string_view line) override { m_inner->HostCall(line); }
    void Finish() override { m_inner->Finish(); }

  private:
    template <class Item>
    Item Moved(Item item) {
        if (!item.e || !item.n) return item;
        double x = *item.e, y = *item.n, z = item.z.value_or(0);
        const gdal::CQuietErrors quiet;
        if (!m_transformation->Transform(1, &x, &y, item.z ? &z : nullptr)) {
            throw CError(ExitStatus::Usage, "cannot transform the coordinates of " + item.name + ": " +
                                                gdal::LastError("outside the coordinate system"));
        }
        item.e = x;
        item.n = y;
        if (item.z) item.z = z;
        return item;
    }

    std::unique_ptr<ISurveyWriter> m_inner;
    gdal::TransformationPtr m_transformation;
};

}  // namespace

CoordinateSystem ParseCoordinateSystem(const std::string& definition) {
    const OGRSpatialReference srs = gdal::SpatialReference(definition);
    const char* authority = srs.GetAuthorityName(nullptr);
    const char* code = srs.GetAuthorityCode(nullptr);
    if (authority != nullptr && code != nullptr) {
        return {definition, std::string("urn:ogc:def:crs:") + authority + "::" + code};
    }
    char* wkt = nullptr;
    const char* const options[] = {"FORMAT=WKT2_2019", nullptr};
    srs.exportToWkt(&wkt, options);
    CoordinateSystem parsed{definition, wkt != nullptr ? wkt : definition};
    CPLFree(wkt);
    return parsed;
}

std::unique_ptr<ISurveyWriter> TransformingWriter(std::unique_ptr<ISurveyWriter> inner,
                                                  const CoordinateSystem& from, const CoordinateSystem& to) {
    return std::make_unique<CTransformingWriter>(
        std::move(inner),
        gdal::Transformation(gdal::SpatialReference(from.definition), gdal::SpatialReference(to.definition)));
}

}  // namespace tsimport
