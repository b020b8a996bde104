"""sxe-pack's block layout: packages of the lzma and zstd codecs, and of inflate where the names
outgrow the items layout's manifest, read back file for file by list, verify and extract; the
same bytes on one thread as on two; what is refused, in one line; 100,000 small files. Only
sxe-pack runs here: what the launcher makes of these packages is its own tests' to say."""

import os
import random
import subprocess

import pytest

import sxe

SANITIZED = bool(os.environ.get("SXE_SANITIZED"))
BLOCK = 64 << 10  # the smallest block: small files span several


def pack(*args, threads=None, check=True):
    env = dict(os.environ)
    env.pop("SXE_PACK_THREADS", None)
    if threads is not None:
        env["SXE_PACK_THREADS"] = str(threads)
    done = subprocess.run([str(sxe.SXE_PACK), *map(str, args)], capture_output=True,
                          encoding="utf-8", errors="replace", env=env)
    if check:
        assert done.returncode == 0, done.stderr
    return done


def files_below(directory):
    return {str(p.relative_to(directory)): p.read_bytes()
            for p in sorted(directory.rglob("*")) if p.is_file()}


def source_tree(root, flavour):
    """The program, and data with an entry over several blocks, one of no bytes, one deep
    below, and names in Cyrillic, CJK and Greek; the same bytes every time."""
    src = root / "src"
    deep = src / "data" / "deep" / "er"
    deep.mkdir(parents=True)
    if flavour.windows:
        (src / "probe.exe").write_bytes(flavour.probe.read_bytes())
    else:
        (src / "run.sh").write_text("#!/bin/sh\necho run\n")
        (src / "run.sh").chmod(0o755)
    noise = random.Random(5)
    (src / "data" / "big.bin").write_bytes(noise.randbytes(150_000) + b"text line\n" * 40_000)
    (src / "data" / "empty").write_bytes(b"")
    (deep / "notes.txt").write_bytes(b"notes\r\n" * 3000)
    for name in ("Привет.txt", "日本語.txt", "Ωμέγα.dat"):
        (src / "data" / name).write_bytes(name.encode() * 500)
    return src


def program(flavour):
    return "probe.exe" if flavour.windows else "run.sh"


def szdd_of(path, tmp_path):
    """The plug-in as a package carries it: SZDD data of the project's own encoder."""
    out = tmp_path / "plugin.szdd"
    subprocess.run([str(sxe.BUILD / "tests" / "szdd_tool"), "compress", str(path), str(out)],
                   check=True)
    return out.read_bytes()


# (codec, target): every posix flavour and Windows one that was built takes lzma, the posix
# ones zstd
CASES = [("lzma", "posix"), ("zstd", "posix"), ("lzma", "posix-arm64"), ("zstd", "posix-arm64"),
         ("lzma", "win32"), ("lzma", "win64")]


@pytest.mark.parametrize("codec, target", CASES)
def test_block_packages_list_verify_and_extract_every_file(tmp_path, codec, target):
    if not sxe.built(target):
        pytest.skip(f"{target} not built")
    flavour = sxe.Flavour(target)
    src = source_tree(tmp_path, flavour)
    package = tmp_path / ("app" + flavour.exe)
    done = pack("create", "--target", target, "--codec", codec, "--block-size", "64K", "-C", src,
                "-o", package, program(flavour), "data")
    assert done.stderr == "" and done.stdout == ""

    expected = files_below(src)
    total = sum(map(len, expected.values()))
    blocks = (total + BLOCK - 1) // BLOCK
    listing = pack("list", package).stdout
    assert listing.splitlines()[0] == (
        f"{package}: {target} package, codec {codec}, {len(expected)} entries, layout blocks "
        f"({blocks} blocks of {BLOCK} bytes), with check values")
    assert blocks > 3
    for name, data in expected.items():
        name = name.replace("/", flavour.sep)
        assert any(line.endswith(f" {len(data)}  {name}") for line in listing.splitlines()), name
    assert pack("verify", package).stdout == \
        f"{package}: ok, {len(expected)} entries, {total} bytes\n"
    pack("extract", package, tmp_path / "x")
    assert files_below(tmp_path / "x") == expected
    if not flavour.windows:
        assert os.access(tmp_path / "x" / "run.sh", os.X_OK)
    # item 1 is the codec's own plug-in, from beside the stub
    plugin = flavour.stub.parent / (codec + flavour.plugin.suffix)
    assert szdd_of(plugin, tmp_path) in package.read_bytes()


