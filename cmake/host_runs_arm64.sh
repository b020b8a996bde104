#!/bin/sh
# Says whether this machine runs 64-bit ARM (aarch64) Linux programs, natively or through an
# emulator registered with the kernel (qemu-user and binfmt_misc), which the posix-arm64
# flavour's tests need: prints "yes", or "no: REASON" and exits 1.
# SXE_ASSUME_NO_ARM64=1 forces "no", to try the path such a host takes.
if [ "${SXE_ASSUME_NO_ARM64:-0}" = 1 ]; then
  echo "no: SXE_ASSUME_NO_ARM64=1 says to act as a host that runs no aarch64 programs"
  exit 1
fi
probe=$(mktemp "${TMPDIR:-/tmp}/sxe-arm64-probe.XXXXXX") || { echo "no: cannot make a probe"; exit 1; }
# The smallest static aarch64 ELF program: exit(42) through svc.
printf '\177\105\114\106\002\001\001\000\000\000\000\000\000\000\000\000' >"$probe"
printf '\002\000\267\000\001\000\000\000\170\000\100\000\000\000\000\000' >>"$probe"
printf '\100\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000' >>"$probe"
printf '\000\000\000\000\100\000\070\000\001\000\000\000\000\000\000\000' >>"$probe"
printf '\001\000\000\000\005\000\000\000\000\000\000\000\000\000\000\000' >>"$probe"
printf '\000\000\100\000\000\000\000\000\000\000\100\000\000\000\000\000' >>"$probe"
printf '\204\000\000\000\000\000\000\000\204\000\000\000\000\000\000\000' >>"$probe"
printf '\000\020\000\000\000\000\000\000\100\005\200\322\250\013\200\322' >>"$probe"
printf '\001\000\000\324' >>"$probe"
chmod +x "$probe"
"$probe" 2>/dev/null
status=$?
rm -f "$probe"
if [ "$status" = 42 ]; then
  echo yes
  exit 0
fi
echo "no: this host runs no aarch64 programs (no qemu-user emulation registered with binfmt_misc)"
exit 1
