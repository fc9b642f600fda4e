# What the module reads without a word and tsimport names: units that the settings fix against the
# file's header, lines that are no record, text saved as UTF-8. Warnings leave the status at 0
# unless --strict.
include(${E2E_DIR}/E2E.cmake)
stage(examples/feet_gons.txt tests/e2e/data/not_records.txt tests/e2e/data/cyrillic_utf8.txt
      tests/e2e/data/cyrillic_bom.txt tests/e2e/data/cyrillic_1251.txt tests/e2e/data/greek_utf8.txt)

# Gons in the header, decimal degrees by the default setting: said once, and in JSON's units.
run_tsimport(ARGS --settings settings.ini --set AngleUnit=4 --no-compute --format json feet_gons.txt STATUS 0 STDOUT feet_gons_warned.json
             STDERR feet_gons_warned.stderr)
run_tsimport(ARGS --settings settings.ini --set AngleUnit=4 --no-compute --strict feet_gons.txt STATUS 1 STDOUT_MATCHES "^feet_gons.txt\n"
             STDERR feet_gons_warned.stderr)
# The header's own units, or settings that agree with it: nothing to say.
run_tsimport(ARGS --settings settings.ini --no-compute --set AngleUnit=0 --strict feet_gons.txt STATUS 0
             STDOUT_MATCHES "^feet_gons.txt\n")
run_tsimport(ARGS --settings settings.ini --no-compute --set AngleUnit=2 --set CoordOrder=2 --strict feet_gons.txt STATUS 0
             STDOUT_MATCHES "^feet_gons.txt\n")
run_tsimport(ARGS --settings settings.ini --no-compute --set AngleUnit=2 --set DistUnit=1 --set CoordOrder=1 feet_gons.txt
             STATUS 0 STDOUT_MATCHES "^feet_gons.txt\n" STDERR feet_gons_metres_neh.stderr)

# Lines that gave nothing and are no header record: the first ten on standard error, all in JSON.
run_tsimport(ARGS --settings settings.ini --no-compute --format json not_records.txt STATUS 0 STDOUT not_records.json
             STDERR not_records.stderr)

# UTF-8 with and without a byte order mark: a warning naming the option, which reads the file as
# its code page 1251 twin is read.
run_tsimport(ARGS --settings settings.ini --no-compute --format json -o utf8_plain.json cyrillic_utf8.txt STATUS 0
             STDERR cyrillic_utf8.stderr)
run_tsimport(ARGS --settings settings.ini --no-compute --format json -o twin.json cyrillic_1251.txt STATUS 0)
file(READ ${WORK_DIR}/twin.json twin)
foreach(utf8 cyrillic_utf8 cyrillic_bom)
  run_tsimport(ARGS --settings settings.ini --no-compute --encoding utf-8 --no-compute --format json ${utf8}.txt STATUS 0
               STDOUT_MATCHES "\"name\": \"${utf8}.txt\"")
  execute_process(COMMAND ${EMULATOR} ${TSIMPORT} --settings settings.ini --encoding utf-8 --no-compute --format json ${utf8}.txt
                  WORKING_DIRECTORY ${WORK_DIR} OUTPUT_VARIABLE converted)
  string(REPLACE "${utf8}.txt" "cyrillic_1251.txt" converted "${converted}")
  if(NOT converted STREQUAL twin)
    e2e_fail("${utf8}.txt with --encoding utf-8 differs from its code page 1251 twin:\n${converted}")
  endif()
endforeach()
run_tsimport(ARGS --settings settings.ini --no-compute --format json -o bom.json cyrillic_bom.txt STATUS 0
             STDERR cyrillic_bom.stderr)
# The twin itself is the instrument's own: no warning, and none when the user says what it is in.
run_tsimport(ARGS --settings settings.ini --no-compute --encoding cp1251 -o utf8.txt.table cyrillic_utf8.txt STATUS 0)
# A character that code page 1251 cannot hold is an error naming its line and column.
run_tsimport(ARGS --settings settings.ini --no-compute --encoding utf-8 --format json greek_utf8.txt cyrillic_utf8.txt
             STATUS 1 STDOUT greek_utf8.json STDERR greek_utf8.stderr)

# CSV has the warnings as a layer of their own.
run_tsimport(ARGS --settings settings.ini --no-compute --format csv --layer warnings not_records.txt STATUS 0
             STDERR not_records.stderr
             STDOUT_MATCHES "^file,line,kind,message\nnot_records.txt,4,not_a_record,[^\n]+\nnot_records.txt,7,not_a_record,\"not a record \\(key \"\"d\"\"\\); skipped\"\n")
