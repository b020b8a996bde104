# sxe for CMake projects: find_package(sxe) gives sxe_add_package, which packs a program and its
# data into one self-extracting executable at build time.
#
#   sxe_add_package(<name> PROGRAM <target or file>
#                   [FILES <target, file or generator expression> ...] [DIRECTORIES <dir> ...]
#                   [TARGET win32|win64|posix|posix-arm64] [CODEC inflate|lz|lzma|zstd]
#                   [CONSOLE | WINDOWED] [OUTPUT <file>] [INSTALL_DESTINATION <dir>])
#
# makes the target <name>, which writes the package to OUTPUT (default
# ${CMAKE_CURRENT_BINARY_DIR}/sxe/<name>, with ".exe" for a Windows package), and writes it
# again only when the program, a listed file or a file in a listed directory changed. A target
# stands for its file (as $<TARGET_FILE:...> does) and is built first; relative paths are taken
# from the current source directory. The program, each file and each directory go into the
# package under their own file names. TARGET defaults to the flavour of the project's own
# programs for a target PROGRAM (win32 or win64 under a Windows toolchain, posix-arm64 for Linux
# on 64-bit ARM, posix otherwise); for a file, sxe-pack chooses by the program, as on its command
# line. CODEC is sxe-pack's --codec: inflate (the default, which every launcher runs), lz,
# lzma (the smallest packages) or zstd (the fastest to expand; Linux targets only). CONSOLE and
# WINDOWED choose a Windows package's launcher (sxe-pack's --console and --windowed; by default
# the program's subsystem decides). INSTALL_DESTINATION adds an install rule for the package. The target's property SXE_PACKAGE_FILE names the package.
get_filename_component(SXE_PREFIX "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
find_program(SXE_PACK_EXECUTABLE sxe-pack PATHS "${SXE_PREFIX}/bin" NO_DEFAULT_PATH)
if(NOT SXE_PACK_EXECUTABLE)
  set(sxe_FOUND FALSE)
  set(sxe_NOT_FOUND_MESSAGE "sxe-pack not found in ${SXE_PREFIX}/bin")
  return()
endif()
set(SXE_PACK_STEP "${CMAKE_CURRENT_LIST_DIR}/sxePackStep.cmake")

# The flavour that this project's own programs run as.
function(_sxe_project_flavour out)
  if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
      set(${out} win64 PARENT_SCOPE)
    else()
      set(${out} win32 PARENT_SCOPE)
    endif()
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(${out} posix-arm64 PARENT_SCOPE)
  else()
    set(${out} posix PARENT_SCOPE)
  endif()
endfunction()

# An input as the packing step takes it (a path, or a generator expression that gives one), and
# what the package depends on for it: the targets it names, or the file itself.
function(_sxe_input item path_out depends_out)
  if(TARGET "${item}")
    set(${path_out} "$<TARGET_FILE:${item}>" PARENT_SCOPE)
    set(${depends_out} "${item}" PARENT_SCOPE)
  elseif(item MATCHES "\\$<")
    string(REGEX MATCHALL "\\$<TARGET[A-Z_]*:[^>,:]+" named "${item}")
    list(TRANSFORM named REPLACE "^\\$<TARGET[A-Z_]*:" "")
    set(${path_out} "${item}" PARENT_SCOPE)
    set(${depends_out} ${named} "${item}" PARENT_SCOPE)
  else()
    get_filename_component(path "${item}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    set(${path_out} "${path}" PARENT_SCOPE)
    set(${depends_out} "${path}" PARENT_SCOPE)
  endif()
endfunction()

function(sxe_add_package name)
  cmake_parse_arguments(SXE "CONSOLE;WINDOWED" "PROGRAM;TARGET;CODEC;OUTPUT;INSTALL_DESTINATION"
                        "FILES;DIRECTORIES" ${ARGN})
  if(NOT SXE_PROGRAM)
    message(FATAL_ERROR "sxe_add_package(${name}): PROGRAM is required")
  endif()
  if(SXE_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "sxe_add_package(${name}): unknown arguments ${SXE_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT SXE_TARGET AND TARGET "${SXE_PROGRAM}")
    _sxe_project_flavour(SXE_TARGET)
  endif()
  set(options)
  if(SXE_TARGET)
    list(APPEND options --target ${SXE_TARGET})
  endif()
  if(SXE_CODEC)
    list(APPEND options --codec ${SXE_CODEC})
  endif()
  if(SXE_CONSOLE)
    list(APPEND options --console)
  elseif(SXE_WINDOWED)
    list(APPEND options --windowed)
  endif()

  set(output "${SXE_OUTPUT}")
  if(NOT output)
    set(output "${CMAKE_CURRENT_BINARY_DIR}/sxe/${name}")
    if(SXE_TARGET MATCHES "^win" OR (NOT SXE_TARGET AND SXE_PROGRAM MATCHES "\\.[eE][xX][eE]$"))
      string(APPEND output ".exe")
    endif()
  endif()
  get_filename_component(output "${output}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  get_filename_component(output_dir "${output}" DIRECTORY)

  _sxe_input("${SXE_PROGRAM}" program depends)
  set(inputs "${program}")
  foreach(item ${SXE_FILES})
    _sxe_input("${item}" path item_depends)
    list(APPEND inputs "${path}")
    list(APPEND depends ${item_depends})
  endforeach()
  foreach(directory ${SXE_DIRECTORIES})
    get_filename_component(path "${directory}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    # a file added to the directory is seen at the next build
    file(GLOB_RECURSE inside CONFIGURE_DEPENDS "${path}/*")
    list(APPEND inputs "${path}")
    list(APPEND depends ${inside})
  endforeach()

  add_custom_command(
    OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${output_dir}"
    COMMAND ${CMAKE_COMMAND} "-DSXE_PACK=${SXE_PACK_EXECUTABLE}"
            "-DSXE_STAGE=${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${name}.sxe-stage" -P
            "${SXE_PACK_STEP}" -- ${options} -o "${output}" -- ${inputs}
    DEPENDS ${depends} "${SXE_PACK_EXECUTABLE}" "${SXE_PACK_STEP}"
    COMMENT "Packing ${name} with sxe-pack"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS "${output}")
  set_target_properties(${name} PROPERTIES SXE_PACKAGE_FILE "${output}")
  if(SXE_INSTALL_DESTINATION)
    install(PROGRAMS "${output}" DESTINATION "${SXE_INSTALL_DESTINATION}")
  endif()
endfunction()
