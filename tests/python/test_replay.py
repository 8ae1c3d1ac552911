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


LETTERS = " abcdefghijkl"


def test_fights_of_the_records_follow_the_fight_table(tournament_records):
    fights = 0
    for record in tournament_records:
        position = kolvane.Position(*record["layouts"], LIMIT, MAX_MOVES)
        for m in record["moves"]:
            board = position.board
            square = lambda s: (ord(s[0]) - ord("A")) * 5 + int(s[1])  # noqa: E731
            attacker, defender = board[square(m["from"])], board[square(m["to"])]
            if defender != 0:
                fights += 1
                assert kolvane.fight(LETTERS[abs(attacker)], LETTERS[abs(defender)]) == m["result"]
            move = m["from"] + m["to"]
            position.play(kolvane.turn(move) if m["side"] == 1 else move)
    assert fights > 100


def test_batch_play_plays_what_play_plays_and_refuses_alike(tournament_records):
    positions = list(sampled_positions(tournament_records))[:40]
    moves = [p.legal_moves()[0] if i % 3 else "L3K3" for i, p in enumerate(positions)]
    singles = [p.copy() for p in positions]
    boards = [p.board for p in positions]
    results = kolvane.batch_play(positions, moves)
    for position, single, board, move, result in zip(positions, singles, boards, moves, results):
        if single.move_problem(move):
            assert result == -1 and position.board == board
        else:
            assert result == single.play(move)
            assert position.board == single.board and position.to_move == single.to_move
    assert -1 in results and any(r >= 0 for r in results)
