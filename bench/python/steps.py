"""Random games from Python: how many moves a second the module judges and plays.

    PYTHONPATH=build/python python3 bench/python/steps.py [SECONDS]

Each line times one way of playing whole random games for about SECONDS (default 2):
legal moves and a move per step, the same for many positions at once, and the
environment's step with its random opponent.
"""
import random
import sys
import time

import kolvane

SECONDS = float(sys.argv[1]) if len(sys.argv) > 1 else 2.0


def report(what, steps, seconds):
    print("%-44s %10.0f steps/s  (%d steps)" % (what, steps / seconds, steps))


def positions_one_by_one(rng):
    steps, start = 0, time.perf_counter()
    while time.perf_counter() - start < SECONDS:
        p = kolvane.Position()
        while not p.over:
            moves = p.legal_moves()
            if not moves:
                break
            p.play(rng.choice(moves))
            steps += 1
    report("Position: legal_moves + play", steps, time.perf_counter() - start)


def positions_in_batches(rng, size=64):
    steps, start = 0, time.perf_counter()
    while time.perf_counter() - start < SECONDS:
        games = [kolvane.Position() for _ in range(size)]
        while games:
            moves = kolvane.batch_legal_moves(games)
            live = [(g, m) for g, m in zip(games, moves) if m]
            if not live:
                break
            games = [g for g, _ in live]
            kolvane.batch_play(games, [rng.choice(m) for _, m in live])
            steps += len(games)
            games = [g for g in games if not g.over]
    report("batch_legal_moves + batch_play (%d games)" % size, steps,
           time.perf_counter() - start)


def legal_moves_only():
    p = kolvane.Position()
    calls, start = 0, time.perf_counter()
    while time.perf_counter() - start < SECONDS:
        p.legal_moves()
        calls += 1
    report("legal_moves of the starting position", calls, time.perf_counter() - start)


def environment(rng):
    env = kolvane.Env(seed=1)
    steps, start = 0, time.perf_counter()
    while time.perf_counter() - start < SECONDS:
        view, done = env.reset(), False
        while not done:
            view, _, done, _ = env.step(kolvane.random_agent(view, rng))
            steps += 1
    report("Env.step (agent's and opponent's moves)", steps, time.perf_counter() - start)


if __name__ == "__main__":
    rng = random.Random(1)
    legal_moves_only()
    positions_one_by_one(rng)
    positions_in_batches(rng)
    environment(rng)
