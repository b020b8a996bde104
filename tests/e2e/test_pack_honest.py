"""sxe-pack tells the truth about what it packs and reads: a file rewritten while it is packed
is refused or packed whole, nothing blocks on a FIFO, one rule decides every name for create,
list, verify, extract and the launcher alike, and a failed extract leaves nothing."""

import os
import random
import shutil
import subprocess
import threading
import time

import pytest

import sxe
from test_pack import pack


def test_a_file_rewritten_while_it_is_packed_is_refused_or_packed_as_it_was_read(tmp_path):
    """Same-size rewrites in place never change the size: every package made meanwhile either
    is refused whole, or verifies and runs with the bytes its check values name."""
    posix = sxe.Flavour("posix")
    src = tmp_path / "src"
    src.mkdir()
    shutil.copy(posix.probe, src / "probe")
    size = 5 << 20  # five chunks, each with history from the one before
    data = src / "data.bin"
    data.write_bytes(random.Random(1).randbytes(size))
    stop = threading.Event()

    def rewrite():
        rng = random.Random(2)
        with open(data, "r+b", buffering=0) as f:
            while not stop.is_set():
                # bursts of rewrites, and pauses in which a whole pack may run
                for _ in range(rng.randrange(1, 4000)):
                    # mostly the 32 KiB before a chunk's end: the next chunk's history
                    boundary = rng.randrange(1, size >> 20) << 20
                    f.seek(rng.choice((boundary - rng.randrange(4096, 32 << 10),
                                       rng.randrange(0, size - 4096))))
                    f.write(rng.randbytes(4096))
                time.sleep(rng.choice((0, 0.001, 0.05, 0.3)))

    writer = threading.Thread(target=rewrite)
    writer.start()
    outcomes = {"refused": 0, "packed": 0}
    try:
        for attempt in range(12):
            codec = ("inflate", "lz")[attempt % 2]
            out = tmp_path / "out"
            out.mkdir()
            package = out / "app"
            done = pack("create", "--quiet", "--target", "posix", "--codec", codec, "-C", src,
                        "-o", package, "probe", "data.bin", check=False)
            if done.returncode != 0:
                assert done.stderr == f"sxe-pack: {data}: changed while it was packed\n", \
                    done.stderr
                assert sorted(os.listdir(out)) == [], codec
                outcomes["refused"] += 1
            else:
                verified = pack("verify", package, check=False)
                assert verified.returncode == 0, (codec, verified.stderr)
                pack("extract", package, tmp_path / "x")
                report = tmp_path / "r.txt"
                result = posix.run(package, env={"SXE_PROBE_REPORT": str(report)})
                assert result.returncode == 0, (codec, result.stderr)
                packed = (tmp_path / "x" / "data.bin").read_bytes()
                assert sxe.Report(report).files["data.bin"] == sxe.crc_entry(packed), codec
                shutil.rmtree(tmp_path / "x")
                outcomes["packed"] += 1
            shutil.rmtree(out)
    finally:
        stop.set()
        writer.join()
    assert outcomes["refused"] > 0, outcomes


def test_fifos_given_to_every_command_end_at_once(tmp_path):
    posix = sxe.Flavour("posix")
    shutil.copy(posix.probe, tmp_path / "probe")
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    out = tmp_path / "out"
    create = ["create", "--target", "posix", "-C", tmp_path, "-o", out]
    for args in (["list", fifo], ["verify", fifo], ["extract", fifo, tmp_path / "x"],
                 ["assemble", "--target", "posix", "-o", out, f"3={fifo}"],
                 ["assemble", "--target", "posix", "--stub", fifo, "-o", out],
                 [*create, "fifo"], [*create, "probe", "fifo"],
                 [*create, "--stub", fifo, "probe"], [*create, "--plugin", fifo, "probe"]):
        done = subprocess.run([str(sxe.SXE_PACK), *map(str, args)], capture_output=True,
                              text=True, timeout=20)
        assert done.returncode == 1, (args, done.stderr)
        assert "fifo: not a regular file" in done.stderr, (args, done.stderr)
        assert len(done.stderr.splitlines()) == 1, (args, done.stderr)
        assert sorted(os.listdir(tmp_path)) == ["fifo", "probe"], args


# Names and whether a posix and a Windows package may hold them: create, list, verify, extract
# and the launcher must all give the one answer.
NAMES = [
    ("notes..v2.txt", True, True),
    ("sub/../escaped.txt", False, False),
    ("CONIN$", True, False),
    ("logs/conout$.txt", True, False),
    ("Clock$.dat", True, False),
    ("what?.txt", True, False),
    ("trail.", True, False),
]

WINDOWS_RUNS = {"notes..v2.txt", "CONIN$", "Clock$.dat", "what?.txt"}


def names_source(tmp_path, flavour):
    src = tmp_path / "src"
    (src / "logs").mkdir(parents=True)
    shutil.copy(flavour.probe, src / ("probe" + flavour.exe))
    for name, _, _ in NAMES:
        if "/../" not in name:
            (src / name).write_bytes(b"x")
    return src


