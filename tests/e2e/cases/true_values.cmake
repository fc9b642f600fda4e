# Every output tells the truth about each value: the file's warnings in every output that has a
# place for them, with computed positions too, and no height written that the survey did not give.
include(${E2E_DIR}/E2E.cmake)
stage(examples/feet_gons.txt examples/day_traverse.txt examples/mistakes.txt)

# Regression: with computed positions (the default) the warnings reached standard error alone.
# day_traverse.txt keeps its 43 mm backsight distance, which every computing run warns of. The
# gons file read in degrees, as a fixed AngleUnit reads it, is the warning of every run here.
run_tsimport(ARGS --settings settings.ini --set AngleUnit=4 --format json feet_gons.txt STATUS 0 STDERR feet_gons_warned.stderr
             STDOUT_MATCHES "\"warnings\": \\[\n +{\n +\"line\": 3,\n +\"kind\": \"units\"")
run_tsimport(ARGS --settings settings.ini --set AngleUnit=4 feet_gons.txt STATUS 0 STDERR feet_gons_warned.stderr
             STDOUT_MATCHES "\n  Warnings\n    line 3: the file gives angles in gons")
run_tsimport(ARGS --settings settings.ini --set AngleUnit=4 --format html -o feet_gons.html feet_gons.txt STATUS 0
             STDERR feet_gons_warned.stderr)
file(READ ${WORK_DIR}/feet_gons.html page)
if(NOT page MATCHES "\"kind\":\\[\"units\"\\],\"message\":\\[\"the file gives angles in gons")
  e2e_fail("the report of feet_gons.txt has no warning")
endif()
# The stations that could not be computed are warnings of their file, beside the note.
run_tsimport(ARGS --settings settings.ini --format csv --layer warnings mistakes.txt STATUS 1
             STDERR_MATCHES "mistakes.txt: note: station P1: "
             STDOUT_MATCHES "\nmistakes.txt,,not_computed,station P1: no observed place has a position")

if(NOT WITH_GDAL)
  return()
endif()

