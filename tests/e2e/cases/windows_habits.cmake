# What a Windows user expects of a console program, kept on every system: /? and -? ask for the
# help, the help names the settings file where this system keeps it, a failed -o or settings file
# gives the system's reason, and paths longer than the old 260-character limit are read and written.
include(${E2E_DIR}/E2E.cmake)
stage(examples/traverse.txt examples/mistakes.txt tests/e2e/expected/traverse.csv)

execute_process(COMMAND ${EMULATOR} ${TSIMPORT} --help WORKING_DIRECTORY ${WORK_DIR} OUTPUT_VARIABLE help)
foreach(question "/?" "-?" "--format;json;/?")
  execute_process(COMMAND ${EMULATOR} ${TSIMPORT} ${question} WORKING_DIRECTORY ${WORK_DIR}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status STREQUAL "0" OR NOT out STREQUAL help OR NOT err STREQUAL "")
    e2e_fail("tsimport ${question}: status ${status}, not the help of --help:\n${out}\n${err}")
  endif()
endforeach()
if(TARGET_WINDOWS)
  set(settings_file "%APPDATA%\\\\tsimport\\\\settings\\.ini")
else()
  set(settings_file "\\$XDG_CONFIG_HOME/tsimport/settings\\.ini")
endif()
if(NOT help MATCHES "default: ${settings_file}")
  e2e_fail("the help does not name ${settings_file} as the default settings file:\n${help}")
endif()

# An output that cannot replace what is there (a folder) is refused with the system's reason and
# leaves nothing behind.
file(MAKE_DIRECTORY ${WORK_DIR}/folder)
run_tsimport(ARGS --settings settings.ini -o folder traverse.txt STATUS 2
             STDERR_MATCHES "^tsimport: cannot write folder: [^\n]+\n$")
execute_process(COMMAND ${EMULATOR} ${TSIMPORT} --settings settings.ini -o folder traverse.txt
                WORKING_DIRECTORY ${WORK_DIR} ERROR_VARIABLE err)
if(err MATCHES "Input/output error|: \n")
  e2e_fail("a failed -o does not say why: ${err}")
endif()
if(NOT TARGET_WINDOWS AND NOT err MATCHES ": Is a directory\n$")
  e2e_fail("a failed -o on Linux: ${err}")
endif()
# A settings file that cannot be made says why too (its folder is a file).
run_tsimport(ARGS --settings traverse.txt/settings.ini --set AngleUnit=2 --save STATUS 2
             STDERR_MATCHES "^tsimport: cannot [^\n]+settings file [^\n]+settings\\.ini: [^\n]+\n$")
file(GLOB left_over ${WORK_DIR}/.*tsimport-*)
if(left_over)
  e2e_fail("temporary files left: ${left_over}")
endif()

# A folder path of some 300 characters: the files in it are read and written, and messages and the
# output name them as they were given.
set(deep "")
foreach(level RANGE 5)
  string(APPEND deep "a_folder_with_a_long_name_to_go_past_the_old_limit_of_paths_${level}/")
endforeach()
file(MAKE_DIRECTORY ${WORK_DIR}/${deep})
file(COPY_FILE ${WORK_DIR}/traverse.txt ${WORK_DIR}/${deep}traverse.txt)
file(COPY_FILE ${WORK_DIR}/mistakes.txt ${WORK_DIR}/${deep}mistakes.txt)
file(READ ${WORK_DIR}/traverse.csv expected_csv)
string(REPLACE "traverse.txt," "${deep}traverse.txt," expected_csv "${expected_csv}")
run_tsimport(ARGS --settings settings.ini --format csv -o ${deep}traverse.csv ${deep}traverse.txt STATUS 0)
if(EXISTS ${WORK_DIR}/${deep}traverse.csv)
  file(READ ${WORK_DIR}/${deep}traverse.csv written)
endif()
if(NOT written STREQUAL expected_csv)
  e2e_fail("CSV of a file at a long path:\n${written}")
