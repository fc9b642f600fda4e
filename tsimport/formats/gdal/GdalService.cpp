// The one entry point of the GDAL module: its formats' writers and the coordinate systems.
#include "tsimport/formats/GdalFormats.h"
#include "tsimport/formats/gdal/CoordinateSystems.h"

namespace tsimport {

// Each row comes from its format's own file.
FormatRow GeoPackageFormat();
FormatRow ShapefileFormat();
FormatRow DxfFormat();
FormatRow LandXmlFormat();
FormatRow KmlFormat();
FormatRow FlatGeobufFormat();

}  // namespace tsimport

const tsimport::GdalService* TsimportGdalService() {
    using namespace tsimport;
    static const FormatRow rows[] = {GeoPackageFormat(), ShapefileFormat(), DxfFormat(),
                                     LandXmlFormat(),    KmlFormat(),       FlatGeobufFormat()};
    static const GdalService service{
        TSIMPORT_VERSION, rows,         &ParseCoordinateSystem, &TransformingWriter, &CoordinateWriter,
        &GridScaleFactor, &NoGridScale, &GeoidSeparation};
    return &service;
}
