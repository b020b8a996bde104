# A plug-in: a library of its own that a package carries as item 1 and the launcher loads.
# Windows: no C run-time library, an own entry routine and the platform's freestanding run-time
# support, importing from kernel32 alone, its exports named by a .def file; posix: a module
# whose exports alone are visible. SOURCES are compiled with the plug-in's own options (library
# code such as a decoder's C sources included), LIBRARIES linked.
function(sxe_add_plugin name)
  cmake_parse_arguments(arg "" "DEF" "SOURCES;LIBRARIES" ${ARGN})
  if(SXE_WINDOWS)
    add_library(${name} SHARED ${arg_SOURCES} ${arg_DEF})
    target_compile_options(${name} PRIVATE -Os -ffreestanding -fno-builtin
                           -fno-tree-loop-distribute-patterns -fno-asynchronous-unwind-tables
                           -fno-stack-protector $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
    target_link_options(${name} PRIVATE -nostdlib -nostartfiles -s -Wl,-e,${SXE_PLUGIN_ENTRY}
                        -Wl,--fatal-warnings -Wl,--exclude-all-symbols -Wl,--enable-stdcall-fixup)
    target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} kernel32 gcc)
    set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".dll")
  else()
    add_library(${name} MODULE ${arg_SOURCES})
    target_compile_options(${name} PRIVATE -fvisibility=hidden
                           $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
    target_link_libraries(${name} PRIVATE ${arg_LIBRARIES})
    if(NOT SXE_SANITIZE)
      target_link_options(${name} PRIVATE -s)
    endif()
    set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".so")
  endif()
  target_link_libraries(${name} PRIVATE sxe_platform_plugin)
endfunction()
