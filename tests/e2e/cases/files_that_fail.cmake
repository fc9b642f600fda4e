# An empty file, a file without one recognized record, and a file that does not exist: every
# message reaches the trace and standard error, and the exit status says that errors were reported.
include(${E2E_DIR}/E2E.cmake)
stage(tests/e2e/data/empty.txt tests/e2e/data/unknown.txt)
# The reason a file cannot be opened is in the system's own words: Windows has its own.
set(stderr_file files_that_fail.stderr)
if(TARGET_WINDOWS)
  set(stderr_file files_that_fail_windows.stderr)
endif()
run_tsimport(ARGS --settings settings.ini --trace empty.txt unknown.txt missing.txt
             STATUS 1 STDOUT files_that_fail.trace STDERR ${stderr_file})

# Why a file cannot be opened follows the module's message, in the system's words.
file(MAKE_DIRECTORY ${WORK_DIR}/folder.txt)
if(TARGET_WINDOWS)
  run_tsimport(ARGS --settings settings.ini missing.txt folder.txt STATUS 1
               STDERR_MATCHES "^missing.txt: Не удается открыть файл; [^\n]+\nfolder.txt: Не удается открыть файл; [^\n]+\n$")
  return()
endif()
run_tsimport(ARGS --settings settings.ini missing.txt folder.txt STATUS 1
             STDERR_MATCHES "^missing.txt: Не удается открыть файл; No such file or directory\nfolder.txt: Не удается открыть файл; Is a directory\n$")
execute_process(COMMAND id -u OUTPUT_VARIABLE user OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT user STREQUAL "0")  # root reads every file
  file(WRITE ${WORK_DIR}/locked.txt "A,P1,1,2,3\n")
  file(CHMOD ${WORK_DIR}/locked.txt PERMISSIONS OWNER_WRITE)
  run_tsimport(ARGS --settings settings.ini locked.txt STATUS 1
               STDERR_MATCHES "^locked.txt: Не удается открыть файл; Permission denied\n$")
endif()
