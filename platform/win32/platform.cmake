# What the Windows flavours (win32, win64) build from this folder, by part; the portable parts
# take these lists and never name a file here.
set(SXE_PLATFORM_LAUNCHER_SOURCES
    platform/win32/package_item.cpp platform/win32/lz_expand.cpp platform/win32/output_file.cpp
    platform/win32/memory.cpp platform/win32/files.cpp platform/win32/process.cpp
    platform/win32/module_name.cpp platform/win32/resources.cpp platform/win32/lz32.cpp
    platform/win32/system_library.cpp)
set(SXE_PLATFORM_LAUNCHER_MAIN platform/win32/winmain.cpp platform/win32/launcher.rc)
# the release launcher's own entry routine, without the C run-time
set(SXE_PLATFORM_LAUNCHER_STARTUP platform/win32/startup.cpp)
set(SXE_PLATFORM_PLUGIN_SOURCES platform/win32/output_file.cpp platform/win32/memory.cpp
    platform/win32/plugin_entry.cpp)
set(SXE_PLATFORM_PACK_SOURCES platform/win32/module_name.cpp platform/win32/terminal.cpp)
