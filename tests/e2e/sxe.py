"""Helpers for the end-to-end tests: the built programs, packages made from raw items, and
runs of the launcher natively and under wine, with what the probe program reports."""

import os
import pathlib
import platform
import re
import shutil
import subprocess
import tempfile
import time
import zlib

BUILD = pathlib.Path(os.environ.get("SXE_BUILD", "build")).resolve()
SOURCE = pathlib.Path(os.environ.get("SXE_SOURCE", pathlib.Path(__file__).parents[2])).resolve()
STAGE = BUILD / "stage"
SXE_PACK = STAGE / "bin" / "sxe-pack"


def _source_values(path, pattern):
    """The names and values that pattern finds in a source file, as the programs take them."""
    return dict(re.findall(pattern, (SOURCE / path).read_text()))


# The package's item numbers, from the format's one header.
ITEMS = {name: int(number) for name, number in
         _source_values("package/package_format.h", r"\b(k\w+Item) = (\d+),").items()}
PLUGIN_ITEM, MANIFEST_ITEM, FIRST_ENTRY_ITEM = (
    ITEMS["kPluginItem"], ITEMS["kManifestItem"], ITEMS["kFirstEntryItem"])
# The launcher's error box text, and its own exit codes for a run that failed before its
# program started, and for a program that could not be started.
ERROR_TEXT = "".join(re.findall(r'"([^"]*)"', _source_values(
    "launcher/error_text.cpp", r"(kErrorText)\[\] =\s*((?:\"[^\"]*\"\s*)+);")["kErrorText"]))
_EXITS = _source_values("launcher/entry.h", r"\b(kExit\w+) = (\d+);")
EXIT_FAILED = int(_EXITS["kExitFailed"])
EXIT_CANNOT_START = int(_EXITS["kExitCannotStart"])

# The flavours this host runs, as the build found out (posix always; win32 only where the
# host runs 32-bit code, posix-arm64 only where it runs aarch64 programs, natively or under
# qemu-user); the reason for each flavour left out ("flavour=reason|...").
RUN_FLAVOURS = os.environ.get("SXE_RUN_FLAVOURS", "posix").split()
NOT_RUN = dict(part.split("=", 1) for part in os.environ.get("SXE_NOT_RUN", "").split("|")
               if "=" in part)
WINDOWS_FLAVOURS = ["win32", "win64"]
POSIX_FLAVOURS = ["posix", "posix-arm64"]

# How each Windows flavour runs: its own wine loader, server and prefix. The `wine` script
# picks the 32-bit loader whenever wine32 is installed, so win64 calls its loader directly.
# Both run their prefix's server through tests/wineserver.sh, which keeps it alive.
WINESERVER = str(SOURCE / "tests" / "wineserver.sh")
WINE = {
    "win32": {"WINEARCH": "win32", "WINELOADER": "/usr/lib/wine/wine", "WINESERVER": WINESERVER},
    "win64": {"WINEARCH": "win64", "WINELOADER": "/usr/lib/wine/wine64", "WINESERVER": WINESERVER},
}


# wine64 here fails to start about one process in two thousand, before any of the program's
# code runs: another mapping holds the address that the shared user data must take, and the
# loader ends with 1. Its one line on the "virtual" channel tells such a run from a run that
# ended 1; Started, which starts every process of the tests, starts it again.
WINE_START_FAILED = b"failed to map the shared user data"
WINE_START_TRIES = 3


