# The Windows flavours, each built from this same tree with its mingw toolchain file.
include(ExternalProject)
set(SXE_WINDOWS_TOOLCHAIN_win32 mingw-i686.cmake)
set(SXE_WINDOWS_TOOLCHAIN_win64 mingw-x86_64.cmake)
foreach(flavour ${SXE_WINDOWS_FLAVOURS})
  set(dir ${CMAKE_BINARY_DIR}/${flavour})
  ExternalProject_Add(${flavour}
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${dir}
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/${SXE_WINDOWS_TOOLCHAIN_${flavour}}
               -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} -DSXE_TESTS=${SXE_TESTS} -DSXE_SUBBUILD=ON
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    USES_TERMINAL_BUILD ON)
endforeach()
# sxe-pack for Windows: the first flavour's (the 32-bit one runs on both kinds of Windows).
list(GET SXE_WINDOWS_FLAVOURS 0 SXE_PACK_EXE_FLAVOUR)
set(SXE_PACK_EXE ${CMAKE_BINARY_DIR}/${SXE_PACK_EXE_FLAVOUR}/pack/sxe-pack.exe)
