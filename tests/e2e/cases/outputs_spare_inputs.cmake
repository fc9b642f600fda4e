# An output of several files (a Shapefile with its sidecars, a folder of layer files) that would
# replace or remove one of the files to import is refused before anything is written, whichever of
# its files that is and however the input is named; the input stays as it was.
include(${E2E_DIR}/E2E.cmake)
if(NOT WITH_GDAL)
  return()
endif()
stage(examples/traverse.txt)
file(READ ${WORK_DIR}/traverse.txt original)

# output | input | the file of the output that it is
set(cases
  "--format shp -o col|col/points.shp|col/points.shp"
  "--format shp -o col|col/stations.dbf|col/stations.dbf"
  "--format shp --layer points -o col/site.shp|col/site.dbf|col/site.dbf"
  "--format shp --layer points -o col/site.shp|col/site.qix|col/site.qix"
  "--format fgb -o col|col/stations.fgb|col/stations.fgb"
  "--format fgb -o col|./col/../col/points.fgb|col/points.fgb, which is ./col/../col/points.fgb")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 options)
  list(GET parts 1 input)
  list(GET parts 2 which)
  separate_arguments(options)
  list(GET options -1 output)
  file(REMOVE_RECURSE ${WORK_DIR}/col)
  file(MAKE_DIRECTORY ${WORK_DIR}/col)
  file(COPY_FILE ${WORK_DIR}/traverse.txt ${WORK_DIR}/${input})
  string(REGEX REPLACE "([.+])" "\\\\\\1" pattern "-o ${output} would replace ${which}, one of the files to import")
  run_tsimport(ARGS --settings settings.ini ${options} ${input} STATUS 2
               STDERR_MATCHES "^tsimport: ${pattern}\n$")
  file(READ ${WORK_DIR}/${input} now)
  file(GLOB left RELATIVE ${WORK_DIR}/col ${WORK_DIR}/col/* ${WORK_DIR}/col/.*)
  if(NOT now STREQUAL original)
    e2e_fail("${case}: the input was changed")
  endif()
endforeach()
