# Installing tsimport with the module, and the packages made from that install: a Debian package on
# Linux, a zip with tsimport.exe beside TS_670_680.dll on Windows.
if(NOT TARGET tsimport)
  return()
endif()

# Where these go is also where tsimport looks for the module (TS_INSTALL_MODULEDIR).
install(TARGETS tsimport RUNTIME DESTINATION ${TS_INSTALL_BINDIR})
install(TARGETS TS_670_680 LIBRARY DESTINATION ${TS_INSTALL_MODULEDIR})
if(TARGET tsimport_gdal)
  install(TARGETS tsimport_gdal LIBRARY DESTINATION ${TS_INSTALL_MODULEDIR})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${TS_INSTALL_DOCDIR})
# The licence and the notices of what the binaries embed and link: on Linux in one file, Debian's
# machine-readable copyright (the notices are written in its format, a paragraph per library); in
# the zip as LICENSE.txt and THIRD-PARTY-NOTICES.txt (tsimport/windows/Windows.cmake).
if(NOT WIN32)
  file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE holder REGEX "^Copyright \\(c\\) ")
  string(REGEX REPLACE "^Copyright \\(c\\) " "" holder "${holder}")
  file(READ ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES notices)
  file(WRITE ${PROJECT_BINARY_DIR}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ts670-import

Files: *
Copyright: ${holder}
License: Expat
Comment: The import module, tsimport and its GDAL module; the project's own files, LICENSE.

${notices}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE
               ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES)
  install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${TS_INSTALL_DOCDIR})
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${TS_INSTALL_DOCDIR}/examples)
if(WIN32)
  # README-Windows.txt and the examples' .bat files, with CR LF line ends (tsimport/windows/).
  install(DIRECTORY ${TS_WINDOWS_PACKAGE_DIR}/ DESTINATION ${TS_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME ts670-import)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "TS 670/680 survey file import module and its command-line host, tsimport")
set(CPACK_PACKAGE_CONTACT "TS 670/680 import developers <ts670-import@localhost>")
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_STRIP_FILES ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION science)
  # dpkg-shlibdeps reads the libraries that tsimport and the module need and declares their packages.
  # GDAL is only recommended: without it every other format works, and the GDAL ones say what is
  # missing. Read over the whole package, the GDAL module would make it a dependency, so the
  # dependencies are read from tsimport and the import module alone (PackageDependencies.cmake).
  if(TARGET tsimport_gdal)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ${TS_GDAL_PACKAGE})
    set(CPACK_TS_DEPENDENCIES_OF ${PROJECT_BINARY_DIR}/tsimport ${PROJECT_BINARY_DIR}/TS_670_680.so)
    set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/PackageDependencies.cmake)
  else()
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  endif()
  set(CPACK_STRIP_FILES ON)
endif()
include(CPack)
