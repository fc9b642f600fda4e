# Regression: Ctrl-C and SIGTERM were noticed only between lines of the import, so an endless
# device ran on for minutes, a pipe without a writer survived both, and output went on being
# written. An interrupt now takes effect within about a second wherever tsimport is: status 3,
# the old output kept, no temporary file left.
include(${E2E_DIR}/E2E.cmake)
if(TARGET_WINDOWS)
  return()  # no signals to send under Wine
endif()
file(MAKE_DIRECTORY ${WORK_DIR}/tmp)
set(ENV{TMPDIR} ${WORK_DIR}/tmp)

function(now_ms out)
  execute_process(COMMAND date +%s%3N OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(${out} ${value} PARENT_SCOPE)
endfunction()

# Runs COMMAND (a shell line) that signals tsimport after AFTER seconds; checks status 3, the
# message, and that tsimport ended within LIMIT milliseconds of the start.
function(expect_interrupted what command limit message)
  now_ms(start)
  execute_process(COMMAND sh -c "${command}" WORKING_DIRECTORY ${WORK_DIR}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  now_ms(end)
  math(EXPR took "${end} - ${start}")
  if(NOT status STREQUAL "3" OR NOT err MATCHES "${message}")
    e2e_fail("${what}: status ${status}, expected 3\nstderr:\n${err}")
  endif()
  if(took GREATER ${limit})
    e2e_fail("${what}: ended after ${took} ms, more than ${limit}")
  endif()
  file(GLOB left_over LIST_DIRECTORIES true ${WORK_DIR}/.*tsimport-* ${WORK_DIR}/tmp/*)
  if(left_over)
    e2e_fail("${what}: temporary files left: ${left_over}")
  endif()
endfunction()

set(run "timeout -k 20 --preserve-status")
set(tsimport "'${TSIMPORT}' --settings settings.ini")
expect_interrupted("an endless device" "${run} -s INT 2 ${tsimport} /dev/zero" 4500
                   "^tsimport: interrupted while importing /dev/zero\n$")
execute_process(COMMAND mkfifo ${WORK_DIR}/silent.txt)
expect_interrupted("a pipe without a writer" "${run} -s TERM 2 ${tsimport} silent.txt" 4500
                   "tsimport: interrupted while importing silent.txt\n$")
expect_interrupted("standard input that never ends"
                   "sleep 5 | ${run} -s INT 2 ${tsimport} --format csv -o out.csv -" 7000
                   "^tsimport: interrupted while reading standard input\n$")

# A survey that takes a while to import and draw, over an old plan that must stay.
set(block "C,S1,,5000.000,3000.000,120.500,1.552\n")
foreach(i RANGE 40)
  string(APPEND block "D,T${i},,100.29527,90.16315,204.394,204.393\n")
endforeach()
string(REPEAT "${block}" 40000 body)
file(STRINGS ${SOURCE_DIR}/examples/traverse.txt header LIMIT_COUNT 5)
list(JOIN header "\n" header)
file(WRITE ${WORK_DIR}/big.txt "${header}\nA,K1,5000.000,3000.000,120.500\n${body}")
file(WRITE ${WORK_DIR}/plan.svg "old plan\n")
expect_interrupted("a long import and plan" "${run} -s INT 0.5 ${tsimport} --format svg -o plan.svg big.txt" 4500
                   "^tsimport: interrupted while (importing big.txt|writing svg)\n$")
file(READ ${WORK_DIR}/plan.svg plan)
if(NOT plan STREQUAL "old plan\n")
  e2e_fail("the old plan was replaced by an interrupted run")
endif()

# A coordinate system read from a FIFO that no one writes: interrupted, not a usage error.
if(WITH_GDAL)
  execute_process(COMMAND mkfifo ${WORK_DIR}/crs.prj)
  stage(examples/traverse.txt)
  expect_interrupted("--crs from a FIFO" "${run} -s INT 1 ${tsimport} --crs crs.prj traverse.txt" 3500
                     "^tsimport: interrupted while reading --crs\n$")
endif()
