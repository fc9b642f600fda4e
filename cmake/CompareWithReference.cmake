# Runs the Windows tsimport under Wine and the Linux tsimport on every sample, and on two files made
# here, with --trace, --format json and --format html (JSON also under an English Windows's code
# page 1252), and fails unless both give the same bytes on standard
# output and standard error and the same exit status. Skipped while the Linux build has no tsimport.
# Usage: cmake -DEMULATOR=... -DTSIMPORT=... -DREFERENCE=... -DSAMPLES_DIR=... -DWORK_DIR=...
#              -P CompareWithReference.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT EXISTS ${REFERENCE})
  message("${REFERENCE} not built: build the default preset first")
  return()
endif()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(GLOB samples ${SAMPLES_DIR}/*.txt)
if(NOT samples)
  message(FATAL_ERROR "no samples in ${SAMPLES_DIR}")
endif()
file(COPY ${samples} DESTINATION ${WORK_DIR})
# A name outside ASCII too: it travels through the command line and the module's wide file names.
list(GET samples 0 first)
file(COPY_FILE ${first} ${WORK_DIR}/съёмка.txt)
list(APPEND samples ${WORK_DIR}/съёмка.txt)
# Point names made of every byte from 0x80 to 0xFF: the Linux stand-in for the ANSI code page must
# decode each one as Windows does in code page 1251.
foreach(first 128 160 192 224)
  math(EXPR last "${first} + 31")
  set(codes "")
  foreach(code RANGE ${first} ${last})
    list(APPEND codes ${code})
  endforeach()
  string(ASCII ${codes} name)
  string(APPEND high_bytes "A,${name}\n")
endforeach()
file(WRITE ${WORK_DIR}/high_bytes.txt "${high_bytes}")
list(APPEND samples ${WORK_DIR}/high_bytes.txt)

set(differences 0)
foreach(sample IN LISTS samples)
  get_filename_component(name ${sample} NAME)
  # JSON also on an English Windows (ANSI code page 1252): a file reads the same on every Windows.
  foreach(output --trace "--format;json" "--format;html" "english;--format;json")
    set(locale ru_RU.UTF-8)
    if(output MATCHES "^english;")
      set(locale C.UTF-8)
      string(REGEX REPLACE "^english;" "" output "${output}")
    endif()
    # Bare names in the work folder, so that file names in the output agree; a settings file
    # that does not exist, so that both run on the default settings.
    set(arguments --settings none.ini ${output} ${name})
    execute_process(COMMAND ${CMAKE_COMMAND} -E env TS_WINE_LOCALE=${locale} ${EMULATOR} ${TSIMPORT} ${arguments}
                    WORKING_DIRECTORY ${WORK_DIR}
                    OUTPUT_VARIABLE windows_out ERROR_VARIABLE windows_err RESULT_VARIABLE windows_status)
    execute_process(COMMAND ${REFERENCE} ${arguments} WORKING_DIRECTORY ${WORK_DIR}
                    OUTPUT_VARIABLE linux_out ERROR_VARIABLE linux_err RESULT_VARIABLE linux_status)
    string(REPLACE ";" " " shown "${arguments} (Wine locale ${locale})")
    if(linux_out STREQUAL "")
      message(SEND_ERROR "tsimport ${shown}: no output on Linux")
    endif()
    foreach(part out err status)
      if(NOT windows_${part} STREQUAL linux_${part})
        math(EXPR differences "${differences} + 1")
        string(MAKE_C_IDENTIFIER "${name}${output}${locale}" stem)
        file(WRITE ${WORK_DIR}/${stem}.${part}.windows "${windows_${part}}")
        file(WRITE ${WORK_DIR}/${stem}.${part}.linux "${linux_${part}}")
        message(SEND_ERROR "tsimport ${shown}: std${part} differs between Windows and Linux; "
                           "see ${WORK_DIR}/${stem}.${part}.windows and .linux")
      endif()
    endforeach()
  endforeach()
endforeach()
list(LENGTH samples count)
if(differences EQUAL 0)
  message(STATUS "${count} samples: trace, JSON and HTML identical on Windows and Linux, JSON also on an English Windows")
endif()
