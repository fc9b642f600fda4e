# The command line as users on either system type it: help as a command, options only with - or --
# (a path may begin with /), and on Windows wildcards in file names expanded by tsimport itself.
include(${E2E_DIR}/E2E.cmake)
stage(tests/e2e/data/empty.txt tests/e2e/data/unknown.txt tests/e2e/data/worked_example.txt)

function(standard_output result)
  execute_process(COMMAND ${EMULATOR} ${TSIMPORT} ${ARGN} WORKING_DIRECTORY ${WORK_DIR}
                  OUTPUT_VARIABLE out RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR out STREQUAL "")
    e2e_fail("tsimport ${ARGN}: exit status ${status}, output '${out}'")
  endif()
  set(${result} "${out}" PARENT_SCOPE)
endfunction()

# `help [COMMAND]` shows what --help shows, and is no file to import.
foreach(command "" units import info)
  standard_output(asked help ${command})
  standard_output(expected ${command} --help)
  if(NOT asked STREQUAL expected)
    e2e_fail("tsimport help ${command} differs from tsimport ${command} --help:\n${asked}")
  endif()
endforeach()
run_tsimport(ARGS help nothing STATUS 2 STDERR_MATCHES "^tsimport: help: no command 'nothing'")

# Only - and -- begin an option: /format:json and /help are file names, and so is an absolute path.
run_tsimport(ARGS --settings settings.ini /format:json /help --trace STATUS 1
             STDERR_MATCHES "^/format:json: [^\n]+\n/help: [^\n]+\n$")
run_tsimport(ARGS --settings settings.ini --trace ${WORK_DIR}/worked_example.txt STATUS 0
             STDOUT_MATCHES "^BeginFile ${WORK_DIR}/worked_example.txt\n")

if(TARGET_WINDOWS)
  # The files in the names' order, whatever the file system's; a pattern without a match stays.
  run_tsimport(ARGS --settings settings.ini --trace "*.txt" "?issing.txt" STATUS 1
               STDOUT wildcards.trace STDERR wildcards.stderr)
endif()
