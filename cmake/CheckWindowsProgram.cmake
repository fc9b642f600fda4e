# Checks the resources of the built tsimport.exe as a Windows user's Explorer and loader read them:
# an icon with a 256-pixel image, a version resource that names the product and carries the project's version, and a
# manifest for Windows 10 and 11 that is long-path aware and sets no active code page.
# Usage: cmake -DOBJDUMP=... -DOBJCOPY=... -DPROGRAM=... -DVERSION=... -DWORK_DIR=... -P CheckWindowsProgram.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${PROGRAM}")
endif()
string(REPLACE ";" "," dump "${dump}")
string(REGEX REPLACE "\r?\n" ";" lines "${dump}")
set(types "")
foreach(line IN LISTS lines)
  # Resource directory entries at the first level are the types.
  if(line MATCHES "^[0-9a-f]+   Entry: ID: 0x0*([0-9a-f]+),")
    list(APPEND types ${CMAKE_MATCH_1})
  endif()
endforeach()

set(faults "")
list(JOIN types ", " types_text)
# RT_ICON 3, RT_GROUP_ICON 0xe, RT_VERSION 0x10, RT_MANIFEST 0x18.
foreach(type 3 e 10 18)
  if(NOT type IN_LIST types)
    list(APPEND faults "no resource of type 0x${type}; types found: ${types_text}")
  endif()
endforeach()

# The resource section's bytes: the manifest is plain text in it, the version strings UTF-16.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND ${OBJCOPY} -O binary -j .rsrc ${PROGRAM} ${WORK_DIR}/rsrc.bin RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objcopy could not take the resources out of ${PROGRAM}")
endif()
# file(READ) would stop at the first NUL byte; the printable runs are what the manifest is made of.
file(STRINGS ${WORK_DIR}/rsrc.bin printable)
list(JOIN printable "\n" resources)
string(REGEX MATCH "<assembly .*</assembly>" manifest "${resources}")
string(REGEX REPLACE "<!--([^-]|-[^-])*-->" "" manifest_without_comments "${manifest}")
if(manifest STREQUAL "")
  list(APPEND faults "no manifest text in the resources")
else()
  foreach(wanted "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"
                 "<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true</longPathAware>"
                 "<requestedExecutionLevel level=\"asInvoker\"")
    string(FIND "${manifest_without_comments}" "${wanted}" at)
    if(at EQUAL -1)
      list(APPEND faults "the manifest lacks ${wanted}")
    endif()
  endforeach()
  if(manifest_without_comments MATCHES "activeCodePage")
    list(APPEND faults "the manifest sets an active code page")
  endif()
endif()

file(STRINGS ${WORK_DIR}/rsrc.bin strings ENCODING UTF-16LE)
foreach(wanted ProductName FileDescription FileVersion ${VERSION} "TS 670/680 import" tsimport.exe)
  if(NOT wanted IN_LIST strings)
    list(APPEND faults "the version resource lacks '${wanted}'")
  endif()
endforeach()
# The numbers Explorer shows: VS_FIXEDFILEINFO after its signature 0xFEEF04BD, the file version as
# two 32-bit words, each of two 16-bit halves, most significant first.
file(READ ${WORK_DIR}/rsrc.bin hex HEX)
# Explorer's large icons and high-DPI screens take the 256-pixel image, a PNG: its signature, then
# the IHDR chunk with a width and height of 256.
if(NOT hex MATCHES "89504e470d0a1a0a0000000d494844520000010000000100")
  list(APPEND faults "the icon has no 256-pixel image")
endif()
string(FIND "${hex}" "bd04effe" at)
if(at EQUAL -1)
  list(APPEND faults "no fixed version information")
else()
  math(EXPR at "${at} + 16")  # past the signature and the structure's version
  string(SUBSTRING "${hex}" ${at} 16 words)
  set(numbers "")
  foreach(offset 4 0 12 8)  # little-endian halves: minor before major in each word
    string(SUBSTRING "${words}" ${offset} 4 half)
    string(SUBSTRING "${half}" 2 2 high)
    string(SUBSTRING "${half}" 0 2 low)
    math(EXPR number "0x${high}${low}")
    list(APPEND numbers ${number})
  endforeach()
  list(JOIN numbers "." numbers)
  if(NOT numbers STREQUAL VERSION)
    list(APPEND faults "file version ${numbers}, expected ${VERSION}")
  endif()
endif()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "${PROGRAM}:\n  ${text}")
endif()
message(STATUS "resource types: ${types_text}; version ${VERSION}; manifest for Windows 10/11, long paths")