@pytest.mark.parametrize("target", ["posix", "win64"])
def test_one_rule_for_names_in_create_verify_extract_and_the_launcher(tmp_path, target):
    if not sxe.built(target):
        pytest.skip(f"{target} not built")
    flavour = sxe.Flavour(target)
    src = names_source(tmp_path, flavour)
    program = "probe" + flavour.exe
    for k, (name, posix_takes, windows_takes) in enumerate(NAMES):
        takes = windows_takes if flavour.windows else posix_takes
        out = tmp_path / f"made{k}{flavour.exe}"
        made = pack("create", "--target", target, "-C", src, "-o", out, program, name,
                    check=False)
        assert (made.returncode == 0) == takes, (name, made.stderr)
        # the same name in a package made by hand, as one from elsewhere may hold it
        folder = tmp_path / f"run{k}"
        folder.mkdir()
        package = flavour.assemble(flavour.items(tmp_path, [
            (program, flavour.probe.read_bytes()), (name.replace("/", flavour.sep), b"x")]),
            folder / f"app{flavour.exe}")
        for command in ("list", "verify"):
            done = pack(command, package, check=False)
            assert (done.returncode == 0) == takes, (name, command, done.stderr)
        done = pack("extract", package, tmp_path / "x", check=False)
        assert (done.returncode == 0) == takes, (name, done.stderr)
        assert (tmp_path / "x").exists() == takes, name
        shutil.rmtree(tmp_path / "x", ignore_errors=True)
        # under wine, only the names that no other test starts a package with
        if sxe.runs(target) and (not flavour.windows or name in WINDOWS_RUNS):
            result = flavour.run(package, env={"SXE_PROBE_REPORT": str(tmp_path / "r.txt")})
            assert (result.returncode == 0) == takes, (name, result.returncode, result.stderr)
            assert sxe.tree(folder) == [package.name], name


@pytest.mark.parametrize("target", ["posix", "win64"])
def test_what_the_launcher_cannot_place_is_reported_and_not_extracted(tmp_path, target):
    if not sxe.built(target):
        pytest.skip(f"{target} not built")
    flavour = sxe.Flavour(target)
    program = ("probe" + flavour.exe, flavour.probe.read_bytes())
    cases = [([("x.txt", b"1"), ("x.txt", b"2")], "names the file of item 4 (x.txt) again"),
             ([("d", b"1"), ("d/e", b"2")], "item 4 (d): also the directory of item 5"),
             ([("d/e/f", b"1"), ("d/e", b"2")], "item 5 (d/e): also the directory of item 4"),
             ([("./y", b"1"), ("y", b"2")], "names the file of item 4 (./y) again")]
    if flavour.windows:
        cases.append(([("Read.me", b"1"), ("READ.ME", b"2")], "names the file of item 4"))
    for k, (entries, message) in enumerate(cases):
        entries = [(name.replace("/", flavour.sep), data) for name, data in entries]
        package = flavour.assemble(flavour.items(tmp_path, [program, *entries]),
                                   tmp_path / f"app{k}{flavour.exe}")
        for command in ("list", "verify"):
            done = pack(command, package, check=False)
            assert done.returncode == 1, (entries, command)
            assert message.replace("/", flavour.sep) in done.stderr, (entries, done.stderr)
        done = pack("extract", package, tmp_path / "x", check=False)
        assert done.returncode == 1 and not (tmp_path / "x").exists(), entries


def test_a_failed_extract_leaves_nothing(tmp_path, tmpfs):
    posix = sxe.Flavour("posix")
    src = tmp_path / "src"
    (src / "a" / "b").mkdir(parents=True)
    shutil.copy(posix.probe, src / "probe")
    (src / "a" / "small.txt").write_bytes(b"small")
    (src / "a" / "b" / "noise.bin").write_bytes(random.Random(3).randbytes(900 << 10))
    package = tmp_path / "app"
    pack("create", "--target", "posix", "-C", src, "-o", package, "probe", "a")
    full = tmpfs(512)
    done = pack("extract", package, full / "deep" / "er", check=False)
    assert done.returncode == 1 and "disk full" in done.stderr, done.stderr
    assert os.listdir(full) == []


def test_no_checks_keeps_what_a_package_records(tmp_path):
    """A posix package records its files' permission bits beside their check values: without
    the check values the bits would be lost, so posix targets refuse --no-checks."""
    posix = sxe.Flavour("posix")
    shutil.copy(posix.probe, tmp_path / "probe")
    (tmp_path / "probe").chmod(0o750)
    out = tmp_path / "out"
    done = pack("create", "--no-checks", "--target", "posix", "-C", tmp_path, "-o", out,
                "probe", check=False)
    assert done.returncode == 2 and "--no-checks is for Windows targets" in done.stderr
    assert not out.exists()
    if sxe.built("win64"):
        win64 = sxe.Flavour("win64")
        shutil.copy(win64.probe, tmp_path / "probe.exe")
        pack("create", "--no-checks", "--target", "win64", "-C", tmp_path, "-o", out,
             "probe.exe")
        assert "without check values" in pack("list", out).stdout
