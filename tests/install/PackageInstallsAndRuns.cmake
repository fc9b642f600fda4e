# Makes the package. On Linux it must declare what it needs and hold tsimport and the module where
# the install puts them; as root in CI it is installed with dpkg -i, run from another folder, and
# removed again. On Windows the zip is checked and used as a Windows user would (WindowsZip.cmake).
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/elsewhere)
execute_process(COMMAND cpack --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}/packages
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cpack failed: ${status}\n${out}\n${err}")
endif()

if(TARGET_WINDOWS)
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsZip.cmake)
  return()
endif()

file(GLOB deb ${WORK_DIR}/packages/*.deb)
execute_process(COMMAND dpkg-deb --field ${deb} Depends OUTPUT_VARIABLE depends)
foreach(package libc6 libstdc\\+\\+6)
  if(NOT depends MATCHES "(^|, )${package} ")
    message(FATAL_ERROR "the package does not declare ${package}: ${depends}")
  endif()
endforeach()
# GDAL is recommended, not required: without it only the GDAL formats and --crs are missing.
set(files usr/${BINDIR}/tsimport usr/${MODULEDIR}/TS_670_680.so)
if(WITH_GDAL)
  execute_process(COMMAND dpkg-deb --field ${deb} Recommends OUTPUT_VARIABLE recommends)
  if(depends MATCHES "gdal" OR NOT recommends MATCHES "(^|, )${GDAL_PACKAGE}($|[ ,\n])")
    message(FATAL_ERROR "the package should recommend ${GDAL_PACKAGE}, not depend on it:\n"
                        "Depends: ${depends}\nRecommends: ${recommends}")
  endif()
  list(APPEND files usr/${MODULEDIR}/tsimport_gdal.so)
endif()
execute_process(COMMAND dpkg-deb --contents ${deb} OUTPUT_VARIABLE contents)
foreach(file ${files})
  if(NOT contents MATCHES " \\./${file}\n")
    message(FATAL_ERROR "the package holds no ${file}:\n${contents}")
  endif()
endforeach()

# Installing changes the machine: only as root, and only in CI, not on a shared workstation.
execute_process(COMMAND id -u OUTPUT_VARIABLE user OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT user STREQUAL "0" OR NOT "$ENV{CI}" STREQUAL "true")
  message("dpkg -i skipped: it runs as root in CI (CI=true)")
  return()
endif()

# Another program may hold dpkg's lock for a while.
function(dpkg)
  foreach(attempt RANGE 30)
    execute_process(COMMAND dpkg ${ARGN} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
    if(status EQUAL 0 OR NOT err MATCHES "lock")
      break()
    endif()
    execute_process(COMMAND sleep 2)
  endforeach()
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg ${ARGN}: ${status}\n${out}\n${err}")
  endif()
endfunction()

dpkg(-i ${deb})
set(ENV{XDG_CONFIG_HOME} ${WORK_DIR}/config)
file(COPY ${SOURCE_DIR}/tests/e2e/data/worked_example.txt DESTINATION ${WORK_DIR}/elsewhere)
execute_process(COMMAND /usr/bin/tsimport info WORKING_DIRECTORY ${WORK_DIR}/elsewhere
                OUTPUT_VARIABLE info ERROR_VARIABLE info_err RESULT_VARIABLE info_status)
execute_process(COMMAND /usr/bin/tsimport --version WORKING_DIRECTORY ${WORK_DIR}/elsewhere
                OUTPUT_VARIABLE version ERROR_VARIABLE version_err RESULT_VARIABLE version_status)
execute_process(COMMAND /usr/bin/tsimport --trace worked_example.txt WORKING_DIRECTORY ${WORK_DIR}/elsewhere
                OUTPUT_VARIABLE trace ERROR_VARIABLE trace_err RESULT_VARIABLE trace_status)
dpkg(--purge ts670-import)

if(NOT info_status EQUAL 0 OR NOT info MATCHES "^Name: TS 670/680\n")
  message(FATAL_ERROR "the installed tsimport info: ${info_status}\n${info_err}\n${info}")
endif()
if(NOT version_status EQUAL 0 OR NOT version MATCHES "^tsimport [0-9.]+\nModule: [^\n]*/lib/tsimport/TS_670_680.so\nModule name: TS 670/680\n")
  message(FATAL_ERROR "the installed tsimport --version: ${version_status}\n${version_err}\n${version}")
endif()
file(READ ${SOURCE_DIR}/tests/e2e/expected/worked_example.trace expected)
if(NOT trace_status EQUAL 0 OR NOT trace STREQUAL expected)
  message(FATAL_ERROR "the installed tsimport --trace: ${trace_status}\n${trace_err}\n${trace}")
endif()
