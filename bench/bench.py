#!/usr/bin/python3
"""sxe side by side with what users would pick instead, on this machine, in one run.

Makes four payloads from files on the machine (SMALL: a trivial program and seven 4 KiB files;
LARGE: the program and seven files of about 64 MiB in all, mixed real content; TREE: the
program and a real program tree, Python 3.11's library and interpreter; SINGLE: the program
and one file of 64 MiB tiled from LARGE's content), packs them with sxe's codecs and with the
peers, and times each case as a whole process: extract, run the program, clean up. Runs are
interleaved; the tables give medians (min-max) and peak memory, each package's size against
`7zz a -mx=9` of the same files, and ratios against the limit (inflating the same streams in
one process), tar, `7zz x` and NSIS. A goals block compares the medians with sxe's goals.

Then packs, lists, verifies and extracts two large inputs with sxe-pack (HUGE: one file of
1 GiB, and three of 1.6 GiB, both tiled from LARGE's content) and gives the time and peak
memory of each command.

Writes BUILD/bench/results.md and BUILD/bench/results.png.
Usage: bench.py [--build BUILD] [--runs N] [--quick] [--only PAYLOAD[,PAYLOAD...]]
                [--no-huge | --huge-only [--sxe-pack PATH]]
"""

import argparse
import gzip
import os
import pathlib
import re
import shutil
import statistics
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
WINDOWS = ("win32", "win64")
PAYLOADS = ("SMALL", "LARGE", "TREE", "SINGLE")
# runs of each payload's cases: (--quick, full); TREE's cases write 1,400 files each run
RUNS = {"SMALL": (10, 40), "LARGE": (5, 15), "TREE": (3, 10), "SINGLE": (5, 15)}

SOURCES = [  # (name, globs): each LARGE file is filled from one kind of content
    ("libraries.bin", ["/usr/lib/x86_64-linux-gnu/*.so*"]),
    ("programs.bin", ["/usr/bin/*"]),
    ("headers.txt", ["/usr/include/**/*.h"]),
    ("python.txt", ["/usr/lib/python3*/**/*.py"]),
    ("compressed.gz", ["/usr/share/doc/**/*.gz", "/usr/share/man/**/*.gz"]),
    ("licenses.txt", ["/usr/share/common-licenses/*", "/usr/share/doc/**/copyright"]),
    ("locale.bin", ["/usr/share/locale/**/*.mo", "/usr/lib/x86_64-linux-gnu/**/*.a"]),
]
TREE_LIBRARY = pathlib.Path("/usr/lib/python3.11")
TREE_PROGRAM = pathlib.Path("/usr/bin/python3.11")
SINGLE_SIZE = 64 << 20

SEVEN_ZIP_SFX = pathlib.Path("/usr/lib/p7zip/7zCon.sfx")  # 7zz (7zip) ships no SFX module
SIZE_REFERENCE = "7zz a -mx=9"  # the packing row whose size every package is measured against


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