@pytest.mark.parametrize("codec", ["lzma", "zstd", "inflate"])
def test_the_same_package_on_one_thread_and_on_two(tmp_path, codec):
    posix = sxe.Flavour("posix")
    src = source_tree(tmp_path, posix)
    # some forty blocks to share out (a block size asks inflate for the block layout too)
    names = [f"data/file-with-a-longish-name-{k}" for k in range(40)]
    for k, name in enumerate(names):
        (src / name).write_bytes(random.Random(k).randbytes(3000) * 20)
    made = []
    for threads in (1, 2):
        made.append(tmp_path / f"p{threads}")
        pack("create", "--target", "posix", "--codec", codec, "--block-size", "64K", "-C", src,
             "-o", made[-1], "run.sh", "data", threads=threads)
    assert "layout blocks (" in pack("list", made[0]).stdout
    assert made[0].read_bytes() == made[1].read_bytes()


def test_refusals_say_what_serves_in_one_line_and_leave_nothing(tmp_path):
    src = tmp_path / "src"
    src.mkdir()
    (src / "app.exe").write_bytes(b"MZ not really")
    (src / "run.sh").write_text("#!/bin/sh\n")
    bounds = "--block-size takes 65536 (64K) to 33554432 (32M) bytes, not "
    out = tmp_path / "out"
    cases = [
        # (target, options, threads, exit code, the line)
        ("win32", ["--codec", "zstd"], None, 1,
         "sxe-pack: --codec zstd makes packages for Linux targets only; use --codec lzma for "
         "win32"),
        ("win64", ["--codec", "zstd"], None, 1,
         "sxe-pack: --codec zstd makes packages for Linux targets only; use --codec lzma for "
         "win64"),
        ("win64", ["--codec", "lzma", "--no-checks"], None, 2,
         "sxe-pack: --no-checks is for --codec inflate or lz: the block layout's check values "
         "give its blocks' sizes; see sxe-pack --help"),
        *(("posix", ["--codec", "lzma", "--block-size", size], None, 2,
           f"sxe-pack: {bounds}{size}; see sxe-pack --help")
          for size in ("65535", "63K", "33M", "4G", "1.5M", "64KB", "", "-1")),
        ("posix", ["--codec", "lz", "--block-size", "1M"], None, 2,
         "sxe-pack: --block-size is for the block layout, which --codec lz does not take; see "
         "sxe-pack --help"),
        ("posix", ["--codec", "brotli"], None, 2,
         "sxe-pack: --codec takes inflate, lz, lzma or zstd, not brotli; see sxe-pack --help"),
        ("posix", ["--codec", "lzma"], "0", 1, "sxe-pack: SXE_PACK_THREADS takes 1 to 64, not 0"),
    ]
    for target, options, threads, code, line in cases:
        program = "app.exe" if target.startswith("win") else "run.sh"
        done = pack("create", "--target", target, *options, "-C", src, "-o", out, program,
                    threads=threads, check=False)
        assert (done.returncode, done.stderr) == (code, line + "\n"), options
        assert sorted(p.name for p in tmp_path.iterdir()) == ["src"], options
    # the sizes it takes, with and without a unit; with inflate it asks for the block layout
    (src / "data.bin").write_bytes(bytes(100_000))
    for codec, size, blocks in (("zstd", "65536", "2 blocks of 65536"),
                                ("lzma", "64k", "2 blocks of 65536"),
                                ("zstd", "128K", "1 block of 131072"),
                                ("inflate", "32M", "1 block of 33554432")):
        done = pack("create", "--target", "posix", "--codec", codec, "--block-size", size, "-C",
                    src, "-o", out, "run.sh", "data.bin")
        assert done.stderr == ""
        assert f"codec {codec}, 2 entries, layout blocks ({blocks} bytes)" in \
            pack("list", out).stdout, size


LONG = "n" * 200 + "/" + "m" * 60  # a name longer than a manifest line
MANY = [f"file-with-a-longish-name-{k}" for k in range(60)]
# the manifest's lines: the program's, the files', the end marker's
MANIFEST = len("run.sh\r\n") + sum(len(name) + 2 for name in MANY) + len("end\r\n")


