# A file name reaches the file and comes back in messages as the same bytes, whatever they are: on
# Linux a name need not be UTF-8.
include(${E2E_DIR}/E2E.cmake)
if(TARGET_WINDOWS)
  return()
endif()
string(ASCII 255 254 bytes)
set(name "bad${bytes}name.txt")
file(COPY_FILE ${E2E_DIR}/data/unknown.txt "${WORK_DIR}/${name}")
execute_process(COMMAND ${TSIMPORT} --settings settings.ini --trace "${name}"
                WORKING_DIRECTORY ${WORK_DIR}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 1)
  e2e_fail("exit status ${status}, expected 1\n${err}")
endif()
if(NOT out MATCHES "^BeginFile bad${bytes}name\\.txt\n")
  e2e_fail("the trace does not begin with the name's own bytes:\n${out}")
endif()
set(expected "${name}:2: Некорректная строка описания точки; header, meteo and point records after this line were not read (--keep-going reads past it)\n${name}: Файл содержит данные в неизвестном формате\n${name}:1: not a record (key \"HELLO WORLD\"); skipped\n${name}: 2 errors, 1 warning\n")
if(NOT err STREQUAL expected)
  e2e_fail("standard error does not name the file with its own bytes:\n${err}")
endif()
