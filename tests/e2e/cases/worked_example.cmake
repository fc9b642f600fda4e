# The small complete file of the import engine's worked example, with the default settings: the
# trace must list exactly the calls that the engine's rules give, values converted by the host.
include(${E2E_DIR}/E2E.cmake)
stage(tests/e2e/data/worked_example.txt)
# Its header declares degrees-minutes-seconds, which the default angle setting does not read.
run_tsimport(ARGS --settings settings.ini --set AngleUnit=4 --trace worked_example.txt STATUS 0 STDOUT worked_example.trace
             STDERR_MATCHES "^worked_example.txt:1: the file gives angles in degrees-minutes-seconds \\(D.MMSS\\); they were read in decimal degrees \\(AngleUnit=4\\); --set AngleUnit=0 reads the file's own units\nworked_example.txt: 0 errors, 1 warning\n$")