@pytest.mark.parametrize("names, reason", [
    (MANY, f"manifest: needs {MANIFEST} bytes; the launcher holds 1,024"),
    ([LONG], f"{LONG}: name of 261 bytes; a manifest line holds 255"),
    (["end"], "end: a file named end would read as the manifest's end marker"),
])
def test_inflate_takes_the_block_layout_for_names_its_manifest_cannot_hold(tmp_path, names,
                                                                           reason):
    src = tmp_path / "src"
    src.mkdir()
    (src / "run.sh").write_text("#!/bin/sh\n")
    for k, name in enumerate(names):
        (src / name).parent.mkdir(parents=True, exist_ok=True)
        (src / name).write_text(f"file {k}\n" * k)
    package = tmp_path / "p"
    done = pack("create", "--target", "posix", "-C", src, "-o", package, "run.sh", *names)
    assert done.stderr == (f"sxe-pack: warning: the items layout cannot hold these names "
                           f"({reason}): packed in the block layout, codec inflate\n")
    assert f"codec inflate, {len(names) + 1} entries, layout blocks (1 block of " in \
        pack("list", package).stdout
    pack("verify", package)
    pack("extract", package, tmp_path / "x")
    assert files_below(tmp_path / "x") == files_below(src)
    assert szdd_of(sxe.Flavour("posix").plugin, tmp_path) in package.read_bytes()

    # lz has no block layout: it refuses them, saying which codecs take them
    done = pack("create", "--target", "posix", "--codec", "lz", "-C", src, "-o", tmp_path / "lz",
                "run.sh", *names, check=False)
    assert (done.returncode, done.stderr) == (1, f"sxe-pack: {reason} (--codec inflate or lzma "
                                                 "takes such names, in the block layout)\n")
    # names that fit keep the items layout, which every launcher runs
    pack("create", "--target", "posix", "-C", src, "-o", package, "run.sh")
    assert "codec inflate, 1 entries, layout items, with check values" in \
        pack("list", package).stdout


def test_a_hundred_thousand_small_files(tmp_path):
    """Planning and packing stay in O(n log n): 100,000 files in a hundred directories pack in
    seconds, and read back."""
    src = tmp_path / "src"
    total = 0
    for d in range(100):
        directory = src / f"dir{d:02d}"
        directory.mkdir(parents=True)
        for f in range(1000):
            data = b"file %d %d\n" % (d, f)
            (directory / f"file{f:03d}.txt").write_bytes(data)
            total += len(data)
    (src / "run.sh").write_text("#!/bin/sh\n")
    total += len("#!/bin/sh\n")
    package = tmp_path / "p"
    code, err, seconds, mib = sxe.peak_run([sxe.SXE_PACK, "create", "--target", "posix",
                                            "--codec", "lzma", "-C", src, "-o", package,
                                            "run.sh", *(f"dir{d:02d}" for d in range(100))])
    assert code == 0, err
    print(f"100,000 files: create --codec lzma {seconds:.1f} s, {mib:.0f} MiB")
    # measured: 4.7 s and 138 MiB on two cores
    assert seconds < (300 if SANITIZED else 60) and (mib < 512 or SANITIZED), (seconds, mib)
    assert pack("verify", package).stdout == f"{package}: ok, 100001 entries, {total} bytes\n"
    pack("extract", package, tmp_path / "x")
    assert (tmp_path / "x" / "dir99" / "file999.txt").read_bytes() == b"file 99 999\n"
    assert sum(1 for _ in (tmp_path / "x").rglob("*.txt")) == 100_000


def test_sxe_pack_on_windows_reads_the_block_layout(windows, tmp_path):
    """sxe-pack.exe (the other host) verifies and extracts lzma packages of either system file
    for file, and of a zstd package, which it cannot expand, says so in one line."""
    exe = windows.build / "pack" / "sxe-pack.exe"
    posix = sxe.Flavour("posix")
    src = source_tree(tmp_path, posix)
    expected = files_below(src)
    failures = []
    for codec, target in (("lzma", "posix"), ("lzma", windows.name), ("zstd", "posix")):
        flavour = sxe.Flavour(target)
        if flavour.windows:
            (src / "probe.exe").write_bytes(flavour.probe.read_bytes())
        package = tmp_path / f"app-{codec}-{target}"
        pack("create", "--target", target, "--codec", codec, "--block-size", "64K", "-C", src,
             "-o", package, program(flavour), "data")
        wanted = dict(expected, **({"probe.exe": flavour.probe.read_bytes()}
                                   if flavour.windows else {}))
        if flavour.windows:
            wanted.pop("run.sh")
        out = tmp_path / f"x-{codec}-{target}"
        verify = windows.run(exe, ["verify", sxe.wine_path(package)], timeout=120)
        extract = windows.run(exe, ["extract", sxe.wine_path(package), sxe.wine_path(out)],
                              timeout=120)
        said = verify.stderr.decode(errors="replace").strip().splitlines()
        if codec == "zstd":
            if verify.returncode == 0 or len(said) != 1 or "zstd" not in said[0] or \
                    extract.returncode == 0 or out.exists() and files_below(out):
                failures.append((codec, target, verify.returncode, said, extract.returncode))
        elif verify.returncode != 0 or extract.returncode != 0 or \
                files_below(out) != {n: d for n, d in wanted.items()}:
            failures.append((codec, target, verify.returncode, said, extract.stderr[-300:]))
    assert not failures, failures
