# --set drives the plug-in's settings page, --save writes the settings through SaveSettings into
# the INI file: other sections survive, a value outside its table is named and replaced by the
# default, and the next run imports under what was saved.
include(${E2E_DIR}/E2E.cmake)
stage(tests/e2e/data/outside_table.ini tests/e2e/data/worked_example.txt)
run_tsimport(ARGS --settings outside_table.ini --set AngleUnit=2 --set CoordOrder=2 --save units
             STATUS 0 STDOUT units_after_set.txt
             STDERR_MATCHES "^tsimport: warning: settings file outside_table.ini: PressureUnit=9 is none of its choices \\(0 to 5\\); the default is used in its place\n$")
expect_file(outside_table.ini settings_after_save.ini)
run_tsimport(ARGS --settings outside_table.ini units STATUS 0 STDOUT units_after_set.txt)
# The saved units are not those the file declares: each is named.
run_tsimport(ARGS --settings outside_table.ini --trace worked_example.txt
             STATUS 0 STDOUT worked_example_saved_settings.trace
             STDERR_MATCHES "^worked_example.txt:1: the file gives angles in degrees-minutes-seconds \\(D.MMSS\\); they were read in gons \\(AngleUnit=2\\); [^\n]+\nworked_example.txt:1: the file gives coordinates in north-east-height order; they were read in east-north-height order \\(CoordOrder=2\\); --set CoordOrder=0 reads the file's own units\nworked_example.txt: 0 errors, 2 warnings\n$")
run_tsimport(ARGS --settings outside_table.ini --save STATUS 0 STDOUT empty.txt)
expect_file(outside_table.ini settings_after_save.ini)

if(NOT TARGET_WINDOWS)
  # Without --settings the file lives under $XDG_CONFIG_HOME.
  run_tsimport(ARGS --set TempUnit=2 --save STATUS 0 STDOUT empty.txt)
  expect_file(config/tsimport/settings.ini default_path_settings.ini)
endif()

# A unit setting that is none of its choices: a warning naming it, the default in its place, and
# never saved back.
file(WRITE ${WORK_DIR}/odd.ini "[{A16C9E04-E372-4B38-AAFE-77959DCC08CD}]\nAngleUnit=99\n")
run_tsimport(ARGS --settings odd.ini --set DistUnit=1 --save STATUS 0
             STDERR_MATCHES "^tsimport: warning: settings file odd.ini: AngleUnit=99 is none of its choices \\(0 to 4\\); the default is used in its place\n$")
file(READ ${WORK_DIR}/odd.ini odd)
if(NOT odd MATCHES "AngleUnit=4\n" OR odd MATCHES "99")
  e2e_fail("AngleUnit=99 was saved back:\n${odd}")
endif()
