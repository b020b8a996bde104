# Read by cpack before it writes the Debian package: the package's dependencies are those of
# the one program in it that runs on the machine it is installed on, sxe-pack, as dpkg-shlibdeps
# finds them for the package's architecture. (The launcher stubs are data there: they run on the
# machines their packages go to.)
if(CPACK_GENERATOR STREQUAL "DEB")
  set(work "${CPACK_TOPLEVEL_DIRECTORY}/shlibdeps")
  file(MAKE_DIRECTORY "${work}/debian")
  file(WRITE "${work}/debian/control" "Source: sxe\n\nPackage: sxe\nArchitecture: any\n")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C DEB_HOST_ARCH=${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}
            dpkg-shlibdeps -O -e "${CPACK_SXE_PACK_BINARY}"
    WORKING_DIRECTORY "${work}" OUTPUT_VARIABLE found RESULT_VARIABLE failed
    ERROR_VARIABLE errors)
  if(failed OR NOT found MATCHES "shlibs:Depends=([^\n]*)")
    message(FATAL_ERROR "dpkg-shlibdeps found no dependencies of sxe-pack: ${errors}")
  endif()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
endif()