# The output of ogrinfo's ARGN in `out`.
function(ogr_text out)
  execute_process(COMMAND ${OGRINFO} -ro ${ARGN} WORKING_DIRECTORY ${WORK_DIR}
                  OUTPUT_VARIABLE text ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    e2e_fail("ogrinfo ${ARGN}: status ${status}\n${err}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(expect_ogr pattern)
  ogr_text(text ${ARGN})
  if(NOT text MATCHES "${pattern}")
    e2e_fail("ogrinfo ${ARGN} does not match '${pattern}':\n${text}")
  endif()
endfunction()

run_tsimport(ARGS --settings settings.ini --set AngleUnit=4 --crs EPSG:2263 --scale-factor off --to-crs EPSG:3857 --format gpkg -o feet.gpkg feet_gons.txt
             STATUS 0 STDERR feet_gons_warned.stderr)
expect_ogr("Feature Count: 1\n" -so feet.gpkg warnings)

# Regression: points without a height went into 3D layers, as z = 0 in a Shapefile and against the
# declared mandatory heights in a GeoPackage. Of day_traverse.txt without --target-height, only K1
# and K2 have a height.
run_tsimport(ARGS --settings settings.ini --format gpkg -o day.gpkg day_traverse.txt STATUS 0
             STDERR_MATCHES "day_traverse.txt:9: station K1, target K2: the horizontal distance measured is 43.0 mm")
expect_ogr("table_name \\(String\\) = points\n  z \\(Integer\\) = 2\n" -sql
           "SELECT table_name, z FROM gpkg_geometry_columns WHERE table_name = 'points'" day.gpkg)
run_tsimport(ARGS --settings settings.ini --format shp -o day day_traverse.txt STATUS 0 STDERR_MATCHES "shortens")
expect_ogr("Geometry: 3D Point\nFeature Count: 2\n" -so day points)
expect_ogr("Geometry: Point\nFeature Count: 35\n" -so day points_2d)
expect_ogr("Geometry: Line String\n" -so day observations_2d)
ogr_text(text -al -q day/points.shp)
if(text MATCHES "POINT Z \\([^)]* 0\\)")
  e2e_fail("a point without a height is in the 3D layer:\n${text}")
endif()
# One layer alone: its 2D twin is a file beside the one -o names.
run_tsimport(ARGS --settings settings.ini --format shp --layer points -o mine.shp day_traverse.txt STATUS 0
             STDERR_MATCHES "day_traverse.txt:9: station K1, target K2: the horizontal distance measured is 43.0 mm")
expect_ogr("Feature Count: 2\n" -so -al mine.shp)
expect_ogr("Geometry: Point\nFeature Count: 35\n" -so -al mine_2d.shp)

# Regression: --crs in US survey feet got metres under that label, 480 km from the survey. The file
# gives CP1 as E 2145678.120, N 684512.550, H 412.36 international feet: 2145678.120 * 0.3048 /
# (1200 / 3937) = 2145673.829 US survey feet, N 684511.181, H 412.359.
stage(tests/e2e/data/far_points.txt)
run_tsimport(ARGS --settings settings.ini --set AngleUnit=4 --no-compute --crs EPSG:2263 feet_gons.txt STATUS 0
             STDERR feet_gons_warned.stderr
             STDOUT_MATCHES "N \\[ftUS\\] +E \\[ftUS\\] +H \\[ftUS\\] +Source\n +CP1 +IRON +684511\\.181 +2145673\\.829 +412\\.359 ")
run_tsimport(ARGS --settings settings.ini --set AngleUnit=4 --no-compute --crs EPSG:2263 --format json feet_gons.txt STATUS 0
             STDERR feet_gons_warned.stderr STDOUT_MATCHES "\"temperature\": \"degC\",\n +\"coordinates\": \"us_survey_foot\"\n")
# Those feet in WGS 84, as gdaltransform -s_srs EPSG:2263 -t_srs EPSG:4326 gives them (heights in metres:
# 412.36 * 0.3048).
run_tsimport(ARGS --settings settings.ini --set AngleUnit=4 --no-compute --crs EPSG:2263 --to-crs EPSG:4326 --format json feet_gons.txt
             STATUS 0 STDERR feet_gons_warned.stderr
             STDOUT_MATCHES "\"name\": \"CP1\",\n[^}]*\"n\": 41\\.967554120[^}]*\"e\": -69\\.728492803[^}]*\"z\": 125\\.68732")
# KML and GeoJSON put them on WGS 84, their heights in metres.
run_tsimport(ARGS --settings settings.ini --set AngleUnit=4 --no-compute --crs EPSG:2263 --format kml -o feet.kml feet_gons.txt STATUS 0
             STDERR feet_gons_warned.stderr)
file(READ ${WORK_DIR}/feet.kml kml)
string(FIND "${kml}" "<coordinates>-69.7284928030399,41.9675541203837,125.687328</coordinates>" at)
if(at EQUAL -1)
  e2e_fail("CP1 is not where it belongs in feet.kml:\n${kml}")
endif()
run_tsimport(ARGS --settings settings.ini --set AngleUnit=4 --no-compute --crs EPSG:2263 --format geojson feet_gons.txt STATUS 0
             STDERR feet_gons_warned.stderr
             STDOUT_MATCHES "\"coordinates\": \\[\n +-69\\.728492803[0-9]*,\n +41\\.967554120[0-9]*,\n +125\\.68732")
# The plan and the report, whose scale bars and columns are metres, stay in the survey's plane.
run_tsimport(ARGS --settings settings.ini --set AngleUnit=4 --no-compute --crs EPSG:2263 --format html -o feet.html feet_gons.txt
             STATUS 0 STDERR_MATCHES "^tsimport: note: --crs EPSG:2263 is in us_survey_foot: the plan is drawn in the survey's own plane, in metres
")
# CP1's Z of 412.36 international feet is 125.687 m (the page holds N and E as the bytes of doubles).
file(READ ${WORK_DIR}/feet.html page)
string(FIND "${page}" "125.68732" at)
if(at EQUAL -1)
  e2e_fail("the report of feet_gons.txt is not in metres")
endif()
# Degrees are refused where they cannot be drawn, and as --crs of coordinates that are no degrees.
run_tsimport(ARGS --settings settings.ini --set AngleUnit=4 --crs EPSG:2263 --scale-factor off --to-crs EPSG:4326 --format dxf -o wgs84.dxf feet_gons.txt
             STATUS 2 STDERR_MATCHES "--format dxf writes positions in the linear unit of the output system, and EPSG:4326 is geographic")
run_tsimport(ARGS --settings settings.ini --crs EPSG:4326 --to-crs EPSG:3857 --format json day_traverse.txt STATUS 2
             STDERR_MATCHES "^tsimport: --crs EPSG:4326 is geographic, but day_traverse.txt: K1 has N 5000\\.000000, E 3000\\.000000, which are no latitude and longitude")
# Regression: under a geographic --crs a sight's metres were added to degrees, and P1 came out at
# 47.07 N, 86.81 E from a station at 55.757 N, 37.565 E. Nothing is computed there now, and it says so.
stage(tests/e2e/data/lonlat_sights.txt)
run_tsimport(ARGS --settings settings.ini --crs EPSG:4326 --format csv lonlat_sights.txt STATUS 0
             STDOUT_MATCHES "^file,kind,name,code,n,e,z,source,instrument_height,pressure,temperature\nlonlat_sights.txt,point,K1,,55.757,37.565,150,file,,,\nlonlat_sights.txt,point,K2,,55.758,37.566,151,file,,,\nlonlat_sights.txt,station,K1,,55.757,37.565,150,file,1.5,[0-9.]+,18.5\n$"
             STDERR_MATCHES "^tsimport: note: --crs EPSG:4326 is geographic \\(degrees\\): no positions are computed from the observations")
run_tsimport(ARGS --settings settings.ini --crs EPSG:4326 --adjust lsq lonlat_sights.txt STATUS 2
             STDERR_MATCHES "^tsimport: --adjust computes positions in a plane, and --crs EPSG:4326 is geographic")
# Regression: a transformation that failed for every point gave a warning a point and status 0.
run_tsimport(ARGS --settings settings.ini --crs "+proj=ortho +lat_0=0 +lon_0=0 +ellps=WGS84" --to-crs EPSG:4326
             --format json -o far.json far_points.txt STATUS 1
             STDERR_MATCHES "^tsimport: cannot transform the coordinates of any of the 3 points and stations \\([^)]+\\); they are written without them[^\n]*\n$")

# Regression: GeoJSON with --crs held the plane's coordinates, which readers take for degrees as
# RFC 7946 says. R1 at E 410000, N 6180000 in UTM 37N is 37.565867010 E, 55.757304737 N
# (gdaltransform -s_srs EPSG:32637 -t_srs EPSG:4326).
stage(tests/e2e/data/utm_site.txt)
run_tsimport(ARGS --settings settings.ini --no-compute --crs EPSG:32637 --format geojson utm_site.txt STATUS 0
             STDOUT_MATCHES "^{\n  \"type\": \"FeatureCollection\",\n  \"features\": \\[\n[^]]*\"coordinates\": \\[\n +37\\.565867010[0-9]*,\n +55\\.757304736[0-9]*,\n +150\\.0\n")
# Without a system: the plain coordinates, with a warning unless asked for.
run_tsimport(ARGS --settings settings.ini --no-compute --format geojson -o plain.geojson utm_site.txt STATUS 0
             STDERR_MATCHES "^tsimport: warning: GeoJSON without --crs holds the survey's plain coordinates")
run_tsimport(ARGS --settings settings.ini --no-compute --coordinates plain --format geojson -o plain.geojson utm_site.txt
             STATUS 0)

# Regression: the .prj of a system with a datum shift (+towgs84) lost it, in ESRI's WKT: readers put
# the Shapefile 131 m from the GeoPackage of the same run. Both now carry the shift.
set(shifted "+proj=tmerc +lat_0=0 +lon_0=38 +k=1 +x_0=0 +y_0=-6000000 +ellps=krass +towgs84=23.57,-140.95,-79.8,0,0.35,0.79,-0.22 +units=m +no_defs")
run_tsimport(ARGS --settings settings.ini --no-compute --crs ${shifted} --format shp -o shifted utm_site.txt STATUS 0
             STDERR_MATCHES "shortens")
run_tsimport(ARGS --settings settings.ini --no-compute --crs ${shifted} --format gpkg -o shifted.gpkg utm_site.txt
             STATUS 0)
foreach(dataset shifted shifted.gpkg)
  expect_ogr("BOUNDCRS\\[.*PARAMETER\\[\"X-axis translation\",23\\.57,.*PARAMETER\\[\"Y-axis translation\",-140\\.95," -so ${dataset} points)
endforeach()

# Regression: KML and FlatGeobuf had no observation lines and no traverses, which GeoPackage has.
run_tsimport(ARGS --settings settings.ini --crs EPSG:32637 --scale-factor off --format kml -o day.kml day_traverse.txt STATUS 0
             STDERR_MATCHES "day_traverse.txt:9: station K1, target K2: the horizontal distance measured is 43.0 mm")
expect_ogr("Feature Count: 53\n" -so day.kml observations)
expect_ogr("LINESTRING" -al -q day.kml observations)
expect_ogr("Feature Count: 1\n" -so day.kml traverses)
run_tsimport(ARGS --settings settings.ini --format fgb -o day_fgb day_traverse.txt STATUS 0
             STDERR_MATCHES "day_traverse.txt:9: station K1, target K2: the horizontal distance measured is 43.0 mm")
expect_ogr("Geometry: 3D Line String\nFeature Count: 53\n" -so -al day_fgb/observations.fgb)
expect_ogr("stations \\(String\\) = \\[\"K1\",\"T1\",\"T2\",\"T3\",\"T4\",\"T5\",\"T6\",\"T7\",\"K1\"\\]" -al day_fgb/traverses.fgb)
