#!/usr/bin/python3
"""sxe side by side with what users would pick instead, on this machine, in one run.

Makes two payloads from files on the machine (SMALL: a trivial program and seven 4 KiB files;
LARGE: the program and seven files of about 64 MiB in all, mixed real content), packs them
with sxe and with the peers, and times each case as a whole process: extract, run the program,
clean up. Runs are interleaved; the table gives medians (min-max) and peak memory, and ratios
against the limit (inflating the same streams in one process) and against tar.

Then packs, lists, verifies and extracts two large inputs with sxe-pack (HUGE: one file of
1 GiB, and three of 1.6 GiB, both tiled from LARGE's content) and gives the time and peak
memory of each command.

Writes BUILD/bench/results.md and BUILD/bench/results.png.
Usage: bench.py [--build BUILD] [--runs N] [--quick] [--no-huge | --huge-only [--sxe-pack PATH]]
"""

import argparse
import gzip
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
WINDOWS = ("win32", "win64")

SOURCES = [  # (name, globs): each LARGE file is filled from one kind of content
    ("libraries.bin", ["/usr/lib/x86_64-linux-gnu/*.so*"]),
    ("programs.bin", ["/usr/bin/*"]),
    ("headers.txt", ["/usr/include/**/*.h"]),
    ("python.txt", ["/usr/lib/python3*/**/*.py"]),
    ("compressed.gz", ["/usr/share/doc/**/*.gz", "/usr/share/man/**/*.gz"]),
    ("licenses.txt", ["/usr/share/common-licenses/*", "/usr/share/doc/**/copyright"]),
    ("locale.bin", ["/usr/share/locale/**/*.mo", "/usr/lib/x86_64-linux-gnu/**/*.a"]),
]


def collect(globs, size):
    out = bytearray()
    for pattern in globs:
        for path in sorted(pathlib.Path("/").glob(pattern.lstrip("/"))):
            if len(out) >= size:
                return bytes(out[:size])
            try:
                if path.is_file() and not path.is_symlink():
                    out += path.read_bytes()[: size - len(out)]
            except OSError:
                pass
    return bytes(out)


def ARM64_NOOP(build):
    return build / "posix-arm64" / "bench" / "noop"


