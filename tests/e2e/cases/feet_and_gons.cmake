# A file in gons, international feet, inches of mercury, Fahrenheit and east-north-height: read in
# the units of its own header unless a setting fixes one.
include(${E2E_DIR}/E2E.cmake)
stage(examples/feet_gons.txt)
run_tsimport(ARGS --settings settings.ini --set AngleUnit=0 --trace feet_gons.txt
             STATUS 0 STDOUT feet_gons_from_file.trace)
# No settings file: every unit from the file's header, as the page shows.
run_tsimport(ARGS --settings settings.ini units STATUS 0 STDOUT units_default.txt)

# The units in force, under the file's name: the angle unit fixed by a setting that the header
# contradicts, a warning naming both with how to read the file's own; then the same file read
# wholly in the units of its header, with a new settings file as with --set AngleUnit=0.
run_tsimport(ARGS --settings settings.ini --set AngleUnit=4 feet_gons.txt STATUS 0 STDERR feet_gons_warned.stderr STDOUT_MATCHES
             "^feet_gons.txt\n  Units: angle degree \\(settings; the file gives gon\\), distance international_foot \\(file\\), pressure inHg \\(file\\), temperature degF \\(file\\)\n  To read the file's own units: --set AngleUnit=0\n  Observations read as: [^\n]*\n  Points\n")
set(from_file "^feet_gons.txt\n  Units: angle gon \\(file\\), distance international_foot \\(file\\), pressure inHg \\(file\\), temperature degF \\(file\\)\n  Observations read as: [^\n]*\n  Points\n")
run_tsimport(ARGS --settings settings.ini --set AngleUnit=0 feet_gons.txt STATUS 0 STDOUT_MATCHES "${from_file}")
run_tsimport(ARGS --settings settings.ini --strict feet_gons.txt STATUS 0 STDOUT_MATCHES "${from_file}")

# A settings file that tsimport creates holds "from the file" for every unit; one saved with a unit
# fixed keeps it, and the header that contradicts it is a warning (status 1 with --strict).
run_tsimport(ARGS --settings new.ini --save STATUS 0)
file(READ ${WORK_DIR}/new.ini created)
if(NOT created MATCHES "AngleUnit=0\nDistUnit=0\nPressureUnit=0\nTempUnit=0\nCoordOrder=0\n")
  e2e_fail("a new settings file does not take every unit from the file:\n${created}")
endif()
run_tsimport(ARGS --settings fixed.ini --set AngleUnit=4 --save STATUS 0)
run_tsimport(ARGS --settings fixed.ini --strict feet_gons.txt STATUS 1 STDERR feet_gons_warned.stderr
             STDOUT_MATCHES "angle degree \\(settings; the file gives gon\\)")
