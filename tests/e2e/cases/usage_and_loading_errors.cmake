# Everything that stops tsimport before an import ends with exit status 2 and a message.
include(${E2E_DIR}/E2E.cmake)
stage(tests/e2e/data/worked_example.txt)
file(COPY ${NOT_A_PLUGIN} DESTINATION ${WORK_DIR})
get_filename_component(not_a_plugin ${NOT_A_PLUGIN} NAME)

run_tsimport(ARGS --module no_such_module worked_example.txt STATUS 2
             STDERR_MATCHES "^tsimport: cannot load module [^\n]*no_such_module: ")
run_tsimport(ARGS --module ${not_a_plugin} worked_example.txt STATUS 2
             STDERR_MATCHES "^tsimport: [^\n]*${not_a_plugin} exports no CreatePlugin\n$")
run_tsimport(ARGS --settings settings.ini --set Angle=1 worked_example.txt STATUS 2
             STDERR_MATCHES "^tsimport: --set: unknown setting 'Angle'; the settings are AngleUnit, DistUnit, PressureUnit, TempUnit, CoordOrder\n$")
run_tsimport(ARGS --settings settings.ini --set AngleUnit=9 units STATUS 2
             STDERR_MATCHES "^tsimport: --set: AngleUnit has no choice '9'; the choices are 0 ")
run_tsimport(ARGS --settings settings.ini units worked_example.txt STATUS 2
             STDERR_MATCHES "^tsimport: units takes no files\n$")
run_tsimport(ARGS --format xml worked_example.txt STATUS 2 STDERR_MATCHES "xml")
run_tsimport(ARGS --trace --format json worked_example.txt STATUS 2 STDERR_MATCHES "excludes")
run_tsimport(ARGS --settings settings.ini STATUS 2 STDERR_MATCHES "^tsimport: no files to import")
if(EXISTS ${WORK_DIR}/settings.ini)
  e2e_fail("a run without --save wrote the settings file")
endif()

# Values that the types of their options let through, refused as usage.
stage(examples/traverse.txt)
run_tsimport(ARGS --settings settings.ini --target-height nan traverse.txt STATUS 2
             STDERR_MATCHES "--target-height: is not a number\n")
if(WITH_GDAL)
  # An empty argument, which run_tsimport's ARGS would drop.
  execute_process(COMMAND ${EMULATOR} ${TSIMPORT} --settings settings.ini --crs "" traverse.txt
                  WORKING_DIRECTORY ${WORK_DIR} OUTPUT_QUIET ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status EQUAL 2 OR NOT err MATCHES "--crs: must not be empty\n")
    e2e_fail("--crs \"\": status ${status}, expected 2:\n${err}")
  endif()
endif()
