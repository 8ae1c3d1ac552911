# Games played by the runner's game code from Python: engine programs, and Python functions
# that play against the sample engine over real pipes.
import json
import os
import random
import signal
import subprocess
import sys
import time

import pytest

import kolvane


def without_times(record):
    r = dict(record)
    r["moves"] = [{k: v for k, v in m.items() if k != "ms"} for m in record["moves"]]
    for key in ("first", "second", "log", "log_missing"):
        r.pop(key, None)
    return r


def test_two_engines_give_the_record_kolvane_match_writes(tmp_path, kolvane_match, chess):
    seeded = kolvane.Engine(os.environ["KOLVANE_SEEDED"], args=["--lose", "0"],
                            name="steady")
    # The runner gives game pair p the seed --seed + p; play() takes the game's own.
    mine = kolvane.play(chess, seeded, no_capture_limit=40, max_moves=90, seed=6)
    records = tmp_path / "r.jsonl"
    subprocess.run([kolvane_match, "--engine", chess, "--engine", "cmd=" + seeded.cmd,
                    "arg=--lose", "arg=0", "name=steady", "--games", "1", "--limit", "40",
                    "--max-moves", "90", "--seed", "5", "--no-logs", "--quiet",
                    "--records", str(records)],
                   check=True, timeout=120, stdout=subprocess.DEVNULL, cwd=tmp_path)
    theirs = json.loads(records.read_text())
    assert without_times(mine) == without_times(theirs)
    assert (mine["first"]["name"], mine["second"]) == ("chess", theirs["second"])
    assert mine["moves"] and mine["ending"] in ("flag taken", "max moves", "no-capture limit")


class Watcher:
    """A random legal mover that keeps what it was shown at every turn."""

    def __init__(self, seed):
        self.rng, self.seen = random.Random(seed), []
        self.name = "watcher"

    def __call__(self, view):
        self.seen.append((len(view.history), view.own, view.opponent, view.flag))
        return kolvane.random_agent(view, self.rng)


def assert_views_as_told(record, agent, side):
    """What the referee's lines told the agent at each turn is what the module says the side
    knows there."""
    position = kolvane.Position(*record["layouts"])
    told = iter(agent.seen)
    for m in record["moves"]:
        if m["side"] == side:
            history, own, opponent, flag = next(told)
            view = position.view(side)
            assert (len(view.history), view.own, view.opponent, view.flag) == (
                history, own, opponent, flag)
        move = m["from"] + m["to"]
        position.play(kolvane.turn(move) if m["side"] == 1 else move)


@pytest.mark.parametrize("side", [0, 1])
def test_a_python_agent_plays_a_whole_game_against_the_sample_engine(side, chess):
    agent = Watcher(seed=side)
    record = kolvane.play(*((agent, chess) if side == 0 else (chess, agent)), seed=3)
    assert record["ending"] in ("flag taken", "no-capture limit")
    assert record[("first", "second")[side]] == {"name": "watcher", "path": ""}
    assert agent.seen and len(record["moves"]) >= 2 * len(agent.seen) - 1
    assert_views_as_told(record, agent, side)


def test_the_disclosed_flag_reaches_the_view(chess):
    # Some of these games see the sample engine's 司令 fall, and its flag disclosed.
    for seed in range(20):
        agent = Watcher(seed)
        record = kolvane.play(agent, chess)
        if any(flag != "00" for _, _, _, flag in agent.seen):
            break
    else:
        pytest.fail("no game of the 20 disclosed a flag")
    assert {flag for _, _, _, flag in agent.seen} <= {"00", "A1", "A3"}
    assert_views_as_told(record, agent, 0)


def test_an_agents_error_ends_its_side_and_is_raised(chess):
    def broken(view):
        raise ZeroDivisionError("agent bug")

    with pytest.raises(ZeroDivisionError, match="agent bug"):
        kolvane.play(broken, chess, time=5)


def test_a_program_that_cannot_start_is_refused(tmp_path, chess):
    with pytest.raises(RuntimeError, match="engine 'nothing' .*not found on PATH"):
        kolvane.play("nothing", chess)
    with pytest.raises(ValueError, match="layout refused: the flag"):
        kolvane.play(kolvane.random_agent, chess, layouts=("l" + "b" * 24, kolvane.SAMPLE_LAYOUT))


def test_ctrl_c_ends_the_game_at_once(tmp_path, chess, scripted):
    # The scripted engine takes 30 s over its first move; the interrupt must not wait for it.
    code = ("import kolvane, sys\n"
            "kolvane.play(kolvane.Engine(sys.argv[1], args=[sys.argv[3]], env={'FIXTURE_MODE': 'slow:1', "
            "'FIXTURE_DELAY_MS': '30000', 'FIXTURE_LOG': sys.argv[3]}), sys.argv[2])\n")
    log = tmp_path / "lines"
    game = subprocess.Popen([sys.executable, "-c", code, scripted, chess, str(log)],
                            stderr=subprocess.PIPE, text=True)
    try:
        for _ in range(100):  # until the engine has its first GO
            if log.exists() and "GO" in log.read_text():
                break
            time.sleep(0.05)
        started = time.monotonic()
        game.send_signal(signal.SIGINT)
        _, err = game.communicate(timeout=10)
    finally:
        game.kill()
        game.wait()
    assert time.monotonic() - started < 5
    assert "KeyboardInterrupt" in err
    # The engine was ended with the game (its argument marks it among the processes).
    assert not [p for p in os.listdir("/proc") if p.isdigit() and str(log) in cmdline(p)]


def cmdline(pid):
    try:
        with open("/proc/%s/cmdline" % pid, "rb") as f:
            return f.read().decode("utf-8", "replace")
    except OSError:
        return ""


def test_an_agent_out_of_time_loses_on_time(chess):
    def slow(view):
        time.sleep(1.5)
        return kolvane.random_agent(view)

    record = kolvane.play(chess, slow, time=1)
    assert (record["ending"], record["winner"], record["culprit"]) == ("loss on time", 0, 1)
