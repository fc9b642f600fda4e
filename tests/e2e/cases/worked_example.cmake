# The small complete file of the import engine's worked example, with the default settings: the
# trace must list exactly the calls that the engine's rules give, values converted by the host.
include(${E2E_DIR}/E2E.cmake)
stage(tests/e2e/data/worked_example.txt)
run_tsimport(ARGS --settings settings.ini --trace worked_example.txt STATUS 0 STDOUT worked_example.trace)
