# What the posix flavour builds from this folder, by part; the portable parts take these lists
# and never name a file here.
set(SXE_PLATFORM_LAUNCHER_SOURCES
    platform/posix/package_item.cpp platform/posix/lz_expand.cpp platform/posix/paths.cpp
    platform/posix/output_file.cpp platform/posix/memory.cpp platform/posix/files.cpp
    platform/posix/process.cpp platform/posix/module_name.cpp)
set(SXE_PLATFORM_LAUNCHER_MAIN platform/posix/main.cpp)
set(SXE_PLATFORM_PLUGIN_SOURCES platform/posix/output_file.cpp platform/posix/memory.cpp
    platform/posix/paths.cpp)
set(SXE_PLATFORM_PACK_SOURCES platform/posix/module_name.cpp platform/posix/terminal.cpp)
