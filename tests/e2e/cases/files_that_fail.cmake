# An empty file, a file without one recognized record, and a file that does not exist: every
# message reaches the trace and standard error, and the exit status says that errors were reported.
include(${E2E_DIR}/E2E.cmake)
stage(tests/e2e/data/empty.txt tests/e2e/data/unknown.txt)
run_tsimport(ARGS --settings settings.ini --trace empty.txt unknown.txt missing.txt
             STATUS 1 STDOUT files_that_fail.trace STDERR files_that_fail.stderr)
