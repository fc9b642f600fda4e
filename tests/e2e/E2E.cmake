# Helpers for the end-to-end cases. Each case starts in a fresh WORK_DIR, copies its input files
# there and runs tsimport in it with bare file names, so that names in the output do not depend
# on where the tree is, and so that Wine sees the same relative paths.
# Given on the command line: TSIMPORT, EMULATOR, NOT_A_PLUGIN, HOLD_OPEN (Windows), SOURCE_DIR,
# E2E_DIR, WORK_DIR, TARGET_WINDOWS, SANITIZED.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
# Nothing may touch the user's own settings: the default settings file lands in the work folder.
set(ENV{XDG_CONFIG_HOME} ${WORK_DIR}/config)

set(e2e_failures 0)

# Copies files (paths relative to the source tree) into the work folder.
function(stage)
  foreach(file IN LISTS ARGN)
    file(COPY ${SOURCE_DIR}/${file} DESTINATION ${WORK_DIR})
  endforeach()
endfunction()

function(e2e_fail message)
  message(SEND_ERROR "${message}")
endfunction()

# Compares `actual` text with the expected file (relative to tests/e2e/expected); on a mismatch
# the actual text is kept next to the work folder's other files for a diff.
function(expect_text actual expected_name what)
  set(expected "")
  if(EXISTS ${E2E_DIR}/expected/${expected_name})
    file(READ ${E2E_DIR}/expected/${expected_name} expected)
  else()
    set(expected "(expected/${expected_name} does not exist)")
  endif()
  if(NOT actual STREQUAL expected)
    file(WRITE ${WORK_DIR}/${expected_name}.actual "${actual}")
    e2e_fail("${what} differs from expected/${expected_name}:\n--- expected\n${expected}\n--- actual (also in ${WORK_DIR}/${expected_name}.actual)\n${actual}")
  endif()
endfunction()

# Runs tsimport with ARGS in the work folder, standard input from INPUT (a file in the work folder)
# when given, and checks its exit STATUS, and its standard output and error against expected files
# (STDOUT, STDERR) or regular expressions (STDOUT_MATCHES, STDERR_MATCHES). Without STDERR or
# STDERR_MATCHES, standard error must be empty.
function(run_tsimport)
  cmake_parse_arguments(RUN "" "STATUS;STDOUT;STDOUT_MATCHES;STDERR;STDERR_MATCHES;INPUT" "ARGS" ${ARGN})
  set(input "")
  if(RUN_INPUT)
    set(input INPUT_FILE ${WORK_DIR}/${RUN_INPUT})
  endif()
  execute_process(COMMAND ${EMULATOR} ${TSIMPORT} ${RUN_ARGS}
                  WORKING_DIRECTORY ${WORK_DIR} ${input}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  string(REPLACE ";" " " shown "${RUN_ARGS}")
  if(NOT status STREQUAL RUN_STATUS)
    e2e_fail("tsimport ${shown}: exit status ${status}, expected ${RUN_STATUS}\nstderr:\n${err}")
  endif()
  if(RUN_STDOUT)
    expect_text("${out}" ${RUN_STDOUT} "tsimport ${shown}: standard output")
  elseif(RUN_STDOUT_MATCHES AND NOT out MATCHES "${RUN_STDOUT_MATCHES}")
    e2e_fail("tsimport ${shown}: standard output does not match '${RUN_STDOUT_MATCHES}':\n${out}")
  endif()
  if(RUN_STDERR)
    expect_text("${err}" ${RUN_STDERR} "tsimport ${shown}: standard error")
  elseif(RUN_STDERR_MATCHES)
    if(NOT err MATCHES "${RUN_STDERR_MATCHES}")
      e2e_fail("tsimport ${shown}: standard error does not match '${RUN_STDERR_MATCHES}':\n${err}")
    endif()
  elseif(NOT err STREQUAL "")
    e2e_fail("tsimport ${shown}: unexpected standard error:\n${err}")
  endif()
endfunction()

# Checks a file that tsimport wrote (relative to the work folder).
function(expect_file written expected_name)
  if(NOT EXISTS ${WORK_DIR}/${written})
    e2e_fail("${written} was not written")
    return()
  endif()
  file(READ ${WORK_DIR}/${written} actual)
  expect_text("${actual}" ${expected_name} "${written}")
endfunction()
