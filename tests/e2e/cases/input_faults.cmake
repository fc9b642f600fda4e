# Faults on the input side, one row each: a read error in each of tsimport's own readings of a
# file (strace injects it where strace is installed), and a full temporary folder for the copies
# the module is handed (a tmpfs, where the test may mount one). Each must fail the file by name,
# with the system's reason and status 1, never import it quietly shorter. The copies are made once,
# exclusively, and written through that descriptor: never opened again by name for writing. And a
# file that the module reads only in part, which is a warning, and with --strict status 1.
include(${E2E_DIR}/E2E.cmake)
stage(examples/traverse.txt examples/mistakes.txt)
string(ASCII 26 ctrl_z)
file(READ ${WORK_DIR}/traverse.txt traverse)
file(WRITE ${WORK_DIR}/ctrl_z.txt "${traverse}${ctrl_z}A,P9,1.0,2.0,3.0\n")
# Also when the module reads a copy, which ends where the Ctrl-Z was.
foreach(encoding cp1251 utf-8)
  run_tsimport(ARGS --settings settings.ini --strict --encoding ${encoding} ctrl_z.txt STATUS 1 STDOUT_MATCHES "^ctrl_z.txt\n"
               STDERR_MATCHES "^ctrl_z.txt:20: a Ctrl-Z byte \\(0x1A\\) at column 1 ends the text: nothing after it was read\n")
endforeach()
if(TARGET_WINDOWS)
  return()  # no strace, no mount
endif()
find_program(STRACE strace)

# Runs tsimport with ARGS under PREFIX (a command before it) and checks status and standard error.
function(expect_fault name prefix status pattern)
  execute_process(COMMAND ${prefix} ${TSIMPORT} --settings settings.ini ${ARGN}
                  WORKING_DIRECTORY ${WORK_DIR} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result)
  if(NOT result STREQUAL "${status}" OR NOT err MATCHES "${pattern}")
    e2e_fail("${name}: status ${result}, expected ${status}; standard error does not match '${pattern}':\n${err}")
  endif()
  file(GLOB left_over ${WORK_DIR}/tmp/.*tsimport-*)
  if(left_over)
    e2e_fail("${name}: temporary files left: ${left_over}")
  endif()
endfunction()

file(MAKE_DIRECTORY ${WORK_DIR}/tmp)
set(tmp ${CMAKE_COMMAND} -E env TMPDIR=${WORK_DIR}/tmp)
if(NOT STRACE)
  message(STATUS "strace is not installed: the injected read errors are left out")
else()
  # The module reads a small file in two calls (its bytes, then the end); tsimport's own reading
  # comes next.
  set(inject ${tmp} ${STRACE} -f -qq -o /dev/null -e trace=read)
  function(expect_read_error name when option file pattern)
    separate_arguments(option)
    expect_fault("read error in the ${name}" "${inject};-P;${WORK_DIR}/${file};-e;inject=read:error=EIO:when=${when}"
                 1 "${pattern}" --format json ${option} ${file})
  endfunction()
  expect_read_error("copy for --keep-going" 3 --keep-going mistakes.txt
                    "mistakes.txt: cannot read the file again: Input/output error. records after the mistakes above were not read\n")
  expect_read_error("checks afterwards" 3 "" traverse.txt
                    "traverse.txt: cannot read the file again for its checks: Input/output error\n")
  expect_read_error("copy for --encoding utf-8" 1 "--encoding utf-8" traverse.txt
                    "traverse.txt: cannot read the file: Input/output error. the file was not imported\n")
  # The copies are opened for writing once, with O_EXCL, and the module opens them for reading.
  foreach(option --keep-going "--encoding;utf-8")
    execute_process(COMMAND ${tmp} ${STRACE} -f -qq -o ${WORK_DIR}/opens.log -e trace=open,openat ${TSIMPORT}
                            --settings settings.ini ${option} mistakes.txt
                    WORKING_DIRECTORY ${WORK_DIR} OUTPUT_QUIET ERROR_QUIET)
    file(STRINGS ${WORK_DIR}/opens.log opens REGEX "tsimport-copy")
    list(FILTER opens EXCLUDE REGEX "O_RDONLY|O_EXCL")
    if(opens)
      e2e_fail("${option}: a copy was opened for writing by name again:\n${opens}")
    endif()
  endforeach()
endif()

# A temporary folder that is full.
set(full ${WORK_DIR}/tmp)
execute_process(COMMAND mount -t tmpfs -o size=64k tmpfs ${full} RESULT_VARIABLE mounted ERROR_QUIET)
if(NOT mounted EQUAL 0)
  message(STATUS "no tmpfs could be mounted: the full temporary folder is left out")
  return()
endif()
execute_process(COMMAND sh -c "cat /dev/zero > filler" WORKING_DIRECTORY ${full} ERROR_QUIET)
expect_fault("full temporary folder, --encoding utf-8" "${tmp}" 1
             "traverse.txt: cannot write the copy in code page 1251: No space left on device. the file was not imported\n"
             --format json --encoding utf-8 traverse.txt)
expect_fault("full temporary folder, --keep-going" "${tmp}" 1
             "mistakes.txt: cannot write the copy [^\n]+: No space left on device. records after the mistakes above were not read\n"
             --format json --keep-going mistakes.txt)
execute_process(COMMAND umount ${full})
