# Cross build for Linux on 64-bit ARM with Debian's aarch64-linux-gnu toolchain. The target's
# libraries (zlib, the C++ run-time) come from Debian's multi-arch packages (zlib1g-dev:arm64),
# which the compilers find in /usr/lib/aarch64-linux-gnu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