class Started:
    """A process of a test, started in the background with no standard input: every test
    starts its processes through here. A run that wine could not start (its own message on
    standard error, from the process or from one it started) is started again, up to
    WINE_START_TRIES times in all. Its standard error, and its standard output unless that goes
    elsewhere, are read through pipes once it has ended, up to the end of what every process
    that holds them (those it started too) writes, for the test to check and to show when it
    fails."""

    def __init__(self, command, env=None, cwd=None, stdout=None):
        self.command = [str(c) for c in command]
        self.env, self.cwd, self.stdout_to = env, cwd, stdout
        self.tries = 0
        self._start()

    def _start(self):
        self.tries += 1
        self._output = None
        self.process = subprocess.Popen(
            self.command, env=self.env, cwd=self.cwd, stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE if self.stdout_to is None else self.stdout_to,
            stderr=subprocess.PIPE)

    def _collect(self, timeout):
        if self._output is None:
            out, err = self.process.communicate(timeout=timeout)
            self._output = (out or b"", err or b"")
        return self._output

    def _start_failed(self):
        return self.tries < WINE_START_TRIES and WINE_START_FAILED in self._output[1]

    @property
    def stdout(self):
        return self._output[0] if self._output else b""

    @property
    def stderr(self):
        return self._output[1] if self._output else b""

    def restarted(self):
        """True when the process ended because wine could not start it, and has been started
        again."""
        if self.process.poll() is None:
            return False
        self._collect(60)
        if not self._start_failed():
            return False
        self._start()
        return True

    def wait(self, timeout=60):
        """The exit code of the run (under wine: cut to 8 bits), once it has ended."""
        while True:
            self._collect(timeout)
            if not self._start_failed():
                return self.process.returncode
            self._start()

    def kill(self):
        """Ends the process, and keeps what it wrote that can be read within a few seconds: a
        process it started may hold its pipes open."""
        self.process.kill()
        try:
            out, err = self.process.communicate(timeout=10)
            self._output = (out or b"", err or b"")
        except subprocess.TimeoutExpired:
            self._output = (b"", b"(its output held open by a process it started)")


def run_process(command, env=None, cwd=None, timeout=60, stdout=None):
    """Runs command to its end through Started; a CompletedProcess with its output."""
    started = Started(command, env=env, cwd=cwd, stdout=stdout)
    try:
        code = started.wait(timeout)
    except subprocess.TimeoutExpired as timeout_error:
        started.kill()
        timeout_error.output, timeout_error.stderr = started.stdout, started.stderr
        raise
    return subprocess.CompletedProcess(started.command, code, started.stdout, started.stderr)


def wine_env(flavour_name):
    """The environment for wine processes of a Windows flavour: quiet, but for the line of a
    failed start."""
    return dict(WINE[flavour_name], WINEDEBUG="-all,err+virtual",
                WINEPREFIX=str(BUILD / "wine" / flavour_name))


def runs(flavour_name):
    return flavour_name in RUN_FLAVOURS


def built(flavour_name):
    """Whether the build made the flavour's images (they can be read where they cannot run)."""
    return (STAGE / "lib" / "sxe" / flavour_name).is_dir()


def zlib9(data):
    return zlib.compress(data, 9)


def szdd(data, tmp):
    """SZDD of data: made by mscompress (another program) where it is reliable (16 bytes or
    more), else by the project's encoder."""
    src = tmp / "szdd-in"
    src.write_bytes(data)
    if len(data) >= 16 and shutil.which("mscompress"):
        subprocess.run(["mscompress", str(src)], check=True, capture_output=True)
        out = pathlib.Path(str(src) + "_")
    else:
        out = tmp / "szdd-out"
        subprocess.run([str(BUILD / "tests" / "szdd_tool"), "compress", str(src), str(out)],
                       check=True)
    packed = out.read_bytes()
    out.unlink()
    src.unlink()
    return packed


