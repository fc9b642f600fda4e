# The include check on a small tree of its own: it passes as long as every include goes down the
# layers, and names the file, the line and the header once a contract header includes the plug-in.
# cmake -DCHECK=<CheckIncludes.cmake> -DRULES=<table> -DWORK_DIR=<dir> -P WrongWayInclude.cmake
file(REMOVE_RECURSE ${WORK_DIR})
file(WRITE ${WORK_DIR}/sdk/RefPtr.h "#pragma once\n#include <memory>\n#include \"platform/WideChar.h\"\n")
file(WRITE ${WORK_DIR}/plugin/Plugin.cpp "#include \"import/ImportFile.h\"\n#include \"sdk/RefPtr.h\"\n")
file(WRITE ${WORK_DIR}/tsimport/formats/CsvFormat.cpp "#include \"tsimport/survey/Survey.h\"\n")

function(run_check expected_result expected_output)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${WORK_DIR} -DRULES=${RULES} -P ${CHECK}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if((expected_result EQUAL 0) AND NOT (result EQUAL 0))
    message(FATAL_ERROR "The check fails on includes that go down the layers:\n${output}")
  endif()
  if(NOT (expected_result EQUAL 0) AND (result EQUAL 0))
    message(FATAL_ERROR "The check passes a wrong-way include:\n${output}")
  endif()
  string(FIND "${output}" "${expected_output}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "Expected \"${expected_output}\" in:\n${output}")
  endif()
endfunction()

run_check(0 "3 files include along the layers")

file(APPEND ${WORK_DIR}/sdk/RefPtr.h "// a helper of the plug-in, used here\n#include \"plugin/FileImportPlugin.h\"\n")
run_check(1 "sdk/RefPtr.h:5: includes plugin/FileImportPlugin.h, but sdk may include only sdk, platform")

# A writer that reaches into the host side instead of taking the survey it is handed.
file(WRITE ${WORK_DIR}/sdk/RefPtr.h "#pragma once\n#include <memory>\n#include \"platform/WideChar.h\"\n")
file(APPEND ${WORK_DIR}/tsimport/formats/CsvFormat.cpp "#include \"tsimport/host/SurveyTarget.h\"\n")
run_check(1 "tsimport/formats/CsvFormat.cpp:2: includes tsimport/host/SurveyTarget.h, but tsimport/formats may include only")

# A generic container that learns of the room using it, and a computation that reaches for a format.
file(WRITE ${WORK_DIR}/tsimport/formats/CsvFormat.cpp "#include \"tsimport/survey/Survey.h\"\n")
file(WRITE ${WORK_DIR}/tsimport/support/Names.h "#pragma once\n#include \"tsimport/coordinates/Engine.h\"\n")
run_check(1 "tsimport/support/Names.h:2: includes tsimport/coordinates/Engine.h, but tsimport/support may include only")
file(WRITE ${WORK_DIR}/tsimport/support/Names.h "#pragma once\n")
file(WRITE ${WORK_DIR}/tsimport/compute/ComputingWriter.cpp "#include \"tsimport/formats/Format.h\"\n")
run_check(1 "tsimport/compute/ComputingWriter.cpp:1: includes tsimport/formats/Format.h, but tsimport/compute may include only")