endif()
# A write that fails at such a path leaves no temporary file there either.
file(MAKE_DIRECTORY ${WORK_DIR}/${deep}taken.csv/inside)
run_tsimport(ARGS --settings settings.ini --format csv -o ${deep}taken.csv ${deep}traverse.txt STATUS 2
             STDERR_MATCHES "^tsimport: cannot write ")
file(GLOB left_over ${WORK_DIR}/${deep}.*tsimport-*)
if(left_over)
  e2e_fail("temporary files left at a long path: ${left_over}")
endif()
execute_process(COMMAND ${EMULATOR} ${TSIMPORT} --settings settings.ini ${deep}mistakes.txt
                WORKING_DIRECTORY ${WORK_DIR} ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status STREQUAL "1" OR NOT err MATCHES "^${deep}mistakes\\.txt:[0-9]+: ")
  e2e_fail("errors of a file at a long path: status ${status}\n${err}")
endif()

# The null device takes any output, as a place to throw it away, written as it is: nothing is made
# beside it or in its place. On Windows the system's other spellings of it too.
if(TARGET_WINDOWS)
  set(null_devices "NUL" "\\\\.\\NUL")
else()
  set(null_devices "/dev/null")
endif()
foreach(device IN LISTS null_devices)
  foreach(format csv json)
    run_tsimport(ARGS --settings settings.ini --format ${format} -o ${device} traverse.txt STATUS 0)
  endforeach()
endforeach()
file(GLOB left_over ${WORK_DIR}/*NUL* ${WORK_DIR}/.*tsimport-*)
if(left_over)
  e2e_fail("files left by an output to the null device: ${left_over}")
endif()

# tsimport alone, without the module beside it (run from inside the zip file, or copied away from
# its folder), says where the module must be and what to do.
get_filename_component(tsimport_name ${TSIMPORT} NAME)
file(MAKE_DIRECTORY ${WORK_DIR}/alone)
file(COPY_FILE ${TSIMPORT} ${WORK_DIR}/alone/${tsimport_name})
if(TARGET_WINDOWS)
  set(advice "TS_670_680\\.dll must be in the folder of tsimport\\.exe \\([^\n]*alone\\): unpack the whole zip file first")
else()
  set(advice "TS_670_680\\.so must be beside tsimport \\(in [^\n]*alone\\)")
endif()
execute_process(COMMAND ${EMULATOR} ${WORK_DIR}/alone/${tsimport_name} --settings settings.ini traverse.txt
                WORKING_DIRECTORY ${WORK_DIR} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status STREQUAL "2" OR NOT err MATCHES "^tsimport: cannot load module [^\n]*alone[^\n]*: [^\n]+; ${advice}")
  e2e_fail("tsimport without its module: status ${status}\n${err}")
endif()

# An output that another program holds open (a CSV file shown in a spreadsheet program) stays as it
# was, and the message says what to do; the program's name where the system tells it (under Wine
# it tells none).
if(TARGET_WINDOWS)
  file(WRITE ${WORK_DIR}/open.csv "old\n")
  # The helper starts tsimport itself, with Windows' name for it.
  string(REPLACE "/" "\\" tsimport_for_windows "Z:${TSIMPORT}")
  execute_process(COMMAND ${EMULATOR} ${HOLD_OPEN} open.csv ${tsimport_for_windows} --settings settings.ini
                          --format csv -o open.csv traverse.txt
                  WORKING_DIRECTORY ${WORK_DIR} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  file(READ ${WORK_DIR}/open.csv kept)
  if(NOT status STREQUAL "2" OR NOT kept STREQUAL "old\n" OR
     NOT err MATCHES "^tsimport: cannot write open\\.csv: [^\n]+; close it in [^\n]+ and run again\n$")
    e2e_fail("an output held open by another program: status ${status}, the file holds '${kept}'\n${err}")
  endif()
  file(GLOB left_over ${WORK_DIR}/.*tsimport-*)
  if(left_over)
    e2e_fail("temporary files left beside an output held open: ${left_over}")
  endif()
endif()
