"""posix packages run on every Linux from glibc 2.17 on: the launchers and plug-ins of both posix
flavours need no symbol version of the C library newer than that, whatever glibc built them."""

import os
import re
import subprocess

import pytest

import sxe

BASELINE = (2, 17)


def newer_symbols(image):
    """The versions newer than the baseline that image needs, each with its symbols."""
    symbols = subprocess.run(["readelf", "-W", "--dyn-syms", str(image)], capture_output=True,
                             text=True, check=True).stdout
    needs = subprocess.run(["readelf", "-W", "-V", str(image)], capture_output=True, text=True,
                           check=True).stdout
    newer = {}
    for version in set(re.findall(r"Name: GLIBC_([\d.]+)", needs)):
        if tuple(map(int, version.split("."))) > BASELINE:
            newer[version] = re.findall(rf"(\S+)@GLIBC_{re.escape(version)}\b", symbols)
    return newer


@pytest.mark.parametrize("name", sxe.POSIX_FLAVOURS)
def test_posix_images_need_no_glibc_newer_than_the_baseline(name):
    if os.environ.get("SXE_SANITIZED"):
        pytest.skip("the sanitizers' build brings run-times of its own and makes no images for "
                    "users")
    if not sxe.built(name):
        pytest.skip(f"{name} not built")
    flavour = sxe.Flavour(name)
    faults = flavour.build / "sxe-launcher-faults"
    for image in (flavour.stub, flavour.plugin, faults):
        assert newer_symbols(image) == {}, image
    # the calls that older systems keep outside libc.so.6 are found there
    needed = subprocess.run(["readelf", "-d", str(flavour.stub)], capture_output=True, text=True,
                            check=True).stdout
    assert "[libdl.so.2]" in needed and "[libpthread.so.0]" in needed, needed
