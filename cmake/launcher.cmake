# The launcher: portable sources plus the platform files of the flavour being built.
set(SXE_COMMON_FLAGS -Wall -Wextra -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables)
if(NOT SXE_WINDOWS)
  # a section a routine, so that the link drops what the launcher does not call (the package
  # format's writers, say); PE sections would each cost an alignment instead
  list(APPEND SXE_COMMON_FLAGS -ffunction-sections -fdata-sections)
endif()

set(SXE_CORE_SOURCES
    launcher/entry.cpp launcher/error_text.cpp launcher/run_package.cpp launcher/launch.cpp
    launcher/cleanup.cpp launcher/expand_entries.cpp launcher/run_blocks.cpp launcher/journal.cpp
    platform/text.cpp
    platform/command_line.cpp
    package/package_format.cpp package/manifest.cpp package/entry_name.cpp
    package/item_check.cpp package/crc32.cpp package/catalog.cpp
    launcher/temp_name.cpp codecs/codec.cpp codecs/whole_file.cpp)

set(SXE_INCLUDES ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/platform
    ${CMAKE_SOURCE_DIR}/platform/${SXE_PLATFORM})

# The flavour's own files: platform/<flavour>/platform.cmake, the one map of them, declares a
# target sxe_platform_<part> for each part that takes files from there (launcher,
# launcher_main, launcher_startup, plugin, pack). They are interface targets: their files are
# compiled into whatever links them, with its options (the launcher's with or without fault
# points, the freestanding plug-in's, sxe-pack's). Link them PRIVATE, so that their files do
# not travel on to whatever links that in turn.
function(sxe_platform_part part)
  list(TRANSFORM ARGN PREPEND ${CMAKE_SOURCE_DIR}/platform/${SXE_PLATFORM}/)
  add_library(sxe_platform_${part} INTERFACE)
  target_sources(sxe_platform_${part} INTERFACE ${ARGN})
  target_include_directories(sxe_platform_${part} INTERFACE ${SXE_INCLUDES})
endfunction()
include(${CMAKE_SOURCE_DIR}/platform/${SXE_PLATFORM}/platform.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/glibc_baseline.cmake)
# How the flavour carries its items and expands SZDD data: resources and the system's LZ32 on
# Windows; on posix items appended to the image, and the SZDD decoder that stands in for LZ32.
if(SXE_WINDOWS)
  list(APPEND SXE_CORE_SOURCES package/package_item_resources.cpp codecs/lz_expand_lz32.cpp)
else()
  list(APPEND SXE_CORE_SOURCES package/package_item_appended.cpp package/appended_format.cpp
       codecs/lz_expand_szdd.cpp codecs/szdd.cpp)
endif()

if(SXE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()
if(SXE_SANITIZE_THREADS)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(SXE_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# The launcher's code for unit tests and the launcher itself, with and without fault points.
add_library(sxe_core STATIC ${SXE_CORE_SOURCES})
add_library(sxe_core_faults STATIC ${SXE_CORE_SOURCES} platform/fault.cpp)
target_compile_definitions(sxe_core_faults PUBLIC SXE_FAULTS)
foreach(core sxe_core sxe_core_faults)
  target_include_directories(${core} PUBLIC ${SXE_INCLUDES})
  target_compile_options(${core} PRIVATE ${SXE_COMMON_FLAGS})
  target_link_libraries(${core} PRIVATE sxe_platform_launcher)
endforeach()

# A launcher image from core. On Windows the optional SUBSYSTEM (windows or console, default
# windows) is the one the image declares: the same code runs as either, and a console package
# reports to standard error (platform/win32/console.cpp reads which one it is).
function(sxe_launcher_executable name core)
  cmake_parse_arguments(SXE_LAUNCHER "" "SUBSYSTEM" "" ${ARGN})
  if(NOT SXE_LAUNCHER_SUBSYSTEM)
    set(SXE_LAUNCHER_SUBSYSTEM windows)
  endif()
  add_executable(${name})
  target_link_libraries(${name} PRIVATE ${core} sxe_platform_launcher_main)
  target_compile_options(${name} PRIVATE ${SXE_COMMON_FLAGS})
  if(SXE_WINDOWS)
    target_link_options(${name} PRIVATE -m${SXE_LAUNCHER_SUBSYSTEM} -static)
    if(NOT core MATCHES "faults")
      # The test build keeps the C run-time: its fault plan reads the environment and writes
      # its trace at exit.
      target_link_libraries(${name} PRIVATE sxe_platform_launcher_startup)
      # A wrong entry name only draws a warning from ld, and an image that cannot work.
      target_link_options(${name} PRIVATE -nostartfiles -Wl,-e,${SXE_LAUNCHER_ENTRY}
                          -Wl,--fatal-warnings)
      target_link_libraries(${name} PRIVATE kernel32 msvcrt)
    endif()
  endif()
  if(NOT SXE_SANITIZE AND NOT SXE_SANITIZE_THREADS)
    target_link_options(${name} PRIVATE -s -Wl,--gc-sections)
  endif()
endfunction()

sxe_launcher_executable(sxe-launcher sxe_core)
sxe_launcher_executable(sxe-launcher-faults sxe_core_faults)
if(SXE_WINDOWS)
  # the launcher for console programs, which a console waits for
  sxe_launcher_executable(sxe-launcher-console sxe_core SUBSYSTEM console)
endif()
