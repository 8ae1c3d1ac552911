# The reset/step environment.
import os
import random

import pytest

import kolvane


def test_random_games_run_to_an_end_with_consistent_rewards():
    for side in (0, 1):
        env = kolvane.Env(side=side, seed=side, max_moves=400)
        rng = random.Random(side)
        view = env.reset()
        assert view.side == side
        for _ in range(400):
            view, reward, done, info = env.step(kolvane.random_agent(view, rng))
            if done:
                break
        assert done
        expected = 0.0 if info["winner"] is None else (1.0 if info["winner"] == side else -1.0)
        assert reward == expected
        # A side left without a legal move loses by the move it cannot make.
        assert info["ending"] in ("flag taken", "no-capture limit", "max moves",
                                  "illegal move", "illegal move by the opponent")


def test_a_refused_move_loses_with_the_reason():
    env = kolvane.Env(seed=1)
    env.reset()
    view, reward, done, info = env.step("G0G1")
    assert (reward, done, info["ending"], info["winner"]) == (-1.0, True, "illegal move", 1)
    assert info["reason"] == "G1 holds one of your own pieces"
    # A new game after reset is played from the start again.
    assert env.reset().history == [] and len(env.reset().legal_moves()) == 34


def test_a_match_environment_plays_the_sample_engine_under_the_referee():
    chess = os.environ["KOLVANE_CHESS"]
    for side in (0, 1):
        env = kolvane.MatchEnv(chess, side=side, max_moves=300)
        rng = random.Random(side)
        view, done = env.reset(), False
        while not done:
            view, reward, done, info = env.step(kolvane.random_agent(view, rng))
        record = info["record"]
        assert info["ending"] == record["ending"] and record[("first", "second")[side]]["name"] == "env"
        assert reward == (0.0 if record["winner"] is None else
                          (1.0 if record["winner"] == side else -1.0))
        assert view.history == kolvane.replay(record, max_moves=300).view(side).history

    env = kolvane.MatchEnv(chess)
    env.reset()
    view, reward, done, info = env.step("G0G1")
    assert (reward, done, info["ending"]) == (-1.0, True, "illegal move by env")
    assert info["reason"] == "G1 holds one of your own pieces"

    # An engine whose layout is refused ends the game before the side's first move.
    broken = kolvane.Engine(os.environ["KOLVANE_SCRIPTED"], env={"FIXTURE_LAYOUT": "ARRAY x"})
    with pytest.raises(RuntimeError, match="before this side's first move: bad layout by"):
        kolvane.MatchEnv(broken, side=1).reset()