class Flavour:
    """One flavour of the launcher and how to run it."""

    def __init__(self, name):
        self.name = name
        self.windows = name in WINDOWS_FLAVOURS
        lib = STAGE / "lib" / "sxe" / name
        self.stub = lib / ("sxe-launcher.exe" if self.windows else "sxe-launcher")
        # Windows: the launcher of console programs, beside the GUI one
        self.console_stub = lib / "sxe-launcher-console.exe" if self.windows else None
        self.plugin = lib / ("inflate.dll" if self.windows else "inflate.so")
        # the flavour's own build tree (posix: the native one)
        self.build = BUILD if name == "posix" else BUILD / name
        tests = self.build / "tests"
        self.probe = tests / ("probe.exe" if self.windows else "probe")
        self.no_export = tests / ("no_export_plugin.dll" if self.windows else "no_export_plugin.so")
        # run by an emulator (qemu-user, through binfmt_misc) rather than by this processor
        self.emulated = name == "posix-arm64" and platform.machine() not in ("aarch64", "arm64")
        # qemu-user refuses PR_SET_CHILD_SUBREAPER (EINVAL): there the launcher cannot wait for
        # what its program left running
        self.waits_for_orphans = not self.emulated

        self.exe = ".exe" if self.windows else ""
        self.sep = "\\" if self.windows else "/"
        self.env = wine_env(name) if self.windows else {}
        # what starts one of its programs from Linux
        self.loader = [self.env["WINELOADER"]] if self.windows else []
        # the prefix of its cross tools
        self.cross = {"win32": "i686-w64-mingw32", "win64": "x86_64-w64-mingw32"}.get(name)
        # what its PE images say: machine, optional-header magic; the plug-in's size limit
        self.machine, self.magic, self.plugin_limit = {
            "win32": (0x14C, 0x10B, 44 * 1024), "win64": (0x8664, 0x20B, 48 * 1024)}.get(
                name, (None, None, None))

    def exit_code(self, result):
        """The exit code of a launcher run as the launcher means it: under emulation, a program
        that could not be started ends the run with 127 and nothing said (see assert_failed)."""
        if self.emulated and result.returncode == 127 and not result.stderr:
            return EXIT_CANNOT_START
        return result.returncode

    def path(self, path):
        """How the flavour's programs name a Linux path."""
        return wine_path(path) if self.windows else str(path)

    def command(self, program, *args):
        return [*self.loader, str(program), *map(str, args)]

    def assemble(self, items, out, stub=None):
        """A package of raw items {id: bytes} written by sxe-pack assemble."""
        args = [str(SXE_PACK), "assemble", "--target", self.name, "-o", str(out)]
        if stub is not None:
            args += ["--stub", str(stub)]
        for item_id, data in sorted(items.items()):
            f = out.parent / f".item-{out.name}-{item_id}"
            f.write_bytes(data)
            args.append(f"{item_id}={f}")
        subprocess.run(args, check=True)
        for item_id in items:
            (out.parent / f".item-{out.name}-{item_id}").unlink()
        return out

    def items(self, tmp, entries, plugin=True, manifest=None):
        """Items of a package: entries is a list of (name, bytes); the manifest lists them with
        CR LF line ends and "end" unless given."""
        if manifest is None:
            manifest = b"".join(name.encode() + b"\r\n" for name, _ in entries) + b"end\r\n"
        encode = zlib9 if plugin else (lambda d: szdd(d, tmp))
        items = {MANIFEST_ITEM: encode(manifest)}
        if plugin:
            items[PLUGIN_ITEM] = szdd(self.plugin.read_bytes(), tmp)
        for k, (_, data) in enumerate(entries):
            items[FIRST_ENTRY_ITEM + k] = encode(data)
        return items

    def environment(self, env=None):
        """The environment its programs run in: the test's, the flavour's and env, which may
        choose wine's channels, though never without the one that tells a failed start."""
        merged = dict(os.environ)
        merged.update(self.env)
        merged.update(env or {})
        if self.windows and "err+virtual" not in merged["WINEDEBUG"]:
            merged["WINEDEBUG"] += ",err+virtual"
        return merged

    def start(self, program, args=(), env=None, cwd=None, stdout=None):
        """Starts one of its programs in the background (Started)."""
        return Started(self.command(program, *args), env=self.environment(env), cwd=cwd,
                       stdout=stdout)

    def run(self, package, args=(), env=None, cwd=None, timeout=60, stdout=None):
        """Runs the launcher, or another of its programs, to its end; returns the
        CompletedProcess (wine: exit code cut to 8 bits)."""
        return run_process(self.command(package, *args), env=self.environment(env), cwd=cwd,
                           timeout=timeout, stdout=stdout)

    def run_literal(self, command_line, env=None, cwd=None, timeout=60, wide=False):
        """Windows: starts a literal command line from a Windows parent; returns the child's full
        32-bit exit code. The parent calls CreateProcessA with the line's bytes (latin-1), or
        with wide, CreateProcessW with the line itself, as a program that speaks UTF-16."""
        assert self.windows
        tmp = pathlib.Path(cwd or "/tmp")
        cmd_file = tmp / ".parent-command"
        code_file = tmp / ".parent-code"
        cmd_file.write_bytes(command_line.encode("utf-8" if wide else "latin-1"))
        done = self.run(self.build / "tests" / "parent.exe",
                        (["--wide"] if wide else []) + [cmd_file, code_file], env=env, cwd=cwd,
                        timeout=timeout)
        assert done.returncode == 0, (command_line[:200], done.returncode, done.stderr)
        code = int(code_file.read_text().strip(), 16)
        cmd_file.unlink()
        code_file.unlink()
        return code


