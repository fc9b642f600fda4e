# GDAL's own GeoPackage validator on what tsimport writes: layers that mix points with and without
# heights, computed positions, traverses, the residuals and ellipses of --adjust lsq, warnings, a
# coordinate system and none. Needs Debian's
# python3-gdal (scripts/setup.sh all); skipped, saying so, where it is missing.
include(${E2E_DIR}/E2E.cmake)
execute_process(COMMAND ${PYTHON} -c "import osgeo_utils.samples.validate_gpkg" RESULT_VARIABLE missing
                OUTPUT_QUIET ERROR_QUIET)
if(NOT PYTHON OR missing)
  message("SKIPPED: GDAL's GeoPackage validator needs Debian's python3-gdal (scripts/setup.sh all)")
  return()
endif()
stage(examples/day_traverse.txt examples/feet_gons.txt examples/mistakes.txt tests/e2e/data/utm_site.txt)

# Each run's arguments, separated by |.
set(runs "day_traverse.txt" "--target-height|1.3|day_traverse.txt" "--no-compute|day_traverse.txt"
         "--target-height|1.3|--adjust|lsq|day_traverse.txt"
         "feet_gons.txt" "--keep-going|mistakes.txt" "--crs|EPSG:32637|utm_site.txt"
         "--crs|EPSG:32637|--to-crs|EPSG:4326|utm_site.txt")
set(index 0)
foreach(run IN LISTS runs)
  math(EXPR index "${index} + 1")
  string(REPLACE "|" ";" run "${run}")
  execute_process(COMMAND ${TSIMPORT} --settings settings.ini --format gpkg -o run${index}.gpkg ${run}
                  WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT EXISTS ${WORK_DIR}/run${index}.gpkg)
    e2e_fail("tsimport ${run}: no GeoPackage written (status ${status}):\n${err}")
    continue()
  endif()
  execute_process(COMMAND ${PYTHON} -m osgeo_utils.samples.validate_gpkg run${index}.gpkg
                  WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    e2e_fail("the GeoPackage of tsimport ${run} fails GDAL's validator:\n${out}")
  endif()
endforeach()
