# A named pipe whose writer starts only once the plug-in has opened it: its time moves with every
# write, which is how its content arrives, so it is no file that changed while it was imported.
# (Regular files that change are the unit tests' concern.)
include(${E2E_DIR}/E2E.cmake)
if(TARGET_WINDOWS)
  return()
endif()
stage(tests/e2e/data/worked_example.txt)
execute_process(COMMAND mkfifo ${WORK_DIR}/download.txt RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  e2e_fail("mkfifo failed")
  return()
endif()
# Past the clock's tick, so that the writing shows in the modification time.
execute_process(COMMAND sleep 0.1)
execute_process(COMMAND sh -c "sleep 0.2; cat worked_example.txt > download.txt"
                COMMAND ${TSIMPORT} --settings settings.ini --trace download.txt
                WORKING_DIRECTORY ${WORK_DIR}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULTS_VARIABLE statuses)
if(NOT statuses STREQUAL "0;0" OR NOT err STREQUAL "")
  e2e_fail("a pipe written late: exit statuses ${statuses}, expected 0;0\n${err}")
endif()
if(NOT out MATCHES "^BeginFile download.txt\n.*AddStation")
  e2e_fail("the pipe was not imported:\n${out}")
endif()