def peak_run(command, cwd=None, env=None):
    """Runs command under GNU time; its exit code, standard error, seconds and peak resident
    memory in MiB. GNU time starts it: a process that this one started would count this one's
    memory too, which it shares until it replaces its image. GNU time writes to a file of its
    own, so that standard error is the command's alone."""
    with tempfile.NamedTemporaryFile("r", suffix=".peak") as peak:
        start = time.perf_counter()
        done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak.name,
                               *map(str, command)], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        seconds = time.perf_counter() - start
        kib = int(peak.read().split()[-1])
    return done.returncode, done.stderr, seconds, kib / 1024


def wine_path(path):
    """The Windows name wine gives a Linux path."""
    return "Z:" + str(path).replace("/", "\\")


def tree(directory):
    """Every file and directory below directory, as relative names with '/'."""
    directory = pathlib.Path(directory)
    return sorted(str(p.relative_to(directory)) + ("/" if p.is_dir() else "")
                  for p in directory.rglob("*"))


def leftovers(names):
    """names sorted, the launcher's temporary files (random names) each as "sxe*.tmp"."""
    return sorted(re.sub(r"^sxe[0-9A-F]{16}\.tmp~?$", "sxe*.tmp", n) for n in names)


def assert_failed(flavour, result, where=None, code=EXIT_FAILED):
    """The run failed as the launcher reports it: its exit code and the error box (on posix its
    text on standard error, followed by one line of diagnosis). Under qemu-user a program that
    cannot be started ends as a started one that exited 127, with nothing said: the emulator
    runs the C library's vfork-like clone of posix_spawn as a fork, so the child's failed exec
    cannot reach the launcher (on an ARM processor it does); Flavour.exit_code reads it so."""
    if flavour.exit_code(result) != result.returncode:
        assert code == EXIT_CANNOT_START, (where, result.returncode, result.stderr)
        return
    assert result.returncode == code, (where, result.returncode, result.stderr)
    if not flavour.windows:
        lines = result.stderr.decode(errors="replace").splitlines()
        assert ERROR_TEXT in lines, (where, lines)
        diagnosis = lines[lines.index(ERROR_TEXT) + 1:]
        assert len(diagnosis) == 1 and diagnosis[0].startswith("sxe: "), (where, lines)


class Report:
    """What the probe program saw."""

    def __init__(self, path):
        self.args = []
        self.cmdline = None
        self.files = {}
        self.dirs = []
        self.lines = pathlib.Path(path).read_text(errors="replace").splitlines()
        for line in self.lines:
            key, _, value = line.partition("=")
            if key == "arg":
                self.args.append(bytes.fromhex(value))
            elif key == "cmdline":
                self.cmdline = bytes.fromhex(value)
            elif key == "file":
                name, size, crc = value.rsplit(" ", 2)
                self.files[name] = (int(size), int(crc, 16))
            elif key == "dir":
                self.dirs.append(value)
            elif key in ("cwd", "env", "self"):
                setattr(self, key, value)

    def temporaries(self):
        return sorted(n for n in self.files if "/" not in n and n.lower().startswith("sxe")
                      and n.lower().endswith(".tmp"))


def crc_entry(data):
    return (len(data), zlib.crc32(data) & 0xFFFFFFFF)
