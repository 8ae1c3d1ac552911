# Real records replayed through the module, and the module's legal moves against the
# referee's judgement of every move.
import itertools

import kolvane
from conftest import LIMIT, MAX_MOVES

SQUARES = [r + c for r in "ABCDEFGHIJKL" for c in "01234"]
ALL_MOVES = [a + b for a, b in itertools.product(SQUARES, SQUARES)]


def test_every_record_replays_to_the_runners_ending(tournament_records):
    seen = set()
    for record in tournament_records:
        ending = record["ending"]
        position = kolvane.replay(record, LIMIT, MAX_MOVES)
        if ending in ("flag taken", "no-capture limit", "max moves"):
            assert position.ending == ending, record["index"]
            assert position.winner == record["winner"], record["index"]
            seen.add(ending)
        else:
            # Decided off the board: the game was still on after its last recorded move.
            assert not position.over, record["index"]
            if ending.startswith("illegal move by "):
                assert position.to_move == record["culprit"]
                assert record["winner"] == 1 - record["culprit"]
                seen.add("illegal move")
    assert seen == {"flag taken", "no-capture limit", "max moves", "illegal move"}


def sampled_positions(records, every=9):
    for record in records:
        position = kolvane.Position(*record["layouts"], LIMIT, MAX_MOVES)
        for number, m in enumerate(record["moves"]):
            if position.over:
                break
            if number % every == 0:
                yield position.copy()
            move = m["from"] + m["to"]
            position.play(kolvane.turn(move) if m["side"] == 1 else move)


def test_legal_moves_of_sampled_positions_equal_the_referees_judgement(tournament_records):
    positions = list(sampled_positions(tournament_records))
    assert len(positions) > 50
    batch = kolvane.batch_legal_moves(positions)
    for position, batched in zip(positions, batch):
        side = position.to_move
        legal = position.legal_moves()
        judged = [m for m in ALL_MOVES if position.move_problem(m) == ""]
        assert legal == judged
        assert batched == legal
        # What the side was told is enough to know its moves.
        assert position.view(side).legal_moves() == legal
        # The other side's own moves, from what it was told, as the rules give them.
        assert position.view(1 - side).legal_moves() == position.legal_moves(1 - side)
