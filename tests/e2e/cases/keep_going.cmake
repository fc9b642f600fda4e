# --keep-going: every mistake of a file once, with its line, and every record after it; the plain
# run names only the first mistake of each pass and points to the option.
include(${E2E_DIR}/E2E.cmake)
stage(tests/e2e/data/typos.txt tests/e2e/data/many_mistakes.txt examples/traverse.txt)

run_tsimport(ARGS --settings settings.ini --no-compute --format json typos.txt STATUS 1 STDOUT typos_plain.json
             STDERR typos_plain.stderr)
run_tsimport(ARGS --settings settings.ini --no-compute --keep-going --format json typos.txt STATUS 1
             STDOUT typos_keep_going.json STDERR typos_keep_going.stderr)
# The table and CSV take the same records.
run_tsimport(ARGS --settings settings.ini --no-compute --keep-going --format csv --layer observations typos.txt STATUS 1
             STDOUT typos_keep_going_observations.csv STDERR typos_keep_going.stderr)

# A file without mistakes reads the same with and without the option.
run_tsimport(ARGS --settings settings.ini --keep-going --format json traverse.txt STATUS 0
             STDOUT traverse.json)

# After 100 mistakes the file is given up with a message; the 101st is not reported.
run_tsimport(ARGS --settings settings.ini --no-compute --keep-going --format csv --layer errors many_mistakes.txt STATUS 1
             STDOUT_MATCHES "many_mistakes.txt,102,[^\n]+\nmany_mistakes.txt,,stopped after 100 mistakes; records after the last of them were not read\n$"
             STDERR_MATCHES "many_mistakes.txt:3: [^\n]+; the rest of this line was not read\n.*many_mistakes.txt:102: [^\n]+; header, meteo and point records after this line were not read\nmany_mistakes.txt: stopped after 100 mistakes[^\n]*\nmany_mistakes.txt: 101 errors, 0 warnings\n$")
execute_process(COMMAND ${EMULATOR} ${TSIMPORT} --settings settings.ini --no-compute --keep-going many_mistakes.txt
                WORKING_DIRECTORY ${WORK_DIR} OUTPUT_QUIET ERROR_VARIABLE err)
string(REGEX MATCHALL "many_mistakes.txt:[0-9]+:" reported "${err}")
list(LENGTH reported count)
if(NOT count EQUAL 100 OR err MATCHES "many_mistakes.txt:103:")
  e2e_fail("expected 100 mistakes reported, not the 101st; got ${count}:\n${err}")
endif()

# The trace shows the module's own calls of one import; tsimport's further imports are not its.
run_tsimport(ARGS --settings settings.ini --no-compute --keep-going --trace typos.txt STATUS 2
             STDERR_MATCHES "^tsimport: --keep-going does not go with the trace\n$")
