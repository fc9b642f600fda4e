# Installs into a fresh prefix and imports a sample with the installed tsimport from another folder,
# without --module: it must find the installed module, not the build tree's.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/elsewhere)
set(ENV{XDG_CONFIG_HOME} ${WORK_DIR}/config)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix
                OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()

if(TARGET_WINDOWS)
  set(tsimport ${WORK_DIR}/prefix/${BINDIR}/tsimport.exe)
  set(module ${WORK_DIR}/prefix/${MODULEDIR}/TS_670_680.dll)
else()
  set(tsimport ${WORK_DIR}/prefix/${BINDIR}/tsimport)
  set(module ${WORK_DIR}/prefix/${MODULEDIR}/TS_670_680.so)
endif()
foreach(file ${tsimport} ${module})
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

file(COPY ${SOURCE_DIR}/tests/e2e/data/worked_example.txt DESTINATION ${WORK_DIR}/elsewhere)
execute_process(COMMAND ${EMULATOR} ${tsimport} --set AngleUnit=4 --trace worked_example.txt
                WORKING_DIRECTORY ${WORK_DIR}/elsewhere
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
file(READ ${SOURCE_DIR}/tests/e2e/expected/worked_example.trace expected)
if(NOT status EQUAL 0 OR NOT out STREQUAL expected)
  message(FATAL_ERROR "the installed tsimport: exit status ${status}\n${err}\n${out}")
endif()

# The GDAL formats through the GDAL module installed beside the import module.
if(WITH_GDAL AND NOT TARGET_WINDOWS)
  if(NOT EXISTS ${WORK_DIR}/prefix/${MODULEDIR}/tsimport_gdal.so)
    message(FATAL_ERROR "not installed: ${WORK_DIR}/prefix/${MODULEDIR}/tsimport_gdal.so")
  endif()
  execute_process(COMMAND ${tsimport} --crs EPSG:32637 --format gpkg -o site.gpkg worked_example.txt
                  WORKING_DIRECTORY ${WORK_DIR}/elsewhere ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT EXISTS ${WORK_DIR}/elsewhere/site.gpkg)
    message(FATAL_ERROR "the installed tsimport --format gpkg: exit status ${status}\n${err}")
  endif()
endif()