def make_payloads(work, build, names):
    """The payloads' source folders; LARGE's always, as HUGE and SINGLE are tiled from it."""
    payloads = {}
    for name, per_file in (("SMALL", 4096), ("LARGE", (64 << 20) // 7)):
        if name not in names and name != "LARGE":
            continue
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
    if "TREE" in names:
        payloads["TREE"] = make_tree(work / "TREE" / "src", build)
    if "SINGLE" in names:
        d = work / "SINGLE" / "src"
        (d / "data").mkdir(parents=True)
        shutil.copy(build / "bench" / "noop", d / "noop")
        tile(sorted((payloads["LARGE"] / "data").iterdir()), d / "data" / "single.bin",
             SINGLE_SIZE)
        payloads["SINGLE"] = d
    return payloads


def make_tree(d, build):
    """A copy of the library and the interpreter as installed (compiled modules included), so
    that every tool packs the same files; symbolic links are left out, which sxe-pack would
    pack as copies and the archivers as links."""
    library = d / "lib" / TREE_LIBRARY.name
    for top, dirs, names in os.walk(TREE_LIBRARY):
        dirs.sort()
        for file_name in sorted(names):
            path = pathlib.Path(top) / file_name
            if path.is_file() and not path.is_symlink():
                dest = library / path.relative_to(TREE_LIBRARY)
                dest.parent.mkdir(parents=True, exist_ok=True)
                shutil.copy2(path, dest)
    (d / "bin").mkdir()
    shutil.copy2(TREE_PROGRAM, d / "bin" / TREE_PROGRAM.name)
    shutil.copy(build / "bench" / "noop", d / "noop")
    return d


def payload_files(src, program):
    return [program] + sorted(str(p.relative_to(src)) for p in (src / "data").iterdir())


def raw_size(src, inputs):
    """The bytes of the inputs, directories taken whole."""
    total = 0
    for name in inputs:
        path = src / name
        total += sum(p.stat().st_size for p in path.rglob("*") if p.is_file()) \
            if path.is_dir() else path.stat().st_size
    return total


# The launcher's workers: one for each core the process may use, up to 16, and no more than the
# package's tasks (its entries in the items layout, its blocks in the block layout). "one core"
# cases run under taskset on core 0.
CORES = len(os.sched_getaffinity(0))
ONE_CORE = ["taskset", "-c", "0"]


def workers(tasks, one_core=False):
    return 1 if one_core or tasks <= 1 else min(CORES, 16, tasks)


class Case:
    def __init__(self, label, command, cwd, env=None, group="posix", mapped=0, package=None,
                 workers=1, layout=""):
        self.label, self.command, self.cwd, self.env = label, command, cwd, env
        self.group, self.mapped, self.workers, self.layout = group, mapped, workers, layout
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
    done = subprocess.run(command, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE)
    if done.returncode != 0:
        raise SystemExit(f"bench: {' '.join(map(str, command))} failed: "
                         f"{done.stderr.decode(errors='replace')[-2000:]}")
    return time.perf_counter() - start


class Packer:
    """Makes one payload's packages, sxe's and the peers', noting each one's packing time and
    size in the packing table."""

    def __init__(self, sxe_pack, packing, name, src, inputs):
        self.sxe_pack, self.packing, self.name = sxe_pack, packing, name
        self.src, self.inputs = src, inputs
        self.raw = raw_size(src, inputs)
        self.run_dir = src.parent / "run"
        self.run_dir.mkdir(exist_ok=True)

    def tool(self, tool, command, out, cwd=None):
        seconds = timed(command, cwd=cwd or self.src)
        self.packing.append((self.name, tool, seconds, out.stat().st_size, self.raw))
        return out

    def sxe(self, target, codec, program, file_name=None, record=True):
        """An sxe package of the payload; its path, its layout for the report and the
        launcher's tasks in it."""
        out = self.run_dir / (file_name or f"sxe-{target}-{codec}")
        command = [str(self.sxe_pack), "create", "--target", target, "--codec", codec, "-C",
                   str(self.src), "-o", str(out), program, *self.inputs[1:]]
        if record:
            self.tool(f"sxe-pack {target} --codec {codec}", command, out)
        else:
            timed(command)
        return (out, *layout_of(self.sxe_pack, out))

    def seven_zip(self, level=9):
        """`7zz a -mx=LEVEL`: the archive users make for size, the size reference."""
        out = self.run_dir / f"payload-mx{level}.7z"
        return self.tool(f"7zz a -mx={level}", ["7zz", "a", "-bd", f"-mx={level}", str(out),
                                                *self.inputs], out)

    def seven_zip_sfx(self, level=None):
        """7-Zip's console SFX, at its default level or at LEVEL; None where it is missing."""
        if not (shutil.which("7z") and SEVEN_ZIP_SFX.exists()):
            return None
        options = [f"-mx={level}"] if level else []
        out = self.run_dir / f"payload-7z{f'-mx{level}' if level else ''}.sfx"
        self.tool(" ".join(["7z a -sfx (7zCon.sfx)", *options]),
                  ["7z", "a", "-bd", *options, f"-sfx{SEVEN_ZIP_SFX}", str(out), *self.inputs],
                  out)
        out.chmod(0o755)
        return out

    def tar_gz(self):
        out = self.run_dir / "payload.tgz"
        return self.tool("tar czf", ["tar", "czf", str(out), "-C", str(self.src),
                                     *self.inputs], out)

    def makeself(self):
        """makeself of the whole source folder (what it takes), which runs ./noop."""
        out = self.run_dir / "makeself.run"
        return self.tool("makeself --gzip", ["makeself", "--nox11", "--quiet", "--gzip",
                                             str(self.src), str(out), "bench", "./noop"], out)

    def nsis(self, compressor, file_name):
        """A silent NSIS installer of the win32 program and the data that runs the program and
        deletes the files, as a launcher would; None without makensis."""
        if not shutil.which("makensis"):
            return None
        out = self.run_dir / file_name
        data = sorted((self.src / "data").iterdir())
        lines = ['SilentInstall silent', 'RequestExecutionLevel user',
                 f'SetCompressor {compressor}', f'OutFile "{out}"', 'Section',
                 '  SetOutPath "$EXEDIR"', f'  File "{self.src / "noop-win32.exe"}"',
                 '  SetOutPath "$EXEDIR\\data"']
        lines += [f'  File "{p}"' for p in data]
        # Windows removes no process's current directory: the data folder must not stay it
        lines += ['  SetOutPath "$EXEDIR"', '  ExecWait \'"$EXEDIR\\noop-win32.exe"\' $0',
                  '  Delete "$EXEDIR\\noop-win32.exe"']
        lines += [f'  Delete "$EXEDIR\\data\\{p.name}"' for p in data]
        lines += ['  RMDir "$EXEDIR\\data"', '  SetErrorLevel $0', 'SectionEnd']
        script = self.src.parent / f"{out.stem}.nsi"
        script.write_text("\n".join(lines) + "\n")
        return self.tool(f"makensis, SetCompressor {compressor}",
                         ["makensis", "-V1", str(script)], out)


def layout_of(sxe_pack, package):
    """The layout as `sxe-pack list` names it, and the number of tasks the launcher shares
    among its workers: the items layout's entries or the block layout's blocks."""
    first = subprocess.run([str(sxe_pack), "list", str(package)], capture_output=True,
                           text=True, check=True).stdout.splitlines()[0]
    entries = int(re.search(r"(\d+) entr(?:y|ies)", first).group(1))
    blocks = re.search(r"layout blocks \((\d+) blocks? of (\d+) bytes\)", first)
    if blocks:
        count, size = int(blocks.group(1)), int(blocks.group(2))
        return f"blocks: {count} x {size / (1 << 20):.1f} MiB", count
    return "items", entries


def sxe_case(label, package, run_dir, one_core=False, loader=(), env=None, group="posix"):
    """A run of an sxe package as made by Packer.sxe; posix launchers map their package, so
    their memory is also shown beyond it."""
    path, layout, tasks = package
    native = group == "posix" and not loader and "qemu" not in label
    return Case(label + (", one core" if one_core else ""),
                (ONE_CORE if one_core else []) + list(loader) + [str(path)], run_dir, env=env,
                group=group, mapped=path.stat().st_size if native else 0, package=[path],
                workers=workers(tasks, one_core), layout=layout)


def limit_case(build, package, run_dir):
    """The limit on an items-layout inflate package made by Packer.sxe."""
    return Case("limit (inflate in one process)", [str(build / "bench" / "limit"),
                                                   str(package[0])], run_dir,
                package=[package[0]], layout=package[1])


def tar_case(tgz, run_dir):
    return Case("tar xzf + run + rm", ["sh", "-c", f"mkdir d && tar xzf {tgz.name} -C d "
                                       "&& d/noop && rm -rf d"], run_dir, package=[tgz])


def extract_run_remove(label, command, package, run_dir):
    """A peer that extracts into d, then the program runs and d goes."""
    return Case(label, ["sh", "-c", f"{command} && d/noop && rm -rf d"], run_dir,
                package=[package])


class Hosts:
    """What runs the non-native flavours here: wine for each Windows flavour that runs,
    qemu-user for posix-arm64."""

    def __init__(self, build, wine, arm64):
        self.build, self.wine, self.arm64 = build, wine, arm64


def everyday_cases(packer, hosts):
    """SMALL and LARGE: every codec on every flavour, and every peer."""
    src, run_dir, name = packer.src, packer.run_dir, packer.name
    inflate = packer.sxe("posix", "inflate", "noop")
    lz = packer.sxe("posix", "lz", "noop")
    lzma = packer.sxe("posix", "lzma", "noop")
    zstd = packer.sxe("posix", "zstd", "noop")
    windows = {flavour: {codec: packer.sxe(flavour, codec, f"noop-{flavour}.exe",
                                           f"sxe-{flavour}-{codec}.exe")
                         for codec in ("inflate", "lzma")} for flavour in WINDOWS}
    # peers' packing
    if shutil.which("mscompress"):
        mdir = src.parent / "ms"
        shutil.copytree(src, mdir)
        t = timed(["sh", "-c", "mscompress noop data/*"], cwd=mdir)
        size = sum(p.stat().st_size for p in mdir.rglob("*_"))
        packer.packing.append((name, "mscompress (SZDD)", t, size, packer.raw))
        shutil.rmtree(mdir)
    start = time.perf_counter()
    gz = sum(len(gzip.compress((src / f).read_bytes(), 9)) for f in payload_files(src, "noop"))
    packer.packing.append((name, "gzip -9 (in process)", time.perf_counter() - start, gz,
                           packer.raw))
    tgz = packer.tar_gz()
    makeself = packer.makeself()
    sfx, sfx9 = packer.seven_zip_sfx(), packer.seven_zip_sfx(9)
    mx9 = packer.seven_zip()
    nsis = packer.nsis("zlib", "nsis.exe")
    nsis_lzma = packer.nsis("/SOLID lzma", "nsis-lzma.exe")

    c = [limit_case(hosts.build, inflate, run_dir)]
    for codec, package in (("inflate", inflate), ("lzma", lzma), ("zstd", zstd)):
        for one_core in (False, True):
            c.append(sxe_case(f"sxe posix --codec {codec}", package, run_dir, one_core))
    c.append(sxe_case("sxe posix --codec lz", lz, run_dir))
    if (src / "noop-arm64").exists() and hosts.arm64:
        # qemu's own memory is counted too: no figure beyond the package
        for codec in ("inflate", "lzma"):
            package = packer.sxe("posix-arm64", codec, "noop-arm64", f"sxe-arm64-{codec}",
                                 record=False)
            c.append(sxe_case(f"sxe posix-arm64 --codec {codec} (qemu: emulated)", package,
                              run_dir))
    c.append(tar_case(tgz, run_dir))
    c.append(extract_run_remove("7zz x (-mx=9) + run + rm", f"7zz x -bd -y -od {mx9.name} "
                                ">/dev/null", mx9, run_dir))
    c.append(Case("makeself (gzip)", [str(makeself)], run_dir, env={"TMPDIR": str(run_dir)},
                  package=[makeself]))
    for label, exe in (("7-Zip console SFX", sfx), ("7-Zip console SFX -mx=9", sfx9)):
        if exe:
            c.append(extract_run_remove(label, f"./{exe.name} -y -od >/dev/null", exe, run_dir))
    for flavour, (loader, env) in hosts.wine.items():
        c.append(Case(f"wine: trivial {flavour} exe", loader + [str(src / f"noop-{flavour}.exe")],
                      run_dir, env=env, group="wine"))
        for one_core in (False, True) if flavour == "win64" else (False,):
            c.append(sxe_case(f"wine: sxe {flavour}", windows[flavour]["inflate"], run_dir,
                              one_core, loader, env, "wine"))
        c.append(sxe_case(f"wine: sxe {flavour} --codec lzma", windows[flavour]["lzma"],
                          run_dir, False, loader, env, "wine"))
        if flavour == "win32":
            for label, exe in (("wine: NSIS silent package", nsis),
                               ("wine: NSIS silent package, /SOLID lzma", nsis_lzma)):
                if exe:
                    c.append(Case(label, loader + [str(exe)], run_dir, env=env, group="wine",
                                  package=[exe]))
    return c


def tree_cases(packer, hosts):
    """TREE: a real program's 1,400 files; inflate's manifest cannot name them, so sxe-pack
    takes the block layout for it too, and the limit (which reads the items layout) has no
    row."""
    run_dir = packer.run_dir
    c = [sxe_case(f"sxe posix --codec {codec}", packer.sxe("posix", codec, "noop"), run_dir)
         for codec in ("inflate", "lzma", "zstd")]
    c.append(tar_case(packer.tar_gz(), run_dir))
    mx9 = packer.seven_zip()
    c.append(extract_run_remove("7zz x (-mx=9) + run + rm", f"7zz x -bd -y -od {mx9.name} "
                                ">/dev/null", mx9, run_dir))
    sfx9 = packer.seven_zip_sfx(9)
    if sfx9:
        c.append(extract_run_remove("7-Zip console SFX -mx=9", f"./{sfx9.name} -y -od "
                                    ">/dev/null", sfx9, run_dir))
    makeself = packer.makeself()
    c.append(Case("makeself (gzip)", [str(makeself)], run_dir, env={"TMPDIR": str(run_dir)},
                  package=[makeself]))
    return c


def single_cases(packer, hosts):
    """SINGLE: one file, which only the block layout can share among workers."""
    run_dir = packer.run_dir
    inflate = packer.sxe("posix", "inflate", "noop")
    c = [limit_case(hosts.build, inflate, run_dir)]
    for codec in ("lzma", "zstd"):
        package = packer.sxe("posix", codec, "noop")
        for one_core in (False, True):
            c.append(sxe_case(f"sxe posix --codec {codec}", package, run_dir, one_core))
    return c


CASE_LISTS = {"SMALL": everyday_cases, "LARGE": everyday_cases, "TREE": tree_cases,
              "SINGLE": single_cases}


def payload_inputs(name):
    """What each tool packs, relative to src: the program first."""
    return ["noop", "lib", "bin"] if name == "TREE" else ["noop", "data"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--runs", type=int, default=0)
    parser.add_argument("--quick", action="store_true", help="fewer runs")
    parser.add_argument("--only", default=",".join(PAYLOADS),
                        help="the payloads to time, comma-separated (default: all of "
                             f"{', '.join(PAYLOADS)})")
    parser.add_argument("--no-huge", action="store_true", help="leave out the HUGE inputs")
    parser.add_argument("--huge-only", action="store_true", help="only the HUGE inputs")
    parser.add_argument("--sxe-pack", help="the sxe-pack to time on the HUGE inputs")
    args = parser.parse_args()
    selected = [n.strip().upper() for n in args.only.split(",") if n.strip()]
    if not selected or any(n not in PAYLOADS for n in selected):
        parser.error(f"--only takes payloads among {', '.join(PAYLOADS)}")
    selected = [n for n in PAYLOADS if n in selected]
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
    payloads = make_payloads(work, build, [] if args.huge_only else selected)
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

    hosts = Hosts(build, wine, arm64.returncode == 0)
    cases, packing = {}, []
    for name in selected:
        print(f"bench: packing {name}", file=sys.stderr)
        src = payloads[name]
        packer = Packer(sxe_pack, packing, name, src, payload_inputs(name))
        cases[name] = CASE_LISTS[name](packer, hosts)

    uses_wine = any(c.group == "wine" for group in cases.values() for c in group)
    for flavour in wine if uses_wine else ():
        subprocess.run(["bash", str(ROOT / "tests" / "wine_prefix.sh"), "start", flavour],
                       check=True)
    try:
        for name in selected:
            print(f"bench: timing {name}", file=sys.stderr)
            run_cases(cases[name], args.runs or RUNS[name][0 if args.quick else 1])
    finally:
        for flavour in wine if uses_wine else ():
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


def find(group, label):
    return next((c for c in group if c.label == label), None)


def reference_size(packing, name):
    return next((size for payload, tool, _, size, _ in packing
                 if payload == name and tool == SIZE_REFERENCE), None)


def ratio(value, base, digits=2):
    return f"{value / base:.{digits}f}" if value and base else ""


def speed_up(group, codec):
    """One core's median over all workers' for a codec's posix package: (speed-up, workers,
    the most that its blocks allow on those workers), or None."""
    many = find(group, f"sxe posix --codec {codec}")
    one = find(group, f"sxe posix --codec {codec}, one core")
    if not (many and one):
        return None
    blocks = int(re.match(r"blocks: (\d+)", many.layout).group(1)) \
        if many.layout.startswith("blocks") else 1
    rounds = -(-blocks // many.workers)
    return one.median() / many.median(), many.workers, blocks / rounds


DESCRIPTIONS = {
    "SMALL": "a trivial program and seven 4 KiB files",
    "LARGE": "the program and seven files of mixed content, 64 MiB",
    "TREE": f"{TREE_LIBRARY} (every regular file, compiled modules included) and "
            f"{TREE_PROGRAM} as data, run as the trivial program",
    "SINGLE": "the program and one file of 64 MiB, tiled from LARGE's content",
}


def goals(cases, packing):
    """The goals block: each goal of sxe that the timed payloads show, its figure from the
    medians and whether it is met."""
    rows = []

    def goal(text, payload, value, limit, at_least=False, detail=""):
        if payload not in cases:
            return
        if value is None:
            rows.append(f"| {text} | {payload} | not measured | | |")
            return
        met = value >= limit if at_least else value <= limit
        rows.append(f"| {text} | {payload} | {value:.2f}{detail} | "
                    f"{'≥' if at_least else '≤'} {limit:.2f} | {'pass' if met else 'FAIL'} |")

    def median_ratio(payload, label, base_label):
        group = cases.get(payload, [])
        case, base = find(group, label), find(group, base_label)
        return case.median() / base.median() if case and base else None

    for codec, limit in (("lzma", 1.03), ("zstd", 1.10)):
        for payload in ("LARGE", "TREE"):
            case = find(cases.get(payload, []), f"sxe posix --codec {codec}")
            reference = reference_size(packing, payload)
            goal(f"package size, {codec}, x `7zz a -mx=9`", payload,
                 case.size / reference if case and reference else None, limit)
    goal("run time, zstd, x limit (inflate in one process)", "LARGE",
         median_ratio("LARGE", "sxe posix --codec zstd", "limit (inflate in one process)"), 0.40)
    for payload in ("LARGE", "TREE"):
        goal("run time, lzma, x `7zz x` + run + rm", payload,
             median_ratio(payload, "sxe posix --codec lzma", "7zz x (-mx=9) + run + rm"), 0.85)
    for codec in ("lzma", "zstd"):
        found = speed_up(cases.get("SINGLE", []), codec)
        goal(f"one file over every core, {codec}: one core's time / all workers'", "SINGLE",
             found and found[0], 1.6, at_least=True,
             detail=found and f" on {found[1]} workers" or "")
    return ["### Goals", "", "Computed from the medians below.", "",
            "| goal | payload | measured | goal | |", "|---|---|---|---|---|"] + rows + [""] \
        if rows else []


def report(build, cases, packing, skipped, huge_rows):
    lines = [f"Measured on {os.uname().nodename}: {os.cpu_count()} cores, "
             f"{os.sysconf('SC_PAGE_SIZE') * os.sysconf('SC_PHYS_PAGES') >> 30} GiB, "
             f"{time.strftime('%Y-%m-%d')}. Times are medians of interleaved runs, whole "
             "processes (extract, run the program, clean up); memory is the peak resident "
             "size of the largest process of a case (for sxe: the launcher, its mapped "
             "package included). The win32 payload's program is a trivial GUI program, as "
             "a GUI launcher's usually is (a console one makes wine start a console host for "
             "it, about 30 ms more for every case that starts it). \"x 7zz -mx=9\" is the "
             "package's size over `7zz a -mx=9` of the posix program and the same data; "
             "layout is the package's, as `sxe-pack list` names it.", ""]
    lines += [f"Not run on this host: {s}." for s in skipped] + ([""] if skipped else [])
    lines += goals(cases, packing)
    for name, group in cases.items():
        limit = find(group, "limit (inflate in one process)")
        tar = find(group, "tar xzf + run + rm")
        seven = find(group, "7zz x (-mx=9) + run + rm")
        nsis = find(group, "wine: NSIS silent package")
        reference = reference_size(packing, name)
        lines += [f"### {name}", "", f"{DESCRIPTIONS[name]}.", "",
                  "| case | workers | layout | package bytes | x 7zz -mx=9 | "
                  "median ms (min-max) | peak memory MiB | x limit | x tar | x 7zz x | "
                  "x NSIS |", "|---|---|---|---|---|---|---|---|---|---|---|"]
        for c in group:
            mem = max(c.memory) / (1 << 20)
            extra = f" ({(max(c.memory) - c.mapped) / (1 << 20):.1f} beyond the package)" \
                if c.mapped else ""
            size = f"{c.size:,}" if c.size else ""
            vs = [ratio(c.median(), base.median()) if base else "" for base in (limit, tar, seven)]
            vs_nsis = ratio(c.median(), nsis.median()) if nsis and c.group == "wine" else ""
            lines.append(f"| {c.label} | {c.workers} | {c.layout} | {size} | "
                         f"{ratio(c.size, reference)} | {ms(c.median())} "
                         f"({ms(min(c.times))}-{ms(max(c.times))}) | {mem:.1f}{extra} | "
                         f"{' | '.join(vs)} | {vs_nsis} |")
        lines.append("")
        if name == "TREE":
            lines += ["No limit row: the limit reads the items layout, whose manifest cannot "
                      "name these files.", ""]
        if name == "SINGLE":
            for codec in ("lzma", "zstd"):
                found = speed_up(group, codec)
                if found:
                    gain, count, most = found
                    lines.append(f"{codec}: {gain:.2f} times as fast on {count} workers as on "
                                 f"one core (its blocks allow at most {most:.2f}).")
            lines.append("")
    lines += ["### Packing", "", "| payload | tool | seconds | output bytes | of input | "
              "x 7zz -mx=9 |", "|---|---|---|---|---|---|"]
    for name, tool, seconds, size, raw in packing:
        lines.append(f"| {name} | {tool} | {seconds:.2f} | {size:,} | {100 * size / raw:.1f}% "
                     f"| {ratio(size, reference_size(packing, name), 3)} |")
    text = "\n".join(lines) + "\n" + ("\n" + huge_report(huge_rows) if huge_rows else "")
    out = build / "bench"
    (out / "results.md").write_text(text)
    print(text)
    plot(cases, out / "results.png")


def plot(cases, path):
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("bench: no matplotlib, no plot", file=sys.stderr)
        return
    columns = min(2, len(cases))
    rows = -(-len(cases) // columns)
    fig, axes = plt.subplots(rows, columns, figsize=(13 if columns == 2 else 7, 5.5 * rows),
                             squeeze=False)
    for ax, (name, group) in zip(axes.flat, cases.items()):
        labels = [c.label for c in group]
        ax.barh(labels, [c.median() * 1000 for c in group],
                xerr=[[1000 * (c.median() - min(c.times)) for c in group],
                      [1000 * (max(c.times) - c.median()) for c in group]],
                color=["#3a7" if "sxe" in l else "#999" for l in labels])
        ax.invert_yaxis()
        ax.set_title(f"{name}: extract + run + clean up")
        ax.set_xlabel("milliseconds (median, min-max)")
    for ax in list(axes.flat)[len(cases):]:
        ax.set_visible(False)
    fig.tight_layout()
    fig.savefig(path, dpi=90)
    print(f"plot: {path}")


if __name__ == "__main__":
    main()
