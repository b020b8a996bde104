# posix launchers and plug-ins that run on every Linux from glibc 2.17 on (RHEL and CentOS 7,
# Ubuntu 14.04, Debian 8, Amazon Linux 2), whatever glibc builds them: their calls bind to the C
# library's oldest symbol versions (platform/posix/glibc_baseline.h, force-included), the
# start routine and the stat calls come from platform/posix/glibc_start.cpp, and the launcher
# names libdl.so.2 and libpthread.so.0, where older systems keep dl* and pthread_*. The
# sanitizers' builds bring run-times of their own and stay as they are.
if(SXE_PLATFORM STREQUAL "posix" AND NOT SXE_SANITIZE AND NOT SXE_SANITIZE_THREADS
   AND NOT SXE_FUZZ)
  set(SXE_GLIBC_BASELINE_HEADER ${CMAKE_SOURCE_DIR}/platform/posix/glibc_baseline.h)
  foreach(part launcher launcher_main plugin)
    target_compile_options(sxe_platform_${part} INTERFACE -include ${SXE_GLIBC_BASELINE_HEADER})
  endforeach()
  target_sources(sxe_platform_launcher_main INTERFACE
                 ${CMAKE_SOURCE_DIR}/platform/posix/glibc_start.cpp)
  target_link_options(sxe_platform_launcher_main INTERFACE LINKER:--wrap=__libc_start_main)
  target_link_libraries(sxe_platform_launcher_main INTERFACE
                        "-Wl,--push-state,--no-as-needed" -l:libdl.so.2 -l:libpthread.so.0
                        "-Wl,--pop-state")
endif()
