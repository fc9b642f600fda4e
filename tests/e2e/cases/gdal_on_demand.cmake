# GDAL is loaded only for what needs it: a table never loads it, and without the GDAL module (or
# with one that cannot be loaded) the GDAL formats and --crs say what is missing, with status 2,
# while --help still lists them, marked.
include(${E2E_DIR}/E2E.cmake)
if(NOT WITH_GDAL OR TARGET_WINDOWS)
  return()
endif()
stage(examples/traverse.txt)

# The table, with the dynamic loader telling every library it opens.
set(ENV{LD_DEBUG} files)
execute_process(COMMAND ${TSIMPORT} traverse.txt WORKING_DIRECTORY ${WORK_DIR}
                OUTPUT_QUIET ERROR_VARIABLE loaded RESULT_VARIABLE status)
unset(ENV{LD_DEBUG})
if(NOT status EQUAL 0 OR loaded MATCHES "libgdal|tsimport_gdal")
  e2e_fail("a table loaded GDAL (status ${status}):\n${loaded}")
endif()

# tsimport and the import module alone, in a folder of their own.
get_filename_component(build_dir ${TSIMPORT} DIRECTORY)
file(MAKE_DIRECTORY ${WORK_DIR}/bare)
file(COPY ${TSIMPORT} ${build_dir}/TS_670_680.so DESTINATION ${WORK_DIR}/bare)
set(TSIMPORT ${WORK_DIR}/bare/tsimport)
set(missing "tsimport's GDAL module [^\n]*/bare/tsimport_gdal.so is missing; install tsimport again, with it\n$")

run_tsimport(ARGS traverse.txt STATUS 0 STDOUT_MATCHES "K1")
run_tsimport(ARGS --format gpkg -o site.gpkg traverse.txt STATUS 2
             STDERR_MATCHES "^tsimport: --format gpkg needs GDAL: ${missing}")
run_tsimport(ARGS --crs EPSG:32637 --format csv traverse.txt STATUS 2
             STDERR_MATCHES "^tsimport: --crs needs GDAL: ${missing}")
if(EXISTS ${WORK_DIR}/site.gpkg)
  e2e_fail("a GeoPackage was left behind without GDAL")
endif()
foreach(help --help help)
  run_tsimport(ARGS ${help} STATUS 0
               STDOUT_MATCHES "\n +csv: [^\n]*[^]]\n.*\n +gpkg: GeoPackage [^\n]* \\[unavailable\\]\n.*\n +fgb: [^\n]*\\[unavailable\\]\n +\\[unavailable\\]: the GDAL formats and --crs need GDAL: ")
endforeach()

# A module that the system cannot load, as when GDAL's library is not installed.
file(WRITE ${WORK_DIR}/bare/tsimport_gdal.so "not a library")
run_tsimport(ARGS --format shp -o site traverse.txt STATUS 2
             STDERR_MATCHES "^tsimport: --format shp needs GDAL: cannot load [^\n]*/bare/tsimport_gdal.so: [^\n]+; install GDAL")
# One that loads but is not tsimport's.
file(COPY_FILE ${NOT_A_PLUGIN} ${WORK_DIR}/bare/tsimport_gdal.so)
run_tsimport(ARGS --to-crs EPSG:4326 --crs EPSG:32637 traverse.txt STATUS 2
             STDERR_MATCHES "^tsimport: --crs needs GDAL: [^\n]*tsimport_gdal.so is not tsimport's GDAL module")

# Regression: a module cut short (a copy that stopped) was mapped as if whole and killed tsimport
# with SIGBUS, without a word, also for --help; the temporary folder of the output, made before the
# module was loaded, stayed. Now either module is checked before it is mapped.
execute_process(COMMAND sh -c "head -c 40000 '${build_dir}/tsimport_gdal.so' > '${WORK_DIR}/bare/tsimport_gdal.so' && head -c 40000 '${build_dir}/TS_670_680.so' > '${WORK_DIR}/cut.so'")
run_tsimport(ARGS --format shp -o site traverse.txt STATUS 2
             STDERR_MATCHES "^tsimport: --format shp needs GDAL: cannot load [^\n]*/bare/tsimport_gdal.so: the file is cut short: it has 40000 bytes of the [0-9]+ its headers describe; install GDAL")
file(GLOB left LIST_DIRECTORIES true ${WORK_DIR}/.*tsimport-*)
if(left OR EXISTS ${WORK_DIR}/site)
  e2e_fail("a module that could not be loaded left ${left}")
endif()
run_tsimport(ARGS --module cut.so traverse.txt STATUS 2
             STDERR_MATCHES "^tsimport: cannot load module cut.so: the file is cut short: it has 40000 bytes of the [0-9]+ its headers describe\n$")
