#!/bin/sh
# Says whether this machine runs 32-bit (i386) programs, which wine needs for the win32 flavour:
# prints "yes", or "no: REASON" and exits 1. Some x86-64 hosts run 64-bit user code only.
# SXE_ASSUME_NO_32BIT=1 forces "no", to try the path such a host takes.
if [ "${SXE_ASSUME_NO_32BIT:-0}" = 1 ]; then
  echo "no: SXE_ASSUME_NO_32BIT=1 says to act as a host without 32-bit code"
  exit 1
fi
probe=$(mktemp "${TMPDIR:-/tmp}/sxe-i386-probe.XXXXXX") || { echo "no: cannot make a probe"; exit 1; }
# The smallest static i386 ELF program: exit(42) through int 0x80.
printf '\177ELF\001\001\001\000\000\000\000\000\000\000\000\000' >"$probe"
printf '\002\000\003\000\001\000\000\000\124\200\004\010\064\000\000\000' >>"$probe"
printf '\000\000\000\000\000\000\000\000\064\000\040\000\001\000\000\000\000\000\000\000' >>"$probe"
printf '\001\000\000\000\000\000\000\000\000\200\004\010\000\200\004\010' >>"$probe"
printf '\140\000\000\000\140\000\000\000\005\000\000\000\000\020\000\000' >>"$probe"
printf '\270\001\000\000\000\273\052\000\000\000\315\200' >>"$probe"
chmod +x "$probe"
"$probe" 2>/dev/null
status=$?
rm -f "$probe"
if [ "$status" = 42 ]; then
  echo yes
  exit 0
fi
echo "no: this host does not run 32-bit (i386) programs (IA-32 emulation off)"
exit 1
