# Run by cpack: the Debian package's dependencies, those of the files in CPACK_TS_DEPENDENCIES_OF
# as dpkg-shlibdeps declares them.
if(NOT CPACK_GENERATOR STREQUAL "DEB" OR NOT CPACK_TS_DEPENDENCIES_OF)
  return()
endif()
foreach(file IN LISTS CPACK_TS_DEPENDENCIES_OF)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "no ${file}: build the project before packaging it")
  endif()
endforeach()
# dpkg-shlibdeps wants a package's source folder to work in.
set(work ${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/shlibdeps)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work}/debian)
file(TOUCH ${work}/debian/control)
execute_process(COMMAND dpkg-shlibdeps -O ${CPACK_TS_DEPENDENCIES_OF} WORKING_DIRECTORY ${work}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
file(REMOVE_RECURSE ${work})
if(NOT status EQUAL 0 OR NOT out MATCHES "^shlibs:Depends=")
  message(FATAL_ERROR "dpkg-shlibdeps failed: ${status}\n${out}\n${err}")
endif()
string(REGEX REPLACE "^shlibs:Depends=" "" out "${out}")
string(STRIP "${out}" CPACK_DEBIAN_PACKAGE_DEPENDS)
