# What the Windows flavours (win32, win64) build from this folder, one target for each part that
# takes files from here; the portable parts link these and never name a file here.
sxe_platform_part(launcher output_file.cpp memory.cpp files.cpp module_name.cpp own_image.cpp
                  lz32.cpp system_library.cpp code_page.cpp private_folder.cpp signals.cpp
                  diagnosis.cpp error_box.cpp sleep.cpp folder_lock.cpp library.cpp
                  child_process.cpp threads.cpp console.cpp last_error.cpp)
sxe_platform_part(launcher_main winmain.cpp)
# Each program's application manifest, made for the flavour's architecture (Windows may refuse
# an image whose manifest names another); the launcher's travels into every package.
function(sxe_application_manifest part name)
  if(SXE_FLAVOUR STREQUAL "win64")
    set(SXE_MANIFEST_ARCHITECTURE amd64)
  else()
    set(SXE_MANIFEST_ARCHITECTURE x86)
  endif()
  set(SXE_MANIFEST_NAME ${name})
  set(SXE_MANIFEST_FILE ${CMAKE_BINARY_DIR}/manifest/${part}.manifest)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/application.manifest.in ${SXE_MANIFEST_FILE}
                 @ONLY)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/application.rc.in
                 ${CMAKE_BINARY_DIR}/manifest/${part}.rc @ONLY)
  target_sources(sxe_platform_${part} INTERFACE ${CMAKE_BINARY_DIR}/manifest/${part}.rc)
endfunction()
sxe_application_manifest(launcher_main sxe.launcher)
# the release launcher's own entry routine, without the C run-time
sxe_platform_part(launcher_startup startup.cpp)
sxe_platform_part(plugin output_file.cpp memory.cpp plugin_entry.cpp last_error.cpp
                  freestanding_runtime.cpp)
sxe_platform_part(pack module_name.cpp terminal.cpp)
# sxe-pack's own program: its manifest (the static library of its code would drop it)
sxe_platform_part(pack_main memory.cpp)
sxe_application_manifest(pack_main sxe.pack)
