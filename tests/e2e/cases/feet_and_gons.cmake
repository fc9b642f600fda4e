# Angles from the file's header instead of the default setting, chosen through the settings page:
# gons, international feet, inches of mercury, Fahrenheit, east-north-height.
include(${E2E_DIR}/E2E.cmake)
stage(examples/feet_gons.txt)
run_tsimport(ARGS --settings settings.ini --set AngleUnit=0 --trace feet_gons.txt
             STATUS 0 STDOUT feet_gons_from_file.trace)
# Not saved: the next run is back on the default angle unit.
run_tsimport(ARGS --settings settings.ini units STATUS 0 STDOUT units_default.txt)

# The units in force, under the file's name: the angle unit fixed by the default setting, with how
# to read the file's own instead, then the same file read wholly in the units of its header.
run_tsimport(ARGS --settings settings.ini feet_gons.txt STATUS 0 STDERR feet_gons_warned.stderr STDOUT_MATCHES
             "^feet_gons.txt\n  Units: angle degree \\(settings; the file gives gon\\), distance international_foot \\(file\\), pressure inHg \\(file\\), temperature degF \\(file\\)\n  To read the file's own units: --set AngleUnit=0\n  Observations read as: [^\n]*\n  Points\n")
run_tsimport(ARGS --settings settings.ini --set AngleUnit=0 feet_gons.txt STATUS 0 STDOUT_MATCHES
             "^feet_gons.txt\n  Units: angle gon \\(file\\), distance international_foot \\(file\\), pressure inHg \\(file\\), temperature degF \\(file\\)\n  Observations read as: [^\n]*\n  Points\n")
