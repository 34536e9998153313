"""Installation: the Debian package built from the same build, and the tour a
newcomer runs first."""

import os
import shutil
import subprocess

import pytest

from conftest import REPO, ml_binary

BUILD = ml_binary().parent


@pytest.mark.skipif(not (BUILD / "CPackConfig.cmake").exists(), reason="no CMake build")
@pytest.mark.skipif(shutil.which("dpkg-deb") is None, reason="dpkg-deb missing")
def test_debian_package_declares_its_dependencies(tmp_path):
    subprocess.run(["cpack", "-G", "DEB", "--config", str(BUILD / "CPackConfig.cmake"),
                    "-B", str(tmp_path)], check=True, capture_output=True, timeout=600)
    packages = list(tmp_path.glob("*.deb"))
    assert len(packages) == 1
    info = subprocess.run(["dpkg-deb", "--info", str(packages[0])], check=True,
                          capture_output=True, text=True).stdout
    depends = next(line for line in info.splitlines() if line.strip().startswith("Depends:"))
    for needed in ("libcurl4", "libssl3", "libc6", "ca-certificates"):
        assert needed in depends
    files = subprocess.run(["dpkg-deb", "--contents", str(packages[0])], check=True,
                           capture_output=True, text=True).stdout
    assert "/usr/lib/nimbrel/plugins/machine-learning/machine-learning\n" in files
    assert "/usr/lib/nimbrel/plugins/machine-learning/machine-learning-net.so\n" in files


@pytest.mark.skipif(os.environ.get("ML_BINARY") not in (None, str(REPO / "build" / "machine-learning")),
                    reason="the tour builds and runs build/machine-learning")
def test_the_tour_walks_the_whole_life_cycle():
    proc = subprocess.run([str(REPO / "scripts" / "tour")], capture_output=True, text=True,
                          timeout=900, stdin=subprocess.DEVNULL)
    assert proc.returncode == 0, proc.stdout[-3000:] + proc.stderr[-3000:]
    for step in ("train model.zip training-runs.yml", "monitor training-runs", "store training-runs",
                 "list models", "deploy ", "score score.json", "list deployments",
                 "delete deployments", "delete models", "delete training-runs"):
        assert "$ nb ml " + step in proc.stdout
    assert proc.stdout.rstrip().endswith("The tour is complete.")
