#!/usr/bin/env bash
# Sets up a Debian machine for sxe, builds it, and then runs the demo or every test.
#
#   ./setup.sh demo   install what is missing, build, pack the example and run it natively
#                     and under wine (win64; win32 too where the host runs 32-bit code)
#   ./setup.sh test   install what is missing, build, run every test (also in a build with
#                     AddressSanitizer and UndefinedBehaviorSanitizer, and short fuzz runs, and
#                     the threaded work in a build with ThreadSanitizer)
#   ./setup.sh bench  install what is missing and the peers, build, run the benchmark
#
# Both are safe to repeat: nothing is installed or rebuilt that is already there.
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$PWD
BUILD=${SXE_BUILD_DIR:-$ROOT/build}

# Whether this host runs 32-bit code, and so wine's 32-bit loader: the one answer that the
# build, the tests, the demo and the benchmark go by.
HOST_32BIT=$(sh "$ROOT/cmake/host_runs_32bit.sh") && RUNS_32BIT=1 || RUNS_32BIT=0

PACKAGES=(cmake make g++ pkg-config zlib1g-dev libgtest-dev googletest
          g++-mingw-w64-i686 mingw-w64-i686-dev g++-mingw-w64-x86-64 mingw-w64-x86-64-dev
          libz-mingw-w64-dev wine wine64 xvfb xauth
          mscompress libmspack-dev 7zip python3-pefile icoutils python3-pytest clang-format
          osslsigncode openssl
          clang-14 libclang-rt-14-dev time
          g++-aarch64-linux-gnu libc6-dev:arm64 zlib1g-dev:arm64 libstdc++6:arm64 qemu-user-static
          dpkg-dev lintian ninja-build
          lzma-dev libzstd-dev libzstd-dev:arm64)
# wine32 cannot start on a host without 32-bit code; there it is not installed at all
[ "$RUNS_32BIT" = 1 ] && PACKAGES+=(wine32:i386)
BENCH_PACKAGES=(makeself p7zip-full nsis python3-matplotlib)

install_missing() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "setup: installing ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  if [ "$RUNS_32BIT" = 1 ]; then
    dpkg --print-foreign-architectures | grep -qx i386 || $sudo dpkg --add-architecture i386
  fi
  # the posix-arm64 flavour's libraries: zlib and the C run-times for aarch64
  dpkg --print-foreign-architectures | grep -qx arm64 || $sudo dpkg --add-architecture arm64
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
}

# Runs a configure or build step with its output in the build directory's log (LOG), and
# shows the log's tail when the step fails.
logged() {
  local log=$1
  shift
  if ! "$@" >>"$log" 2>&1; then
    echo "setup: failed: $*" >&2
    echo "setup: the last lines of $log:" >&2
    tail -n 60 "$log" >&2
    return 1
  fi
}

# Registers qemu-user for aarch64 programs with the kernel (binfmt_misc), so that the
# posix-arm64 flavour's programs start as native ones do: the tests run it under emulation.
# Where the host does not allow that, the flavour is built and its images read, not run.
register_arm64_emulation() {
  local misc=/proc/sys/fs/binfmt_misc conf=/usr/lib/binfmt.d/qemu-aarch64.conf
  [ "$(uname -m)" = aarch64 ] && return 0
  [ -e "$misc/register" ] || mount -t binfmt_misc binfmt_misc "$misc" 2>/dev/null || return 0
  if [ -e "$misc/qemu-aarch64" ]; then
    echo 1 >"$misc/qemu-aarch64" 2>/dev/null || true
  elif [ -f "$conf" ]; then
    cat "$conf" >"$misc/register" 2>/dev/null || true
  fi
}

build() {
  local log=$BUILD/setup-build.log
  mkdir -p "$BUILD" && : >"$log"
  logged "$log" cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release
  logged "$log" cmake --build "$BUILD" -j"$(nproc)"
}

# A build with clang in dir, with the options given, of targets (blank-separated; empty:
# everything); posix only.
clang_build() {
  local dir=$1 targets=$2
  shift 2
  local log=$dir/setup-build.log
  mkdir -p "$dir" && : >"$log"
  CC=clang-14 CXX=clang++-14 logged "$log" cmake -S "$ROOT" -B "$dir" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DSXE_WINDOWS_FLAVOURS=" -DSXE_POSIX_ARM64=OFF "$@"
  # shellcheck disable=SC2086 # one word a target
  logged "$log" cmake --build "$dir" -j"$(nproc)" ${targets:+--target $targets}
}

# The posix flavour, sxe-pack and their tests again with the sanitizers, plus the fuzz targets.
ASAN_BUILD=${SXE_ASAN_BUILD_DIR:-$ROOT/build-asan}
build_sanitized() {
  clang_build "$ASAN_BUILD" "" -DSXE_SANITIZE=ON -DSXE_FUZZ=ON
}

# The unit tests, the posix launcher and its plug-in again with ThreadSanitizer, for the work
# that runs on several threads; the end-to-end tests run the launcher from there.
TSAN_BUILD=${SXE_TSAN_BUILD_DIR:-$ROOT/build-tsan}
build_threads() {
  clang_build "$TSAN_BUILD" "sxe_unit_tests sxe-launcher inflate lzma" -DSXE_SANITIZE_THREADS=ON
}

