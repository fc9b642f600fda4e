# tsimport.exe as Windows users meet it: its resources (version, manifest, icon), and what the zip
# adds for them: a README in Windows' terms, example .bat files, the licence and the notices, all
# with CR LF line ends.
configure_file(${CMAKE_CURRENT_LIST_DIR}/TsimportVersion.h.in ${CMAKE_CURRENT_BINARY_DIR}/TsimportVersion.h @ONLY)
target_sources(tsimport PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tsimport.rc)
# windres looks for the icon and the manifest in the include folders.
target_include_directories(tsimport PRIVATE ${CMAKE_CURRENT_BINARY_DIR} ${CMAKE_CURRENT_LIST_DIR})
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/tsimport.rc APPEND PROPERTY OBJECT_DEPENDS
             ${CMAKE_CURRENT_LIST_DIR}/tsimport.ico ${CMAKE_CURRENT_LIST_DIR}/tsimport.manifest)

# Notepad and cmd.exe read CR LF; the sources keep LF like every other file.
function(ts_windows_text source destination)
  file(READ ${source} text)
  file(CONFIGURE OUTPUT ${destination} CONTENT "${text}" @ONLY NEWLINE_STYLE CRLF)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()

set(TS_WINDOWS_PACKAGE_DIR ${CMAKE_CURRENT_BINARY_DIR}/package CACHE INTERNAL "")
ts_windows_text(${CMAKE_CURRENT_LIST_DIR}/README-Windows.txt ${TS_WINDOWS_PACKAGE_DIR}/README-Windows.txt)
ts_windows_text(${PROJECT_SOURCE_DIR}/LICENSE ${TS_WINDOWS_PACKAGE_DIR}/LICENSE.txt)
ts_windows_text(${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES ${TS_WINDOWS_PACKAGE_DIR}/THIRD-PARTY-NOTICES.txt)
file(GLOB batch_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/examples/*.bat)
foreach(batch IN LISTS batch_files)
  get_filename_component(name ${batch} NAME)
  ts_windows_text(${batch} ${TS_WINDOWS_PACKAGE_DIR}/examples/${name})
endforeach()
