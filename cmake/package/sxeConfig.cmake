# sxe for CMake projects: find_package(sxe) gives sxe_add_package, which packs a program and its
# data into one self-extracting executable at build time.
#
#   sxe_add_package(<name> PROGRAM <target or file> [FILES file ...] [DIRECTORIES dir ...]
#                   [TARGET win32|win64|posix|posix-arm64] [CODEC inflate|lz])
#
# makes the target <name>, which writes ${CMAKE_CURRENT_BINARY_DIR}/<name> (with ".exe" for the
# Windows targets) and is rebuilt whenever the program or a listed file changes. The program,
# each file and each directory go into the package under their own names; relative paths are
# taken from the current source directory. TARGET defaults to posix, CODEC to inflate.
get_filename_component(SXE_PREFIX "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
find_program(SXE_PACK_EXECUTABLE sxe-pack PATHS "${SXE_PREFIX}/bin" NO_DEFAULT_PATH)
if(NOT SXE_PACK_EXECUTABLE)
  set(sxe_FOUND FALSE)
  set(sxe_NOT_FOUND_MESSAGE "sxe-pack not found in ${SXE_PREFIX}/bin")
  return()
endif()

function(sxe_add_package name)
  cmake_parse_arguments(SXE "" "PROGRAM;TARGET;CODEC" "FILES;DIRECTORIES" ${ARGN})
  if(NOT SXE_PROGRAM)
    message(FATAL_ERROR "sxe_add_package(${name}): PROGRAM is required")
  endif()
  if(NOT SXE_TARGET)
    set(SXE_TARGET posix)
  endif()
  if(NOT SXE_CODEC)
    set(SXE_CODEC inflate)
  endif()
  set(output "${CMAKE_CURRENT_BINARY_DIR}/${name}")
  if(SXE_TARGET MATCHES "^win")
    string(APPEND output ".exe")
  endif()
  # Everything is gathered in a folder of its own, so that the names in the package are the
  # files' own names, wherever they were built.
  set(stage "${CMAKE_CURRENT_BINARY_DIR}/${name}.sxe-stage")
  if(TARGET ${SXE_PROGRAM})
    set(program "$<TARGET_FILE:${SXE_PROGRAM}>")
    set(program_name "$<TARGET_FILE_NAME:${SXE_PROGRAM}>")
    set(depends ${SXE_PROGRAM})
  else()
    get_filename_component(program "${SXE_PROGRAM}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    get_filename_component(program_name "${program}" NAME)
    set(depends "${program}")
  endif()
  set(commands COMMAND ${CMAKE_COMMAND} -E rm -rf "${stage}"
               COMMAND ${CMAKE_COMMAND} -E make_directory "${stage}"
               COMMAND ${CMAKE_COMMAND} -E copy "${program}" "${stage}/")
  set(names "${program_name}")
  foreach(file ${SXE_FILES})
    get_filename_component(path "${file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    get_filename_component(file_name "${path}" NAME)
    list(APPEND commands COMMAND ${CMAKE_COMMAND} -E copy "${path}" "${stage}/")
    list(APPEND names "${file_name}")
    list(APPEND depends "${path}")
  endforeach()
  foreach(directory ${SXE_DIRECTORIES})
    get_filename_component(path "${directory}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    get_filename_component(dir_name "${path}" NAME)
    file(GLOB_RECURSE inside CONFIGURE_DEPENDS "${path}/*")
    list(APPEND commands COMMAND ${CMAKE_COMMAND} -E copy_directory "${path}" "${stage}/${dir_name}")
    list(APPEND names "${dir_name}")
    list(APPEND depends ${inside})
  endforeach()
  add_custom_command(
    OUTPUT "${output}"
    ${commands}
    COMMAND "${SXE_PACK_EXECUTABLE}" create --target ${SXE_TARGET}
            --codec ${SXE_CODEC} -C "${stage}" -o "${output}" -- ${names}
    DEPENDS ${depends} "${SXE_PACK_EXECUTABLE}"
    COMMENT "Packing ${name} with sxe-pack (${SXE_TARGET})"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS "${output}")
endfunction()
