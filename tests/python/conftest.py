# Paths of this build's programs, from CTest's environment, and one real tournament's records.
import json
import os
import subprocess

import pytest


def program(variable):
    path = os.environ.get(variable)
    if not path:
        pytest.skip(variable + " is not set: run the tests through ctest")
    return path


@pytest.fixture(scope="session")
def chess():
    return program("KOLVANE_CHESS")


@pytest.fixture(scope="session")
def scripted():
    return program("KOLVANE_SCRIPTED")


@pytest.fixture(scope="session")
def kolvane_match():
    return program("KOLVANE_MATCH")


# The tournament below: its no-capture limit and move limit, which a record does not hold.
LIMIT, MAX_MOVES = 40, 100


@pytest.fixture(scope="session")
def tournament_records(tmp_path_factory, kolvane_match, chess):
    """Every record of a round robin played by the real kolvane-match: the sample engine, two
    seeded test engines (one gives games away by an illegal move) and the example Python
    engine, so that flags, illegal moves, the no-capture limit and the move limit all end
    games."""
    seeded = program("KOLVANE_SEEDED")
    folder = tmp_path_factory.mktemp("tournament")
    example = os.path.join(program("KOLVANE_SOURCE"), "docs", "examples", "engine.py")
    engines = [
        {"name": "chess", "cmd": chess},
        {"name": "steady", "cmd": seeded, "args": ["--lose", "0"]},
        {"name": "shaky", "cmd": seeded, "args": ["--lose", "50"]},
        {"name": "py", "cmd": "/usr/bin/python3", "args": [example]},
    ]
    (folder / "engines.json").write_text(json.dumps(engines))
    records = folder / "records.jsonl"
    subprocess.run(
        [kolvane_match, "--engines", str(folder / "engines.json"), "--games", "4",
         "--limit", str(LIMIT), "--max-moves", str(MAX_MOVES), "--seed", "7",
         "--concurrency", "4", "--no-logs", "--quiet", "--records", str(records)],
        check=True, timeout=240, stdout=subprocess.DEVNULL, cwd=folder)
    return [json.loads(line) for line in records.read_text().splitlines()]
