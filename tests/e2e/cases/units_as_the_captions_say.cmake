# Distances in feet as the captions say: "US футы" (2) is the international foot of 0.3048 m,
# "Геодезические футы" (3) the US survey foot of 1200/3937 m. 4,921,250 ft is 1,499,997 m in the
# one and 1,500,000 m in the other; 1250 ft is 381 m and 1,500,000/3937 m.
# A caption is accepted as it looks: "NEH" typed in Latin letters picks "NEН".
include(${E2E_DIR}/E2E.cmake)
stage(tests/e2e/data/feet_international.txt tests/e2e/data/feet_survey.txt)
run_tsimport(ARGS --settings settings.ini --trace feet_international.txt feet_survey.txt
             STATUS 0 STDOUT feet_both_feet.trace)
run_tsimport(ARGS --settings settings.ini --set CoordOrder=NEH --set "DistUnit=геодезические ФУТЫ" units
             STATUS 0 STDOUT units_neh_survey_feet.txt)
