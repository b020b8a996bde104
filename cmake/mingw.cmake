# What the mingw-w64 toolchain files share; SXE_MINGW_TRIPLE names the target. The posix thread
# model's compilers are used because GoogleTest needs std::mutex; everything links statically,
# so no run-time DLL of the toolchain is needed next to the programs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${SXE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SXE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${SXE_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${SXE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# No link time stamp in the images: a build of the same tree gives the same bytes, so the
# launcher stub, the plug-in and the packages made from them are reproducible.
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-Wl,--no-insert-timestamp")
endforeach()
