# cmake --install puts a package that works where it was put.
import os
import subprocess
import sys

import pytest

from conftest import program

GAME = """
import kolvane, sys
assert kolvane.__file__.startswith(sys.argv[1]), kolvane.__file__
record = kolvane.play(kolvane.random_agent, sys.argv[1] + "/bin/chess")
print(record["ending"], record["second"]["name"])
"""


def test_the_installed_package_plays_a_game(tmp_path):
    cmake, build = program("KOLVANE_CMAKE"), program("KOLVANE_BUILD")
    prefix = tmp_path / "prefix"
    subprocess.run([cmake, "--install", build, "--prefix", str(prefix)], check=True,
                   timeout=120, stdout=subprocess.DEVNULL)
    package = prefix / "lib" / "python3" / "dist-packages"
    env = dict(os.environ, PYTHONPATH=str(package))
    out = subprocess.run([sys.executable, "-c", GAME, str(prefix)], env=env, cwd=tmp_path,
                         capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split()[-1] == "chess", out.stdout
