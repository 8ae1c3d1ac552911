# Bad layouts and moves: the module gives the reasons the referee gives, and the real game
# code ends the game on them.
import subprocess

import pytest

import kolvane

GOOD = kolvane.SAMPLE_LAYOUT


def swapped(i, j, letters=GOOD):
    s = list(letters)
    s[i], s[j] = s[j], s[i]
    return "".join(s)


BAD_LAYOUTS = [
    # The sample's letters 0, 19, 21 and 23 stand on G0, K4, L1 and L3.
    (swapped(23, 0), "the flag (l) must stand on L1 or L3, a headquarters; it stands on G0"),
    (swapped(21, 0), "a bomb (k) stands in the front row G, on G0"),
    (swapped(19, 0), "a landmine (j) stands on G0"),
    ("b" + GOOD[1:], "wrong piece counts: 司令 (a) 0 instead of 1, 军长 (b) 2 instead of 1"),
    (GOOD[:-1], "form: the layout word has 24 letters, not 25"),
    (GOOD[:-1] + "m", "form: letter 25, \"m\", is outside a..l"),
]


def check_line(kolvane_match, scripted, step, env):
    """What kolvane-match --check says of the scripted engine's first reply at `step`."""
    out = subprocess.run([kolvane_match, "--check", "cmd=" + scripted, "env=" + env],
                         capture_output=True, text=True, timeout=60).stdout
    lines = [line for line in out.splitlines() if line.startswith("  " + step + ": FAILED, ")]
    assert lines, out
    return lines[0].split(": FAILED, ", 1)[1].rsplit("; the referee ends the game", 1)[0]


@pytest.mark.parametrize("letters,reason", BAD_LAYOUTS)
def test_bad_layouts_get_the_referees_reason(letters, reason, kolvane_match, scripted):
    problem = kolvane.layout_problem(letters)
    assert problem.startswith(reason)
    assert problem == check_line(kolvane_match, scripted, "ARRAY",
                                 "FIXTURE_LAYOUT=ARRAY " + letters)
    with pytest.raises(ValueError, match="the second mover's layout is refused: "):
        kolvane.Position(GOOD, letters)
    assert kolvane.layout_problem(GOOD) == ""


BAD_FIRST_MOVES = [
    ("G0G1", "G1 holds one of your own pieces"),
    ("K4J3", "a landmine never moves"),
    ("G0E0", "the railway between G0 and E0 is blocked or broken"),
    ("G2E2", "G2 to E2 is neither a one-square step nor a straight railway run"),
    ("G1F1", "G1-F1 crosses a mountain border"),
    ("H0H1", ""),  # legal: into an empty camp
    ("G0F", "form (\"字符串长度不足\")"),
    ("G0Z0", "off the board (\"下标越界\")"),
]


@pytest.mark.parametrize("move,reason", BAD_FIRST_MOVES)
def test_bad_moves_get_the_referees_reason(move, reason, kolvane_match, scripted):
    position = kolvane.Position()
    problem = position.move_problem(move)
    assert problem.startswith(reason), problem
    if not reason:
        return
    said = check_line(kolvane_match, scripted, "BESTMOVE", "FIXTURE_MOVES=" + move)
    assert said.endswith(problem)
    before = position.board
    with pytest.raises(ValueError) as refused:
        position.play(move)
    assert str(refused.value) == problem
    assert position.board == before and position.to_move == 0


def test_the_game_code_ends_games_on_them(chess, scripted):
    bad = kolvane.play(kolvane.Engine(scripted, env={"FIXTURE_LAYOUT": "ARRAY " + BAD_LAYOUTS[0][0]}),
                       chess)
    assert (bad["ending"], bad["culprit"], bad["winner"], bad["layouts"][0]) == (
        "bad layout by fixture_scripted", 0, 1, None)
    illegal = kolvane.play(chess, lambda view: "L0K0")
    assert (illegal["ending"], illegal["culprit"], illegal["winner"]) == (
        "illegal move by <lambda>", 1, 0)
    assert len(illegal["moves"]) == 1
