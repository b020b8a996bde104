# What the Windows flavours (win32, win64) build from this folder, one target for each part that
# takes files from here; the portable parts link these and never name a file here.
sxe_platform_part(launcher package_item.cpp lz_expand.cpp output_file.cpp memory.cpp files.cpp
                  process.cpp module_name.cpp resources.cpp lz32.cpp system_library.cpp)
sxe_platform_part(launcher_main winmain.cpp launcher.rc)
# the release launcher's own entry routine, without the C run-time
sxe_platform_part(launcher_startup startup.cpp)
sxe_platform_part(plugin output_file.cpp memory.cpp plugin_entry.cpp)
sxe_platform_part(pack module_name.cpp terminal.cpp)
