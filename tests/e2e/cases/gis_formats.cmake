# The GIS and CAD formats from the command line: where they write, what they refuse, and in a build
# without GDAL, that they are absent.
include(${E2E_DIR}/E2E.cmake)
# utm_site.txt was made with grid distances: the runs that compute its positions apply no scale factor.
stage(tests/e2e/data/utm_site.txt)

if(NOT WITH_GDAL)
  run_tsimport(ARGS --format gpkg -o site.gpkg utm_site.txt STATUS 2
               STDERR_MATCHES "gpkg not in {table,json,csv,geojson,svg,html,trace}")
  return()
endif()

# Reads a layer's summary with ogrinfo and checks it against regular expressions.
function(expect_layer dataset layer)
  execute_process(COMMAND ${OGRINFO} -so ${dataset} ${layer} WORKING_DIRECTORY ${WORK_DIR}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    e2e_fail("ogrinfo ${dataset} ${layer}: status ${status}\n${err}")
    return()
  endif()
  foreach(pattern IN LISTS ARGN)
    if(NOT out MATCHES "${pattern}")
      e2e_fail("ogrinfo ${dataset} ${layer} does not match '${pattern}':\n${out}")
    endif()
  endforeach()
endfunction()

run_tsimport(ARGS --settings settings.ini --crs EPSG:32637 --scale-factor off --format gpkg -o site.gpkg utm_site.txt STATUS 0)
expect_layer(site.gpkg points "Feature Count: 3\n" "Geometry: 3D Point" "ID\\[\"EPSG\",32637\\]\\]\n")
expect_layer(site.gpkg observations "Feature Count: 4\n" "Geometry: 3D Line String")
expect_layer(site.gpkg errors "Feature Count: 0\n")
# Shapefile's ten-character field names are named once per layer.
run_tsimport(ARGS --settings settings.ini --format shp -o site utm_site.txt STATUS 0
             STDERR_MATCHES "^tsimport: warning: stations: ESRI Shapefile shortens field names: instrument_height as instrument, temperature as temperatur\ntsimport: warning: observations: [^\n]+\n$")
expect_layer(site stations "Feature Count: 2\n" "instrument: Real")

# Regression: a folder output over an existing folder removed everything in it, and "-o site.shp"
# exited 0 with a .shp no reader opens, writing the layers into the current folder. Now the
# folder keeps what is not a layer file of this run, a name of the format's own extension is
# refused unless --layer picks one layer for it, and --layer picks one layer in every layered format.
file(MAKE_DIRECTORY ${WORK_DIR}/site/.hidden)
file(COPY_FILE ${WORK_DIR}/utm_site.txt ${WORK_DIR}/site/utm_site.txt)
run_tsimport(ARGS --settings settings.ini --format shp -o site site/utm_site.txt STATUS 0
             STDERR_MATCHES "warning")
if(NOT EXISTS ${WORK_DIR}/site/utm_site.txt OR NOT IS_DIRECTORY ${WORK_DIR}/site/.hidden)
  e2e_fail("the folder output removed what it did not write")
endif()
foreach(case "shp;one" "fgb;stations")  # the layer is named after the file, or keeps its name
  list(GET case 0 format)
  list(GET case 1 layer_name)
  run_tsimport(ARGS --settings settings.ini --format ${format} -o site.${format} utm_site.txt STATUS 2
               STDERR_MATCHES "^tsimport: --format ${format} writes a folder of layer files \\(points.${format}, stations.${format}, ...\\): give the folder, -o site, or one layer with --layer points -o site.${format}\n$")
  run_tsimport(ARGS --settings settings.ini --crs EPSG:32637 --scale-factor off --format ${format} --layer stations -o one.${format} utm_site.txt
               STATUS 0 STDERR_MATCHES "^(tsimport: warning: [^\n]+\n)?$")
  expect_layer(one.${format} ${layer_name} "Feature Count: 2\n")
endforeach()
file(GLOB strays ${WORK_DIR}/points.* ${WORK_DIR}/stations.* ${WORK_DIR}/observations.* ${WORK_DIR}/.*tsimport*)
if(strays)
  e2e_fail("files written beside the output: ${strays}")
endif()
run_tsimport(ARGS --settings settings.ini --format gpkg --layer points -o points.gpkg utm_site.txt STATUS 0)
expect_layer(points.gpkg points "Feature Count: 3\n")
run_tsimport(ARGS --settings settings.ini --format dxf --layer points -o p.dxf utm_site.txt STATUS 2
             STDERR_MATCHES "^tsimport: --layer is for the formats of several layers")
run_tsimport(ARGS --settings settings.ini --format dxf -o site.dxf utm_site.txt STATUS 0)
expect_layer(site.dxf entities "Feature Count: 14\n")
# tsimport's own GeoJSON names the coordinate system so that GDAL does not take it for WGS 84.
run_tsimport(ARGS --settings settings.ini --crs EPSG:32637 --scale-factor off --coordinates plain --format geojson -o site.geojson utm_site.txt
             STATUS 0)
expect_layer(site.geojson site "ID\\[\"EPSG\",32637\\]\\]\n")

run_tsimport(ARGS --settings settings.ini --format kml -o site.kml utm_site.txt STATUS 2
             STDERR_MATCHES "^tsimport: kml needs the coordinate system of the survey to place it on the globe: give it with --crs\n$")
run_tsimport(ARGS --settings settings.ini --format gpkg utm_site.txt STATUS 2
             STDERR_MATCHES "^tsimport: --format gpkg writes a file: give it with -o FILE\n$")
run_tsimport(ARGS --settings settings.ini --crs EPSG:999999 --format gpkg -o x.gpkg utm_site.txt STATUS 2
             STDERR_MATCHES "^tsimport: unknown coordinate system 'EPSG:999999'\n$")
run_tsimport(ARGS --settings settings.ini --to-crs EPSG:4326 utm_site.txt STATUS 2
             STDERR_MATCHES "^tsimport: --to-crs needs --crs, the coordinate system of the survey\n$")
if(EXISTS ${WORK_DIR}/site.kml OR EXISTS ${WORK_DIR}/x.gpkg)
  e2e_fail("a refused run left its output behind")
endif()

# Where no grid scale is applied, the note says why: a projection that scales meridian and
# parallel differently, or a survey outside where the projection is used.
run_tsimport(ARGS --settings settings.ini --crs EPSG:3857 --format csv utm_site.txt STATUS 0
             STDERR_MATCHES "utm_site.txt: note: --crs: its projection is not conformal: at the survey it scales the meridian by 1\\.5089[0-9]+ and the parallel by 1\\.5044[0-9]+")
run_tsimport(ARGS --settings settings.ini --crs EPSG:2263 --format csv utm_site.txt STATUS 0
             STDERR_MATCHES "utm_site.txt: note: --crs: the survey lies outside where the projection is used \\(longitude -74\\.26 to -71\\.8, latitude 40\\.47 to 41\\.3\\); distances are not scaled")
