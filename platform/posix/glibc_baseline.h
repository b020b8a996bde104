// Binds the launcher's and the plug-in's calls into the C library to the library's oldest
// versions of them (x86-64: GLIBC_2.2.5; 64-bit ARM: GLIBC_2.17, its first), whatever glibc
// builds them, so that a posix package runs on every system from glibc 2.17 on. The build
// force-includes this header into every source of both (cmake/glibc_baseline.cmake). glibc 2.34
// moved the dl* and pthread_* calls into libc.so.6 under new versions; the old versions bound
// here are found in libc.so.6 on a newer system and in libdl.so.2 and libpthread.so.0 on an older
// one, which the launcher names for that reason. glibc_start.cpp does the rest: the start
// routine and the stat calls, whose old versions are no symbols one can bind to.
#pragma once

#if defined(__x86_64__)
#define SXE_GLIBC_BASELINE "GLIBC_2.2.5"
#elif defined(__aarch64__)
#define SXE_GLIBC_BASELINE "GLIBC_2.17"
#else
#error "no glibc baseline for this processor"
#endif

// A call of name binds to its oldest version (an object that does not call it is unchanged).
#define SXE_GLIBC_OLDEST(name) __asm__(".symver " #name "," #name "@" SXE_GLIBC_BASELINE)

SXE_GLIBC_OLDEST(dlopen);
SXE_GLIBC_OLDEST(dlsym);
SXE_GLIBC_OLDEST(dlclose);
SXE_GLIBC_OLDEST(dlerror);
SXE_GLIBC_OLDEST(dladdr);
SXE_GLIBC_OLDEST(pthread_create);
SXE_GLIBC_OLDEST(pthread_join);
SXE_GLIBC_OLDEST(pthread_detach);
SXE_GLIBC_OLDEST(pthread_kill);
SXE_GLIBC_OLDEST(pthread_sigmask);
SXE_GLIBC_OLDEST(pthread_attr_setstacksize);
SXE_GLIBC_OLDEST(pthread_once);
SXE_GLIBC_OLDEST(pthread_key_create);
SXE_GLIBC_OLDEST(pthread_getspecific);
SXE_GLIBC_OLDEST(pthread_setspecific);
SXE_GLIBC_OLDEST(__libc_start_main);
