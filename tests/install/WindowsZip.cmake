# The Windows zip as its user meets it, from PackageInstallsAndRuns.cmake: tsimport.exe beside
# TS_670_680.dll, both stripped; a README-Windows.txt in CR LF that speaks Windows and lists exactly
# what the zip holds; and example .bat files that work from a folder whose name has spaces,
# parentheses and Cyrillic letters, run under Wine as a double click would run them.
file(GLOB zip ${WORK_DIR}/packages/*.zip)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${zip} OUTPUT_VARIABLE listing)
string(REGEX MATCH "[^\n]*/tsimport\\.exe" program "${listing}")
string(REPLACE "tsimport.exe" "" top "${program}")
string(FIND "${listing}" "${top}TS_670_680.dll\n" at)
if(program STREQUAL "" OR at EQUAL -1)
  message(FATAL_ERROR "the zip does not hold tsimport.exe beside TS_670_680.dll:\n${listing}")
endif()

# As Explorer names a second download of the same zip.
set(unpacked "${WORK_DIR}/Загрузки/Папка с пробелами (1)")
file(MAKE_DIRECTORY "${unpacked}")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${zip} WORKING_DIRECTORY "${unpacked}")
set(folder "${unpacked}/${top}")

set(faults "")
foreach(binary tsimport.exe TS_670_680.dll)
  execute_process(COMMAND ${OBJDUMP} -h -t "${folder}${binary}" OUTPUT_VARIABLE dump)
  if(dump MATCHES "\\.debug_" OR NOT dump MATCHES "SYMBOL TABLE:\n(no symbols)?\n*$")
    list(APPEND faults "${binary} is not stripped")
  endif()
endforeach()

# The README: CR LF throughout, Windows commands, and its list of files is the zip's.
# file(READ) drops the CRs, so they are counted in the bytes.
file(READ "${folder}README-Windows.txt" bytes HEX)
string(REGEX REPLACE "(..)" "\\1 " bytes "${bytes}")
string(REPLACE "0d 0a " "" bytes "${bytes}")
if(bytes MATCHES "(^| )0a ")
  list(APPEND faults "README-Windows.txt has line ends without CR")
endif()
file(READ "${folder}README-Windows.txt" readme)
foreach(promise "tsimport.exe examples\\traverse.txt" "| tsimport.exe -" "type " "%APPDATA%\\tsimport\\settings.ini"
                "tsimport.exe /?")
  string(FIND "${readme}" "${promise}" at)
  if(at EQUAL -1)
    list(APPEND faults "README-Windows.txt does not say '${promise}'")
  endif()
endforeach()
if(readme MATCHES "build/default|sudo|dpkg|cat [^\n]*\\|")
  list(APPEND faults "README-Windows.txt speaks Linux: '${CMAKE_MATCH_0}'")
endif()
string(REGEX MATCH "What is in this folder\n-+\n\n(([^\n]+\n)+)" section "${readme}")
string(REGEX MATCHALL "(^|\n)    [^ \n]+" promised "${CMAKE_MATCH_1}")  # each line's first word
list(TRANSFORM promised STRIP)
list(TRANSFORM promised REPLACE "\\\\" "/")
list(SORT promised)
string(REGEX MATCHALL "${top}[^\n]*[^/\n]\n" held "${listing}")
list(TRANSFORM held REPLACE "^${top}" "")
list(TRANSFORM held STRIP)
list(SORT held)
if(NOT promised STREQUAL held)
  list(APPEND faults "README-Windows.txt lists ${promised}\n  the zip holds ${held}")
endif()

# The .bat files, with nothing to wait for at their pause.
function(run_batch name output_variable)
  execute_process(COMMAND ${EMULATOR} cmd /c "examples\\${name}" WORKING_DIRECTORY "${folder}"
                  INPUT_FILE /dev/null OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    set(faults ${faults} "examples\\${name}: exit status ${status}\n${out}\n${err}" PARENT_SCOPE)
  endif()
  set(${output_variable} "${out}" PARENT_SCOPE)
endfunction()

run_batch(show-traverse.bat table)
if(NOT table MATCHES "traverse\\.txt" OR NOT table MATCHES "K1 +5000\\.000")
  list(APPEND faults "examples\\show-traverse.bat shows no table:\n${table}")
endif()
run_batch(traverse-to-csv.bat ignored)
if(NOT EXISTS "${folder}examples/traverse.csv" OR NOT ignored MATCHES "Written: ")
  list(APPEND faults "examples\\traverse-to-csv.bat wrote no examples\\traverse.csv")
else()
  # The same rows as the Linux build's, but for the file column, which holds the full path.
  file(READ "${folder}examples/traverse.csv" written)
  file(READ ${SOURCE_DIR}/tests/e2e/expected/traverse.csv expected)
  foreach(text written expected)
    string(REGEX REPLACE "(^|\n)[^,\n]*," "\\1" ${text} "${${text}}")
  endforeach()
  if(NOT written STREQUAL expected)
    list(APPEND faults "examples\\traverse.csv differs from the expected rows:\n${written}")
  endif()
endif()

if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "${zip}:\n${text}")
endif()
message(STATUS "zip: ${held}")
