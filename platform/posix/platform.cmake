# What the posix flavour builds from this folder, one target for each part that takes files
# from here; the portable parts link these and never name a file here.
sxe_platform_part(launcher paths.cpp output_file.cpp memory.cpp
                  files.cpp module_name.cpp code_page.cpp private_folder.cpp signals.cpp
                  diagnosis.cpp error_box.cpp sleep.cpp folder_lock.cpp own_image.cpp library.cpp
                  child_process.cpp threads.cpp)
# loading the plug-in, and the workers' threads
find_package(Threads REQUIRED)
target_link_libraries(sxe_platform_launcher INTERFACE ${CMAKE_DL_LIBS} Threads::Threads)
sxe_platform_part(launcher_main main.cpp)
sxe_platform_part(plugin output_file.cpp memory.cpp paths.cpp diagnosis.cpp)
sxe_platform_part(pack module_name.cpp terminal.cpp)
sxe_platform_part(pack_main memory.cpp)
