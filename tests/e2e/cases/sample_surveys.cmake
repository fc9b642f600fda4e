# The bundled samples as JSON: a traverse read with the default settings, and a file with mistakes
# whose errors reach standard error as FILE:LINE: MESSAGE.
include(${E2E_DIR}/E2E.cmake)
stage(examples/traverse.txt examples/mistakes.txt)
run_tsimport(ARGS --settings settings.ini --format json traverse.txt STATUS 0 STDOUT traverse.json)
run_tsimport(ARGS --settings settings.ini --format json mistakes.txt
             STATUS 1 STDOUT mistakes.json STDERR mistakes.stderr)
run_tsimport(ARGS --settings settings.ini --format csv -o traverse.csv traverse.txt STATUS 0 STDOUT empty.txt)
expect_file(traverse.csv traverse.csv)
