# A file still being written while it is imported: tsimport says so and exits with status 1. The
# file is a named pipe that its writer fills only once the plug-in has opened it.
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
execute_process(COMMAND sh -c "cat worked_example.txt > download.txt"
                COMMAND ${TSIMPORT} --settings settings.ini --trace download.txt
                WORKING_DIRECTORY ${WORK_DIR}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULTS_VARIABLE statuses)
if(NOT statuses STREQUAL "0;1")
  e2e_fail("exit statuses ${statuses}, expected 0;1\n${err}")
endif()
if(NOT err STREQUAL "download.txt: the file changed while it was imported; the result may be incomplete\n")
  e2e_fail("unexpected standard error:\n${err}")
endif()
if(NOT out MATCHES "^BeginFile download.txt\n.*AddStation")
  e2e_fail("the file was not imported as far as it was read:\n${out}")
endif()
