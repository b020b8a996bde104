"""Integrity: one bit flipped in every byte of a small package after its stub, in turn. Either
sxe-pack verify names the damage and the run fails cleanly (its exit code, the folder as before,
no crash, no hang), or the byte was one that nothing reads and everything extracts byte-exact."""

import concurrent.futures
import os
import shutil
import subprocess

import pytest

import sxe

PROGRAM_EXIT = 7
DATA = b"".join(b"line %d of the packaged data\n" % i for i in range(12))


def small_package(flavour, tmp_path, codec):
    """A package made by sxe-pack: a program that reports the CRC-32 of its data file, and the
    data file one directory down."""
    src = tmp_path / "src"
    (src / "d").mkdir(parents=True)
    if flavour.windows:
        program = "noop.exe"
        shutil.copy(flavour.build / "bench" / "noop.exe", src / program)
    else:
        program = "prog"
        (src / program).write_text('#!/bin/sh\ncksum < "$(dirname "$0")/d/data.txt" > "$FLIP_REPORT"\n'
                                   f"exit {PROGRAM_EXIT}\n")
        (src / program).chmod(0o755)
    (src / "d" / "data.txt").write_bytes(DATA)
    package = tmp_path / ("built" + flavour.exe)
    subprocess.run([str(sxe.SXE_PACK), "create", "--target", flavour.name, "--codec", codec,
                    "-C", str(src), "-o", str(package), program, "d"], check=True)
    return package.read_bytes()


def package_ranges(flavour, data):
    """The byte ranges that hold the package: everything after the stub (posix); the items and
    the check table inside the resources (Windows), each with a stride (1: every byte)."""
    if not flavour.windows:
        # the sanitizer build's plug-in is five times the size and every run slower, and an
        # emulated run some ten times slower: there every 13th byte (the readers are the same
        # code as the native flavour's, fuzzed besides)
        stride = 13 if os.environ.get("SXE_SANITIZED") or flavour.emulated else 1
        return [(len(flavour.stub.read_bytes()), len(data), stride)]
    pefile = pytest.importorskip("pefile")
    pe = pefile.PE(data=data)
    ranges = []
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if kind.id not in (99, 100):
            continue
        for entry in kind.directory.entries:
            found = entry.directory.entries[0].data.struct
            start = pe.get_offset_from_rva(found.OffsetToData)
            # the plug-in and the program are native code of many KiB, and each run under wine
            # takes a tenth of a second: every 61st byte of those, every byte of the rest
            stride = 61 if found.Size > 2048 else 1
            ranges.append((start, start + found.Size, stride))
    return ranges


def try_position(flavour, data, position, work, reference):
    flipped = bytearray(data)
    flipped[position] ^= 1 << (position % 8)
    folder = work / f"at{position}"
    folder.mkdir()
    package = folder / ("app" + flavour.exe)
    package.write_bytes(bytes(flipped))
    package.chmod(0o755)
    verify = subprocess.run([str(sxe.SXE_PACK), "verify", str(package)], capture_output=True)
    report = work / f"report{position}"
    try:
        run = flavour.run(package, env={"FLIP_REPORT": str(report)}, timeout=120)
    except subprocess.TimeoutExpired as hang:
        return position, f"hang, said {(hang.stderr or b'')[-400:]!r}", verify.returncode
    left = sorted(p.name for p in folder.iterdir())
    seen = report.read_text() if report.exists() else None
    shutil.rmtree(folder)
    if report.exists():
        report.unlink()
    clean = left == [package.name]
    if verify.returncode != 0:
        if flavour.exit_code(run) in (sxe.EXIT_FAILED, sxe.EXIT_CANNOT_START) and clean:
            return position, "refused", verify.returncode
        return position, (f"verify failed, run ended {run.returncode}, left {left}, "
                          f"said {run.stderr[-400:]!r}"), 1
    if run.returncode == PROGRAM_EXIT and clean and seen == reference:
        return position, "unread", 0
    return position, (f"verify passed, run ended {run.returncode}, saw {seen!r}, left {left}, "
                      f"said {run.stderr[-400:]!r}"), 0