def make_payloads(work, build):
    payloads = {}
    for name, per_file in (("SMALL", 4096), ("LARGE", (64 << 20) // 7)):
        d = work / name / "src"
        (d / "data").mkdir(parents=True, exist_ok=True)
        shutil.copy(build / "bench" / "noop", d / "noop")
        for flavour in WINDOWS:
            shutil.copy(build / flavour / "bench" / "noop.exe", d / f"noop-{flavour}.exe")
        if ARM64_NOOP(build).exists():
            shutil.copy(ARM64_NOOP(build), d / "noop-arm64")
        for file_name, globs in SOURCES:
            (d / "data" / file_name).write_bytes(collect(globs, per_file))
        payloads[name] = d
    return payloads


def payload_files(src, program):
    return [program] + sorted(str(p.relative_to(src)) for p in (src / "data").iterdir())


# The launcher's workers: one for each core the process may use, up to 16, and no more than the
# package's entries (eight here). "one core" cases run under taskset on core 0.
CORES = len(os.sched_getaffinity(0))
ONE_CORE = ["taskset", "-c", "0"]


def sxe_workers(one_core=False):
    return 1 if one_core else min(CORES, 16, 8)


class Case:
    def __init__(self, label, command, cwd, env=None, group="posix", mapped=0, package=None,
                 workers=1):
        self.label, self.command, self.cwd, self.env = label, command, cwd, env
        self.group, self.mapped, self.workers = group, mapped, workers
        # the bytes the user downloads: the package's files
        self.size = sum(pathlib.Path(p).stat().st_size for p in (package or []))
        self.times, self.memory = [], []

    def run_once(self):
        env = dict(os.environ, **(self.env or {}))
        start = time.perf_counter()
        done = subprocess.run(self.command, cwd=self.cwd, env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.times.append(time.perf_counter() - start)
        if done.returncode != 0:
            self.fail(done.returncode, done.stderr.decode(errors="replace"))

    def measure_memory(self):
        """Peak resident size, from a run of its own."""
        code, err, _, peak = sxe.peak_run(self.command, cwd=self.cwd,
                                          env=dict(os.environ, **(self.env or {})))
        if code != 0:
            self.fail(code, err)
        self.memory.append(peak * (1 << 20))

    def fail(self, code, err):
        raise SystemExit(f"bench: {self.label} failed with exit code {code}: {self.command}: "
                         f"{err[-2000:]}")

    def median(self):
        return statistics.median(self.times)


def run_cases(cases, runs):
    for case in cases:   # one warm-up each, which also measures memory
        case.measure_memory()
    for _ in range(runs):
        for case in cases:
            case.run_once()


def timed(command, cwd=None):
    start = time.perf_counter()
    subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--runs", type=int, default=0)
    parser.add_argument("--quick", action="store_true", help="fewer runs")
    parser.add_argument("--no-huge", action="store_true", help="leave out the HUGE inputs")
    parser.add_argument("--huge-only", action="store_true", help="only the HUGE inputs")
    parser.add_argument("--sxe-pack", help="the sxe-pack to time on the HUGE inputs")
    args = parser.parse_args()
    build = pathlib.Path(args.build).resolve()
    # the tests' helpers: packages, wine runs and peak memory, as the tests take them
    os.environ["SXE_BUILD"] = str(build)
    sys.path.insert(0, str(ROOT / "tests" / "e2e"))
    global sxe
    import sxe
    sxe_pack = build / "stage" / "bin" / "sxe-pack"
    work = build / "bench" / "work"
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    payloads = make_payloads(work, build)
    huge_rows = [] if args.no_huge else huge(build, pathlib.Path(args.sxe_pack or sxe_pack),
                                             payloads["LARGE"], work / "HUGE")
    if args.huge_only:
        text = huge_report(huge_rows)
        (build / "bench" / "results-huge.md").write_text(text)
        print(text)
        return
    # the Windows flavours run under wine as the tests run them; win32 (and the NSIS stub,
    # which is 32-bit) only where the host runs 32-bit code
    host = subprocess.run(["sh", str(ROOT / "cmake" / "host_runs_32bit.sh")],
                          capture_output=True, text=True)
    running = [f for f in WINDOWS if f != "win32" or host.returncode == 0]
    skipped = [] if host.returncode == 0 else [
        f"win32 and NSIS not timed: {host.stdout.strip().removeprefix('no: ')}"]
    wine = {f: ([sxe.WINE[f]["WINELOADER"]], sxe.wine_env(f)) for f in running}
    # posix-arm64 runs under qemu-user where the host has it registered: a row that says it runs,
    # not how fast an ARM processor runs it
    arm64 = subprocess.run(["sh", str(ROOT / "cmake" / "host_runs_arm64.sh")],
                           capture_output=True, text=True)
    if not ARM64_NOOP(build).exists():
        skipped.append("posix-arm64 not timed: not built")
    elif arm64.returncode != 0:
        skipped.append(f"posix-arm64 not timed: {arm64.stdout.strip().removeprefix('no: ')}")
    os.environ.pop("TMPDIR", None)

    cases = {"SMALL": [], "LARGE": []}
    packing = []
    for name, src in payloads.items():
        base = src.parent
        files = payload_files(src, "noop")
        raw = sum((src / f).stat().st_size for f in files)
        run_dir = base / "run"
        run_dir.mkdir()
        # sxe, both codecs, both targets
        for codec in ("inflate", "lz"):
            out = run_dir / f"sxe-{codec}"
            t = timed([str(sxe_pack), "create", "--target", "posix", "--codec", codec, "-C",
                       str(src), "-o", str(out), "noop", "data"])
            packing.append((name, f"sxe-pack posix --codec {codec}", t, out.stat().st_size, raw))
        for flavour in WINDOWS:
            out = run_dir / f"sxe-{flavour}.exe"
            t = timed([str(sxe_pack), "create", "--target", flavour, "-C", str(src), "-o",
                       str(out), f"noop-{flavour}.exe", "data"])
            packing.append((name, f"sxe-pack {flavour} --codec inflate", t, out.stat().st_size,
                            raw))
        # peers' packing
        if shutil.which("mscompress"):
            mdir = base / "ms"
            shutil.copytree(src, mdir)
            t = timed(["sh", "-c", "mscompress noop data/*"], cwd=mdir)
            size = sum(p.stat().st_size for p in mdir.rglob("*_"))
            packing.append((name, "mscompress (SZDD)", t, size, raw))
            shutil.rmtree(mdir)
        start = time.perf_counter()
        gz = sum(len(gzip.compress((src / f).read_bytes(), 9)) for f in files)
        packing.append((name, "gzip -9 (in process)", time.perf_counter() - start, gz, raw))
        subprocess.run(["tar", "czf", str(run_dir / "payload.tgz"), "-C", str(src), "noop",
                        "data"], check=True)
        makeself = run_dir / "makeself.run"
        subprocess.run(["makeself", "--nox11", "--quiet", "--gzip", str(src), str(makeself),
                        "bench", "./noop"], check=True, capture_output=True)
        sfx = shutil.which("7z") and pathlib.Path("/usr/lib/p7zip/7zCon.sfx")
        if sfx and sfx.exists():
            subprocess.run(["7z", "a", "-bd", "-sfx/usr/lib/p7zip/7zCon.sfx",
                            str(run_dir / "payload-7z.sfx"), "noop", "data"], cwd=src,
                           check=True, capture_output=True)
            (run_dir / "payload-7z.sfx").chmod(0o755)
        nsis = run_dir / "nsis.exe"
        if shutil.which("makensis"):
            script = base / "package.nsi"
            lines = ['SilentInstall silent', 'RequestExecutionLevel user', 'SetCompressor zlib',
                     f'OutFile "{nsis}"', 'Section', '  SetOutPath "$EXEDIR"',
                     f'  File "{src / "noop-win32.exe"}"', '  SetOutPath "$EXEDIR\\data"']
            lines += [f'  File "{p}"' for p in sorted((src / "data").iterdir())]
            lines += ['  ExecWait \'"$EXEDIR\\noop-win32.exe"\' $0',
                      '  Delete "$EXEDIR\\noop-win32.exe"']
            lines += [f'  Delete "$EXEDIR\\data\\{p.name}"' for p in sorted((src / "data").iterdir())]
            lines += ['  RMDir "$EXEDIR\\data"', '  SetErrorLevel $0', 'SectionEnd']
            script.write_text("\n".join(lines) + "\n")
            subprocess.run(["makensis", "-V1", str(script)], check=True, capture_output=True)

        pkg = run_dir / "sxe-inflate"
        c = cases[name]
        c.append(Case("limit (inflate in one process)", [str(build / "bench" / "limit"), str(pkg)],
                      run_dir, package=[pkg]))
        for one_core in (False, True):
            c.append(Case("sxe posix --codec inflate" + (", one core" if one_core else ""),
                          (ONE_CORE if one_core else []) + [str(pkg)], run_dir,
                          mapped=pkg.stat().st_size, package=[pkg],
                          workers=sxe_workers(one_core)))
        c.append(Case("sxe posix --codec lz", [str(run_dir / "sxe-lz")], run_dir,
                      mapped=(run_dir / "sxe-lz").stat().st_size, package=[run_dir / "sxe-lz"],
                      workers=sxe_workers()))
        if (src / "noop-arm64").exists() and arm64.returncode == 0:
            out = run_dir / "sxe-arm64"
            subprocess.run([str(sxe_pack), "create", "--target", "posix-arm64", "-C", str(src),
                            "-o", str(out), "noop-arm64", "data"], check=True)
            # qemu's own memory is counted too: no figure beyond the package
            c.append(Case("sxe posix-arm64 --codec inflate (qemu: emulated)", [str(out)],
                          run_dir, package=[out], workers=sxe_workers()))
        c.append(Case("tar xzf + run + rm", ["sh", "-c", "mkdir d && tar xzf payload.tgz -C d "
                                             "&& d/noop && rm -rf d"], run_dir,
                      package=[run_dir / "payload.tgz"]))
        c.append(Case("makeself (gzip)", [str(makeself)], run_dir, env={"TMPDIR": str(run_dir)},
                      package=[makeself]))
        if (run_dir / "payload-7z.sfx").exists():
            c.append(Case("7-Zip console SFX", ["sh", "-c", "./payload-7z.sfx -y -od >/dev/null "
                                                "&& d/noop && rm -rf d"], run_dir,
                          package=[run_dir / "payload-7z.sfx"]))
        for flavour, (loader, env) in wine.items():
            c.append(Case(f"wine: trivial {flavour} exe", loader + [str(src / f"noop-{flavour}.exe")],
                          run_dir, env=env, group="wine"))
            exe = run_dir / f"sxe-{flavour}.exe"
            for one_core in (False, True) if flavour == "win64" else (False,):
                c.append(Case(f"wine: sxe {flavour}" + (", one core" if one_core else ""),
                              (ONE_CORE if one_core else []) + loader + [str(exe)], run_dir,
                              env=env, group="wine", package=[exe],
                              workers=sxe_workers(one_core)))
            if flavour == "win32" and nsis.exists():
                c.append(Case("wine: NSIS silent package", loader + [str(nsis)], run_dir,
                              env=env, group="wine", package=[nsis]))

    for flavour in wine:
        subprocess.run(["bash", str(ROOT / "tests" / "wine_prefix.sh"), "start", flavour],
                       check=True)
    try:
        for name in ("SMALL", "LARGE"):
            print(f"bench: timing {name}", file=sys.stderr)
            runs = args.runs or ((5 if args.quick else 15) if name == "LARGE" else
                                 (10 if args.quick else 40))
            run_cases(cases[name], runs)
    finally:
        for flavour in wine:
            subprocess.run(["bash", str(ROOT / "tests" / "wine_prefix.sh"), "stop", flavour])
    report(build, cases, packing, skipped, huge_rows)


def tile(sources, path, size):
    """Writes size bytes to path, repeating the sources' content."""
    with open(path, "wb") as out:
        written = 0
        while written < size:
            for source in sources:
                data = source.read_bytes()[: size - written]
                out.write(data)
                written += len(data)
                if written >= size:
                    break


def measured(command):
    """Runs command; its time in seconds and its peak resident memory in MiB."""
    code, err, seconds, peak = sxe.peak_run(command)
    if code != 0:
        raise SystemExit(f"bench: {' '.join(map(str, command))} failed: {err}")
    return seconds, peak


def huge(build, sxe_pack, large, work):
    """Times sxe-pack's commands on one file of 1 GiB and on three of 1.6 GiB."""
    stage = build / "stage" / "lib" / "sxe"
    content = sorted((large / "data").iterdir())
    rows = []
    for name, sizes in (("1 GiB", [1 << 30]), ("3 x 1.6 GiB", [int(1.6 * (1 << 30))] * 3)):
        src = work / name.replace(" ", "")
        src.mkdir(parents=True)
        shutil.copy(large / "noop", src / "noop")
        shutil.copy(large / "noop-win64.exe", src / "noop.exe")
        for k, size in enumerate(sizes):
            print(f"bench: writing {name} input {k + 1}", file=sys.stderr)
            tile(content[k:] + content[:k], src / f"part{k}.bin", size)
        parts = [f"part{k}.bin" for k in range(len(sizes))]
        raw = sum(sizes)
        targets = [("posix", "inflate"), ("posix", "lz"), ("win64", "inflate")] \
            if len(sizes) == 1 else [("posix", "inflate")]  # a Windows image stays below 4 GiB
        for target, codec in targets:
            windows = target != "posix"
            out = work / f"{src.name}-{target}-{codec}{'.exe' if windows else ''}"
            stub = stage / target / ("sxe-launcher.exe" if windows else "sxe-launcher")
            plugin = stage / target / ("inflate.dll" if windows else "inflate.so")
            print(f"bench: packing {name} for {target} with {codec}", file=sys.stderr)
            seconds, peak = measured([str(sxe_pack), "create", "--target", target, "--codec",
                                      codec, "--stub", str(stub), "--plugin", str(plugin), "-C",
                                      str(src), "-o", str(out),
                                      "noop.exe" if windows else "noop", *parts])
            rows.append((name, f"create --target {target} --codec {codec}", seconds, peak,
                         f"{out.stat().st_size / raw:.1%} of the input"))
            if (target, codec) != ("posix", "inflate"):
                out.unlink()
                continue
            for command in ("list", "verify"):
                seconds, peak = measured([str(sxe_pack), command, str(out)])
                rows.append((name, command, seconds, peak, ""))
            dest = work / "extracted"
            seconds, peak = measured([str(sxe_pack), "extract", str(out), str(dest)])
            rows.append((name, "extract", seconds, peak, ""))
            shutil.rmtree(dest)
            out.unlink()
        shutil.rmtree(src)
    return rows


def huge_report(rows):
    lines = ["### HUGE: sxe-pack on large inputs", "",
             "| input | command | seconds | peak memory MiB | |", "|---|---|---|---|---|"]
    for name, command, seconds, peak, note in rows:
        lines.append(f"| {name} | {command} | {seconds:.1f} | {peak:.1f} | {note} |")
    return "\n".join(lines) + "\n"


def ms(seconds):
    return f"{seconds * 1000:.1f}"


def report(build, cases, packing, skipped, huge_rows):
    lines = [f"Measured on {os.uname().nodename}: {os.cpu_count()} cores, "
             f"{os.sysconf('SC_PAGE_SIZE') * os.sysconf('SC_PHYS_PAGES') >> 30} GiB, "
             f"{time.strftime('%Y-%m-%d')}. Times are medians of interleaved runs, whole "
             "processes (extract, run the program, clean up); memory is the peak resident "
             "size of the largest process of a case (for sxe: the launcher, its mapped "
             "package included). The win32 payload's program is a trivial GUI program, as "
             "a GUI launcher's usually is (a console one makes wine start a console host for "
             "it, about 30 ms more for every case that starts it).", ""]
    lines += [f"Not run on this host: {s}." for s in skipped] + ([""] if skipped else [])
    for name, group in cases.items():
        limit = next(c for c in group if c.label.startswith("limit")).median()
        tar = next(c for c in group if c.label.startswith("tar")).median()
        wine_base = [c for c in group if c.label == "wine: NSIS silent package"]
        lines += [f"### {name}", "",
                  "| case | workers | package bytes | median ms (min-max) | peak memory MiB | "
                  "x limit | x tar | x NSIS |", "|---|---|---|---|---|---|---|---|"]
        for c in group:
            mem = max(c.memory) / (1 << 20)
            extra = f" ({(max(c.memory) - c.mapped) / (1 << 20):.1f} beyond the package)" \
                if c.mapped else ""
            vs_nsis = f"{c.median() / wine_base[0].median():.2f}" if wine_base and \
                c.group == "wine" else ""
            size = f"{c.size:,}" if c.size else ""
            lines.append(f"| {c.label} | {c.workers} | {size} | {ms(c.median())} "
                         f"({ms(min(c.times))}-{ms(max(c.times))}) | {mem:.1f}{extra} | "
                         f"{c.median() / limit:.2f} | {c.median() / tar:.2f} | {vs_nsis} |")
        lines.append("")
    lines += ["### Packing", "", "| payload | tool | seconds | output bytes | of input |",
              "|---|---|---|---|---|"]
    for name, tool, seconds, size, raw in packing:
        lines.append(f"| {name} | {tool} | {seconds:.2f} | {size:,} | {100 * size / raw:.1f}% |")
    text = "\n".join(lines) + "\n" + ("\n" + huge_report(huge_rows) if huge_rows else "")
    out = build / "bench"
    (out / "results.md").write_text(text)
    print(text)
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
        fig, axes = plt.subplots(1, 2, figsize=(13, 5))
        for ax, (name, group) in zip(axes, cases.items()):
            labels = [c.label for c in group]
            ax.barh(labels, [c.median() * 1000 for c in group],
                    xerr=[[1000 * (c.median() - min(c.times)) for c in group],
                          [1000 * (max(c.times) - c.median()) for c in group]],
                    color=["#3a7" if "sxe" in l else "#999" for l in labels])
            ax.invert_yaxis()
            ax.set_title(f"{name}: extract + run + clean up")
            ax.set_xlabel("milliseconds (median, min-max)")
        fig.tight_layout()
        fig.savefig(out / "results.png", dpi=90)
        print(f"plot: {out / 'results.png'}")
    except ImportError:
        print("bench: no matplotlib, no plot", file=sys.stderr)


if __name__ == "__main__":
    main()
