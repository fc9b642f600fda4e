# Angles from the file's header instead of the default setting, chosen through the settings page:
# gons, international feet, inches of mercury, Fahrenheit, east-north-height.
include(${E2E_DIR}/E2E.cmake)
stage(examples/feet_gons.txt)
run_tsimport(ARGS --settings settings.ini --set AngleUnit=0 --trace feet_gons.txt
             STATUS 0 STDOUT feet_gons_from_file.trace)
# Not saved: the next run is back on the default angle unit.
run_tsimport(ARGS --settings settings.ini units STATUS 0 STDOUT units_default.txt)
