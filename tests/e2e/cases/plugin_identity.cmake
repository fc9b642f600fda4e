# What the plug-in says of itself, and the settings page as it fills it, in its own texts.
include(${E2E_DIR}/E2E.cmake)
run_tsimport(ARGS --settings settings.ini info STATUS 0 STDOUT info.txt)
run_tsimport(ARGS --settings settings.ini units STATUS 0 STDOUT units_default.txt)
