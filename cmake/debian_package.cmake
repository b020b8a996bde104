# What `cmake --install` puts in place and `cpack -G DEB` packs: sxe-pack of this build's
# architecture and, from the stage (the native build's), every flavour's launcher stub and
# plug-in, so that one install packs for every target; sxe-pack for Windows; the CMake package,
# the manual page and the documents that a Debian package carries.
if(NOT SXE_PACKAGE_STAGE)
  set(SXE_PACKAGE_STAGE ${SXE_STAGE})
endif()
# The stubs are data here, read by sxe-pack, which gives the packages it writes their mode; they
# run on the machines those packages go to, so the stubs of other architectures are no fault of
# the Debian package: its lintian overrides say so.
install(DIRECTORY ${SXE_PACKAGE_STAGE}/lib/sxe DESTINATION lib
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(other_elf posix)
if(SXE_FLAVOUR STREQUAL "posix")
  set(other_elf posix-arm64)
endif()
set(overrides ${CMAKE_BINARY_DIR}/debian-docs/lintian-overrides)
file(WRITE ${overrides}
     "# launcher stubs for the machines that packages go to, read here as data\n"
     "sxe: binary-from-other-architecture [usr/lib/sxe/${other_elf}/*]\n")
install(FILES ${overrides} DESTINATION share/lintian/overrides RENAME sxe)
install(PROGRAMS ${SXE_PACKAGE_STAGE}/bin/sxe-pack.exe DESTINATION bin OPTIONAL)
install(FILES cmake/package/sxeConfig.cmake cmake/package/sxePackStep.cmake
        DESTINATION lib/cmake/sxe)

# Debian's documents are compressed, without names or times in the gzip header.
set(docs ${CMAKE_BINARY_DIR}/debian-docs)
add_custom_command(OUTPUT ${docs}/sxe-pack.1.gz ${docs}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${docs}
  COMMAND sh -c "gzip -9n <'${CMAKE_SOURCE_DIR}/pack/sxe-pack.1' >'${docs}/sxe-pack.1.gz'"
  COMMAND sh -c "gzip -9n <'${CMAKE_SOURCE_DIR}/cmake/package/changelog' >'${docs}/changelog.gz'"
  DEPENDS pack/sxe-pack.1 cmake/package/changelog VERBATIM)
add_custom_target(debian_docs ALL DEPENDS ${docs}/sxe-pack.1.gz ${docs}/changelog.gz)
install(FILES ${docs}/sxe-pack.1.gz DESTINATION share/man/man1)
install(FILES README.md cmake/package/copyright ${docs}/changelog.gz DESTINATION share/doc/sxe)

set(SXE_MAINTAINER "sxe developers <sxe@sxe.dev>" CACHE STRING
    "The Debian package's maintainer")
set(CPACK_PACKAGE_NAME sxe)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "sxe")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "self-extracting launcher: one executable that runs a program and its data")
set(CPACK_PACKAGE_DESCRIPTION
    "sxe-pack makes self-extracting launchers: a small executable that carries\n\
one program and its data files, compressed. Started, it expands them next to\n\
itself, runs the program with its own arguments, removes what it expanded and\n\
ends with the program's exit code. One install packs for Linux on x86-64 and\n\
64-bit ARM and for 32-bit and 64-bit Windows.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SXE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
if(SXE_FLAVOUR STREQUAL "posix-arm64")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_SXE_PACK_BINARY ${CMAKE_BINARY_DIR}/pack/sxe-pack)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/package/debian_depends.cmake)
include(CPack)
