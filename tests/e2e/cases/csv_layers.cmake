# CSV one layer at a time: each with its own columns, named as in every other format. The sample
# with mistakes has every layer, and a point without coordinates and an observation without
# values that must stay as empty fields.
include(${E2E_DIR}/E2E.cmake)
stage(examples/mistakes.txt)
# Positions are computed unless only the errors are asked for; a word about what could not be comes with them.
foreach(layer points stations observations errors)
  set(stderr mistakes.stderr)
  if(layer STREQUAL "errors")
    set(stderr mistakes_not_computed.stderr)
  endif()
  run_tsimport(ARGS --settings settings.ini --format csv --layer ${layer} -o ${layer}.csv mistakes.txt
               STATUS 1 STDERR ${stderr})
  expect_file(${layer}.csv mistakes_${layer}.csv)
endforeach()

# Formats of one document hold every layer they can: a layer asked of them is a mistake, not ignored.
# The message names the formats of this build that take --layer.
set(layered "csv")
if(WITH_GDAL)
  set(layered "csv, gpkg, shp, kml, fgb")
endif()
run_tsimport(ARGS --settings settings.ini --format json --layer points mistakes.txt STATUS 2
             STDERR_MATCHES "^tsimport: --layer is for the formats of several layers \\(${layered}\\), not json\n$")
run_tsimport(ARGS --settings settings.ini --format csv --layer lines mistakes.txt STATUS 2
             STDERR_MATCHES "--layer: lines not in {ellipses,errors,observations,orientations,points,residuals,stations,traverses,warnings}")
