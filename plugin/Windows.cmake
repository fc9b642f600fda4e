# The Windows module: its entry routine, its version resource (the string table comes with
# ts_resources), and a C++ runtime linked in so that it imports system DLLs only.

# Text form of the version: 1.1.41.0 reads "1.01.0041".
set(minor 0${PROJECT_VERSION_MINOR})
string(LENGTH "${minor}" length)
math(EXPR start "${length} - 2")
string(SUBSTRING "${minor}" ${start} 2 minor)
set(patch 000${PROJECT_VERSION_PATCH})
string(LENGTH "${patch}" length)
math(EXPR start "${length} - 4")
string(SUBSTRING "${patch}" ${start} 4 patch)
set(TS_VERSION_TEXT "${PROJECT_VERSION_MAJOR}.${minor}.${patch}")
configure_file(${PROJECT_SOURCE_DIR}/resources/ModuleVersion.h.in ${CMAKE_CURRENT_BINARY_DIR}/ModuleVersion.h @ONLY)

target_sources(TS_670_680 PRIVATE DllMain.cpp ${PROJECT_SOURCE_DIR}/resources/Version.rc)
target_include_directories(TS_670_680 PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
# CreatePlugin is the one name marked for export, which also turns off exporting everything else.
target_link_options(TS_670_680 PRIVATE -static -Wl,--exclude-all-symbols)
set_target_properties(TS_670_680 PROPERTIES SUFFIX .dll)