export SXE_BUILD=$BUILD
WINE=$ROOT/tests/wine_prefix.sh

demo() {
  # The packages run in a directory of their own: a package extracts next to itself and
  # removes what it extracted afterwards.
  local src=$BUILD/demo/src out=$BUILD/demo/out pack=$BUILD/stage/bin/sxe-pack flavour
  rm -rf "$BUILD/demo" && mkdir -p "$src" "$out"
  cp "$BUILD/examples/hello" "$src/"
  cp -r "$ROOT/examples/hello/data" "$src/data"
  echo "== posix: sxe-pack create --target posix -C src -o out/hello-pkg hello data"
  "$pack" create --target posix -C "$src" -o "$out/hello-pkg" hello data
  "$pack" list "$out/hello-pkg"
  set +e
  "$out/hello-pkg" one "two words"; echo "== exit code: $?"
  set -e
  if [ -d "$BUILD/stage/lib/sxe/posix-arm64" ]; then
    mkdir -p "$src/arm64"
    cp "$BUILD/posix-arm64/examples/hello" "$src/arm64/"
    cp -r "$ROOT/examples/hello/data" "$src/arm64/data"
    echo "== posix-arm64: sxe-pack create --target posix-arm64 -C src/arm64" \
         "-o out/hello-arm64 hello data"
    "$pack" create --target posix-arm64 -C "$src/arm64" -o "$out/hello-arm64" hello data
    "$pack" list "$out/hello-arm64"
    if answer=$(sh "$ROOT/cmake/host_runs_arm64.sh"); then
      set +e
      "$out/hello-arm64" one "two words"; echo "== exit code: $?"
      set -e
    else
      echo "== posix-arm64: not run, ${answer#no: }"
    fi
  fi
  for flavour in win64 win32; do
    if [ "$flavour" = win32 ] && [ "$RUNS_32BIT" = 0 ]; then
      echo "== win32: not run, ${HOST_32BIT#no: }"
      continue
    fi
    mkdir -p "$src/$flavour"
    cp "$BUILD/$flavour/examples/hello.exe" "$src/$flavour/"
    cp -r "$ROOT/examples/hello/data" "$src/$flavour/data"
    echo "== $flavour: sxe-pack create --target $flavour -C src/$flavour" \
         "-o out/hello-$flavour.exe hello.exe data (run under wine)"
    "$pack" create --target "$flavour" -C "$src/$flavour" -o "$out/hello-$flavour.exe" \
      hello.exe data
    "$pack" list "$out/hello-$flavour.exe"
    bash "$WINE" start "$flavour"
    set +e
    bash "$WINE" run "$flavour" "$out/hello-$flavour.exe" one "two words" three
    echo "== exit code: $?"
    set -e
    bash "$WINE" stop "$flavour"
  done
  echo "== left in out/: $(ls "$out" | tr '\n' ' ')"
}

run_tests() {
  clang-format --dry-run -Werror $(git -C "$ROOT" ls-files '*.cpp' '*.h' '*.c' 2>/dev/null ||
                                    find launcher package codecs inflate platform pack tests \
                                      -name '*.cpp' -o -name '*.h' -o -name '*.c')
  trap 'for f in win32 win64; do bash "$WINE" stop $f >/dev/null 2>&1; done; true' EXIT
  rm -rf "$BUILD/fault-matrix" "$ASAN_BUILD/fault-matrix" "$BUILD/integrity" "$ASAN_BUILD/integrity"
  export SXE_TSAN_LAUNCHER=$TSAN_BUILD/sxe-launcher
  ctest --test-dir "$BUILD" --output-on-failure --timeout 3000
  cat "$BUILD"/fault-matrix/*.txt 2>/dev/null || true
  echo "== the threaded work with ThreadSanitizer"
  TSAN_OPTIONS=halt_on_error=1 "$TSAN_BUILD/tests/sxe_unit_tests" --gtest_filter='Threads.*' \
    --gtest_brief=1
  echo "== with AddressSanitizer and UndefinedBehaviorSanitizer, and short fuzz runs"
  ASAN_OPTIONS=detect_leaks=1 ctest --test-dir "$ASAN_BUILD" --output-on-failure --timeout 3000
  # what each fuzz target managed in its short run
  grep -h -E "^[0-9]+/[0-9]+ Testing: fuzz_|^Done [0-9]+ runs" \
    "$ASAN_BUILD/Testing/Temporary/LastTest.log" | paste - - | sed 's/^[0-9/]* Testing: //'
  cat "$BUILD"/integrity/*.txt 2>/dev/null || true
  cat "$ASAN_BUILD"/fault-matrix/*.txt 2>/dev/null | sed "s/^/with the sanitizers: /" || true
  cat "$BUILD/flavours.txt"
}

case "${1:-}" in
demo) install_missing "${PACKAGES[@]}"; register_arm64_emulation; build; demo ;;
test) install_missing "${PACKAGES[@]}"; register_arm64_emulation; build; build_sanitized
      build_threads; run_tests ;;
bench) install_missing "${PACKAGES[@]}" "${BENCH_PACKAGES[@]}"; register_arm64_emulation; build
       /usr/bin/python3 "$ROOT/bench/bench.py" --build "$BUILD" ;;
*) echo "usage: $0 demo|test|bench" >&2; exit 2 ;;
esac
