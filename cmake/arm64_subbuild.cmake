# The posix-arm64 flavour: this same tree cross-built with the aarch64 toolchain file. Its
# Debian package takes every flavour's stubs from this build's stage.
include(ExternalProject)
ExternalProject_Add(posix-arm64
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/posix-arm64
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/aarch64-linux.cmake
             -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} -DSXE_TESTS=${SXE_TESTS} -DSXE_SUBBUILD=ON
             -DSXE_PACKAGE_STAGE=${SXE_STAGE}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  USES_TERMINAL_BUILD ON)
