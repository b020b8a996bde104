"""Fixtures of the end-to-end tests. A test that takes `flavour` runs once for each flavour,
one that takes `posix` once for each posix flavour, one that takes `windows` once for each
Windows flavour; a flavour this host cannot run is
skipped with the reason the build found. `windows_image` gives each Windows flavour that was
built, for tests that read its files without running them."""

import subprocess

import pytest

import sxe


def pytest_generate_tests(metafunc):
    if "flavour" in metafunc.fixturenames:
        metafunc.parametrize("flavour", [*sxe.POSIX_FLAVOURS, *sxe.WINDOWS_FLAVOURS],
                             indirect=True)
    if "posix" in metafunc.fixturenames:
        metafunc.parametrize("posix", sxe.POSIX_FLAVOURS, indirect=True)
    for fixture in ("windows", "windows_image"):
        if fixture in metafunc.fixturenames:
            metafunc.parametrize(fixture, sxe.WINDOWS_FLAVOURS, indirect=True)


def _runnable(name):
    if not sxe.runs(name):
        pytest.skip(f"{name} does not run here: {sxe.NOT_RUN.get(name, 'not built')}")
    return sxe.Flavour(name)


@pytest.fixture
def flavour(request):
    return _runnable(request.param)


@pytest.fixture
def windows(request):
    return _runnable(request.param)


@pytest.fixture
def windows_image(request):
    """A Windows flavour whose images are read, not run: also where it cannot run."""
    if not sxe.built(request.param):
        pytest.skip(f"{request.param} not built")
    return sxe.Flavour(request.param)


@pytest.fixture
def posix(request):
    """Each posix flavour: Linux on x86-64, and on 64-bit ARM."""
    return _runnable(request.param)


@pytest.fixture
def tmpfs(tmp_path):
    """Mounts real small file systems (tmpfs; needs root): tmpfs(kib, options) gives a
    directory, unmounted when the test ends."""
    mounts = []

    def mount(kib, options=""):
        where = tmp_path / f"fs{len(mounts)}"
        where.mkdir()
        opts = f"size={kib}k" + (f",{options}" if options else "")
        if subprocess.run(["mount", "-t", "tmpfs", "-o", opts, "tmpfs", str(where)],
                          capture_output=True).returncode != 0:
            pytest.skip("cannot mount a tmpfs here")
        mounts.append(where)
        return where
    yield mount
    for where in mounts:
        subprocess.run(["umount", "-l", str(where)])
