"""The plug-ins as built: what they import and export, their size, and a full disk."""

import pathlib
import re
import shutil
import subprocess

import pytest

import sxe

KERNEL32_CALLS = {"CreateFileA", "LocalAlloc", "WriteFile", "LocalFree", "CloseHandle",
                  "DeleteFileA", "GetLastError"}


@pytest.mark.parametrize("name, exports", [
    ("inflate", [(1, b"DllInflate"), (2, b"DllInflateChecked"), (3, b"DllExpandBlock")]),
    ("lzma", [(1, b"DllExpandBlock")])])
def test_plugin_dll_imports_kernel32_calls_and_exports_its_codec(windows_image, name, exports):
    windows = windows_image
    pefile = pytest.importorskip("pefile")
    dll = windows.build / name / (name + ".dll")
    pe = pefile.PE(str(dll))
    imports = {entry.dll.decode().upper(): {i.name.decode() for i in entry.imports}
               for entry in pe.DIRECTORY_ENTRY_IMPORT}
    assert list(imports) == ["KERNEL32.DLL"]
    if name == "inflate":
        assert imports["KERNEL32.DLL"] == KERNEL32_CALLS
    table = pe.DIRECTORY_ENTRY_EXPORT
    assert pe.get_string_at_rva(table.struct.Name) == name.encode() + b".dll"
    assert sorted((s.ordinal, s.name) for s in table.symbols) == exports
    assert pe.FILE_HEADER.Machine == windows.machine and pe.is_dll()
    assert pe.OPTIONAL_HEADER.Magic == windows.magic
    size = dll.stat().st_size
    print(f"{windows.name} {name}.dll: {size} bytes")
    assert size < windows.plugin_limit
    # the entry routine is the library's own, in its code (a wrong entry name makes ld pick
    # another place)
    entry = pe.OPTIONAL_HEADER.AddressOfEntryPoint
    code = [s for s in pe.sections if s.contains_rva(entry)]
    assert code and code[0].Characteristics & 0x20000000, "entry point outside the code"


LAUNCHER_NEEDS = {"CreateProcessA", "FindResourceA", "LoadLibraryA", "GetExitCodeProcess",
                  "ExitProcess", "DeleteFileA"}


def test_launcher_image_is_a_gui_program_with_its_code(windows_image):
    """The launcher stub: a GUI image of its flavour whose code calls what a run needs. A
    launcher linked with a wrong entry name keeps almost no code, and none of these calls."""
    windows = windows_image
    pefile = pytest.importorskip("pefile")
    pe = pefile.PE(str(windows.stub))
    assert pe.FILE_HEADER.Machine == windows.machine and not pe.is_dll()
    assert pe.OPTIONAL_HEADER.Magic == windows.magic
    assert pe.OPTIONAL_HEADER.Subsystem == 2  # GUI
    imported = {i.name.decode() for entry in pe.DIRECTORY_ENTRY_IMPORT for i in entry.imports
                if i.name}
    assert LAUNCHER_NEEDS <= imported, LAUNCHER_NEEDS - imported
    print(f"{windows.name} sxe-launcher.exe: {windows.stub.stat().st_size} bytes")


@pytest.mark.parametrize("name, exports, needs", [
    ("inflate", {"DllInflate", "DllInflateChecked", "DllExpandBlock"}, "libz.so.1"),
    ("lzma", {"DllExpandBlock"}, None),
    ("zstd", {"DllExpandBlock"}, "libzstd.so.1")])
def test_plugin_so_exports_only_its_codec(name, exports, needs):
    so = sxe.Flavour("posix").build / name / (name + ".so")
    symbols = subprocess.run(["nm", "-D", "--defined-only", str(so)], capture_output=True,
                             text=True, check=True).stdout.split()
    functions = {symbols[i + 2] for i in range(0, len(symbols) - 2, 3) if symbols[i + 1] == "T"}
    assert functions == exports
    dynamic = subprocess.run(["readelf", "-d", str(so)], capture_output=True, text=True,
                             check=True).stdout
    needed = set(re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic))
    # the system's library of its codec alone (a sanitizer's build adds its run-time)
    codec_libraries = {"libz.so.1", "libzstd.so.1"}
    assert needed & codec_libraries == ({needs} if needs else set()), needed


def test_plugin_on_a_full_disk_fails_and_leaves_no_file(flavour, tmpfs):
    small_disk = tmpfs(64)
    unit = flavour.build / "tests" / ("sxe_unit_tests" + flavour.exe)
    env = dict(SXE_INFLATE_MODULE=str(flavour.plugin), SXE_SMALL_DISK=flavour.path(small_disk))
    done = flavour.run(unit, ["--gtest_filter=Plugin.DiskFull*"], env=env, timeout=120)
    out = done.stdout.decode(errors="replace")
    assert done.returncode == 0, (out, done.stderr)
    assert "[  PASSED  ] 1 test" in out and "SKIPPED" not in out, (out, done.stderr)


def test_package_on_a_full_disk_fails_cleanly(flavour, tmpfs, tmp_path):
    """An entry that does not fit: the run fails and leaves the disk as it was."""
    entries = [("probe" + flavour.exe, flavour.probe.read_bytes()), ("d\\small", b"s" * 100),
               ("d\\big", bytes(4 << 20))]
    built = flavour.assemble(flavour.items(tmp_path, entries), tmp_path / ("app" + flavour.exe))
    room = built.stat().st_size + 2 * len(entries[0][1]) + (64 << 10)
    small_disk = tmpfs(room // 1024)
    package = pathlib.Path(shutil.copy(built, small_disk / built.name))
    sxe.assert_failed(flavour, flavour.run(package))
    assert sxe.tree(small_disk) == [package.name]