@pytest.mark.parametrize("codec", ["inflate", "lz", "lzma"])
def test_every_flipped_byte_is_refused_or_unread(flavour, tmp_path, codec):
    if codec == "lzma" and flavour.name not in ("posix", "win64"):
        pytest.skip("the block layout's flips run on one flavour of each system")
    data = small_package(flavour, tmp_path, codec)
    work = tmp_path / "work"
    work.mkdir()
    # what the program reports from an undamaged package
    reference = None
    if not flavour.windows:
        report = tmp_path / "reference"
        good = work / "good"
        good.mkdir()
        (good / "app").write_bytes(data)
        (good / "app").chmod(0o755)
        assert flavour.run(good / "app", env={"FLIP_REPORT": str(report)}).returncode == PROGRAM_EXIT
        reference = report.read_text()
        shutil.rmtree(good)
    positions = [p for start, end, stride in package_ranges(flavour, data)
                 for p in range(start, end, stride)]
    outcomes = {}
    bad = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        for position, outcome, _ in pool.map(
                lambda p: try_position(flavour, data, p, work, reference), positions):
            outcomes[outcome] = outcomes.get(outcome, 0) + 1
            if outcome not in ("refused", "unread"):
                bad.append((position, outcome))
    assert not bad, bad[:10]
    figures = sxe.BUILD / "integrity"
    figures.mkdir(exist_ok=True)
    (figures / f"{flavour.name}-{codec}.txt").write_text(
        f"bit flips, {flavour.name} {codec}: {len(positions)} bytes flipped in turn: "
        f"{outcomes.get('refused', 0)} refused by verify and by the run, "
        f"{outcomes.get('unread', 0)} unread (the run byte-exact)\n")


def sign(tmp_path, unsigned, signed):
    """Signs with a self-signed code-signing certificate made for the test; returns the
    certificate, for osslsigncode verify."""
    key, cert = tmp_path / "key.pem", tmp_path / "cert.pem"
    if not cert.exists():
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-keyout", str(key),
                        "-out", str(cert), "-days", "2", "-nodes", "-subj", "/CN=sxe test signer",
                        "-addext", "extendedKeyUsage=codeSigning"], check=True,
                       capture_output=True)
    subprocess.run(["osslsigncode", "sign", "-certs", str(cert), "-key", str(key), "-in",
                    str(unsigned), "-out", str(signed)], check=True, capture_output=True)
    return cert


def test_signed_packages_run_and_read(windows, tmp_path):
    """A package signed after packing: osslsigncode accepts it, it runs byte-exact, sxe-pack
    reads it; a signed program keeps its signature byte-exact inside its entry."""
    if not shutil.which("osslsigncode") or not shutil.which("openssl"):
        pytest.skip("no osslsigncode or openssl")
    src = tmp_path / "src"
    (src / "d").mkdir(parents=True)
    cert = sign(tmp_path, windows.probe, src / "probe.exe")
    (src / "d" / "data.txt").write_bytes(DATA)
    unsigned = tmp_path / "unsigned.exe"
    subprocess.run([str(sxe.SXE_PACK), "create", "--target", windows.name, "-C", str(src),
                    "-o", str(unsigned), "probe.exe", "d"], check=True)
    run_dir = tmp_path / "run"
    run_dir.mkdir()
    package = run_dir / "app.exe"
    sign(tmp_path, unsigned, package)
    checked = subprocess.run(["osslsigncode", "verify", "-CAfile", str(cert), "-in",
                              str(package)], capture_output=True, text=True)
    assert checked.returncode == 0, checked.stdout + checked.stderr
    for command in ("list", "verify"):
        done = subprocess.run([str(sxe.SXE_PACK), command, str(package)], capture_output=True,
                              text=True)
        assert done.returncode == 0, (command, done.stderr)
    report = tmp_path / "report.txt"
    result = windows.run(package, env={"SXE_PROBE_REPORT": str(report), "SXE_PROBE_EXIT": "4"})
    assert result.returncode == 4
    seen = sxe.Report(report)
    assert seen.files["probe.exe"] == sxe.crc_entry((src / "probe.exe").read_bytes())
    assert seen.files["d/data.txt"] == sxe.crc_entry(DATA)
    assert sxe.tree(run_dir) == ["app.exe"]
