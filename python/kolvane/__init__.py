"""The rules and the referee of Kolvane (Junqi) for Python.

Squares and letters are the protocol's: rows A to L, columns 0 to 4, pieces a (司令) to
l (军旗). A move is four characters such as "G0F0", always in the own view of the side that
makes it, where that side moves from rows G to L (the second mover's squares are the board
turned by 180 degrees; `turn` converts). Game records list moves in board coordinates.
"""

import json
import os
import queue
import random
import shutil
import socket
import tempfile
import threading

from ._kolvane import (  # noqa: F401
    DEFAULT_NO_CAPTURE_LIMIT,
    DEFAULT_TIME,
    PIECE_FACES,
    SAMPLE_LAYOUT,
    Position,
    View,
    batch_legal_moves,
    batch_play,
    fight,
    layout_problem,
    turn,
    _play_match,
)

_RELAY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "kolvane-relay")
# How long the relay of a Python side may take to call back once its game has started.
_CONNECT_SECONDS = 10.0
# A function side's wait for its next line is cut into slices this long, to see the game end.
_SLICE_SECONDS = 0.2


def random_agent(view, rng=random):
    """A first agent: any legal move, chosen at random (an illegal one when there is none)."""
    moves = view.legal_moves()
    return rng.choice(moves) if moves else "0000"


class Engine:
    """An engine program, as kolvane-match's --engine takes it."""

    def __init__(self, cmd, args=(), name=None, dir=None, env=None, time=None):
        self.cmd, self.args, self.name = cmd, list(args), name
        self.dir, self.env, self.time = dir, dict(env or {}), time

    def _side(self):
        side = {"cmd": self.cmd, "args": self.args, "env": self.env}
        if self.name:
            side["name"] = self.name
        if self.dir:
            side["dir"] = self.dir
        if self.time:
            side["time"] = self.time
        return side


class _FunctionSide:
    """Plays a Python function as an engine: the referee starts the relay program, which hands
    the lines to this thread through a local socket."""

    def __init__(self, agent, layout, name):
        problem = layout_problem(layout)
        if problem:
            raise ValueError("layout refused: " + problem)
        self.agent, self.layout, self.name = agent, layout, name
        self.folder = tempfile.mkdtemp(prefix="kolvane-")
        self.path = os.path.join(self.folder, "socket")
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        self.listener.bind(self.path)
        self.listener.listen(1)
        self.done = threading.Event()
        self.error = None
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def side(self):
        return {"cmd": _RELAY, "args": [self.path], "name": self.name, "relay": True}

    def close(self):
        self.done.set()
        self.thread.join(timeout=_CONNECT_SECONDS)
        self.listener.close()
        shutil.rmtree(self.folder, ignore_errors=True)
        if self.error is not None:
            raise self.error

    def _serve(self):
        self.listener.settimeout(_SLICE_SECONDS)
        waited = 0.0
        conn = None
        while conn is None and not self.done.is_set() and waited < _CONNECT_SECONDS:
            try:
                conn, _ = self.listener.accept()
            except socket.timeout:
                waited += _SLICE_SECONDS
        if conn is None:
            return
        with conn:
            conn.settimeout(_SLICE_SECONDS)
            try:
                self._play(conn)
            except OSError:
                pass  # the relay has gone: the game is over, whatever the side was doing
            except Exception as e:  # a line this side could not follow
                self.error = e

    def _play(self, conn):
        pending, view, last = b"", None, None
        while not self.done.is_set():
            try:
                data = conn.recv(4096)
            except socket.timeout:
                continue
            if not data:
                return
            pending += data
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                words = line.decode("ascii", "replace").split()
                if not words:
                    continue
                reply = None
                if words[0] == "INFORMATION":
                    reply = "NAME " + self.name
                elif words[0] == "START" and len(words) >= 2:
                    view = View(self.layout, int(words[1]))
                    reply = "ARRAY " + self.layout
                elif words[0] == "GO" and len(words) == 4 and view is not None:
                    view.tell_opponent(words[1], int(words[2]), words[3])
                    try:
                        last = str(self.agent(view))
                    except Exception as e:  # the game sees the side crash; the caller gets it
                        self.error = e
                        return
                    reply = "BESTMOVE " + last
                elif words[0] == "RESULT" and len(words) == 3 and view is not None:
                    view.tell_own(last, int(words[1]), words[2])
                elif words[0] == "END":
                    return
                if reply is not None:
                    conn.send((reply + "\n").encode("utf-8", "replace"))


def _name_of(agent, fallback):
    name = getattr(agent, "name", None) or getattr(agent, "__name__", None) or fallback
    return "".join(c for c in str(name) if not c.isspace()) or fallback


def play(first, second, *, time=DEFAULT_TIME, no_capture_limit=DEFAULT_NO_CAPTURE_LIMIT,
         max_moves=0, seed=0, log_dir=None, layouts=(SAMPLE_LAYOUT, SAMPLE_LAYOUT),
         handshake_timeout=0, whole_replies=False, exit_grace=1000):
    """Plays one game, judged by the runner's own game code, and returns its game record (the
    runner's records format, as a dict).

    `first` moves first. Each side is an engine program (a path, or an Engine) or a function
    that takes the side's View and returns its move in the own view; a function side lays out
    `layouts[side]`, answers NAME with its name, and is timed like an engine. An exception in
    a function ends its side (the game records a crash) and is raised here after the game.
    """
    sides, functions = [], []
    try:
        for index, who in enumerate((first, second)):
            if isinstance(who, Engine):
                sides.append(who._side())
            elif isinstance(who, (str, os.PathLike)):
                sides.append(Engine(os.fspath(who))._side())
            elif callable(who):
                f = _FunctionSide(who, layouts[index], _name_of(who, "python"))
                functions.append(f)
                sides.append(f.side())
            else:
                raise TypeError("a side is an engine program or a function of a View")
        line = _play_match(sides[0], sides[1], time, no_capture_limit, max_moves, seed,
                           os.fspath(log_dir) if log_dir else "", handshake_timeout,
                           whole_replies, exit_grace)
    finally:
        errors = []
        for f in functions:
            try:
                f.close()
            except Exception as e:
                errors.append(e)
    if errors:
        raise errors[0]
    return json.loads(line)


def replay(record, no_capture_limit=DEFAULT_NO_CAPTURE_LIMIT, max_moves=0):
    """Replays a game record (a dict or its JSON line) through the rules: the Position after its
    last move. Raises ValueError with the referee's reason at the first move the rules refuse or
    whose result differs from the record's."""
    if isinstance(record, str):
        record = json.loads(record)
    first, second = record["layouts"]
    if first is None or second is None:
        raise ValueError("the record lacks a layout: the game ended before it began")
    position = Position(first, second, no_capture_limit, max_moves)
    for number, m in enumerate(record["moves"], 1):
        move = m["from"] + m["to"]
        if m["side"] == 1:
            move = turn(move)
        if m["side"] != position.to_move:
            raise ValueError("move %d is not the turn of side %d" % (number, m["side"]))
        problem = position.move_problem(move)
        if problem:
            raise ValueError("move %d (%s): %s" % (number, move, problem))
        result = position.play(move)
        if result != m["result"]:
            raise ValueError("move %d (%s): result %d, the record says %d"
                             % (number, move, result, m["result"]))
    return position


class Env:
    """A plain reset/step environment over one side's view, against a function in the same
    process (a random legal mover by default), judged by Position.

    reset() returns the agent's View; step(move) returns (view, reward, done, info): reward 1
    for a win, -1 for a loss, 0 otherwise; info has "ending", "winner" and, for a refused move,
    "reason". A refused move loses, as it does against the referee.
    """

    def __init__(self, opponent=None, side=0, layout=SAMPLE_LAYOUT,
                 opponent_layout=SAMPLE_LAYOUT, no_capture_limit=DEFAULT_NO_CAPTURE_LIMIT,
                 max_moves=0, seed=None):
        if side not in (0, 1):
            raise ValueError("a side is 0 or 1")
        self.side = side
        self.rng = random.Random(seed)
        self.opponent = opponent or (lambda view: random_agent(view, self.rng))
        self.layouts = (layout, opponent_layout) if side == 0 else (opponent_layout, layout)
        self.limits = (no_capture_limit, max_moves)
        self.position = None

    def reset(self, seed=None):
        if seed is not None:
            self.rng.seed(seed)
        self.position = Position(self.layouts[0], self.layouts[1], *self.limits)
        self.ended = None
        if self.side == 1:
            self._opponent_turn()
        return self.position.view(self.side)

    def step(self, move):
        if self.position is None or self.ended is not None:
            raise RuntimeError("the game is over: call reset()")
        problem = self.position.move_problem(move)
        if problem:
            return self._end("illegal move", 1 - self.side, reason=problem)
        result = self.position.play(move)
        if self.position.over:
            self._end(self.position.ending, self.position.winner)
        else:
            self._opponent_turn()
        if self.ended is not None:
            self.ended[3]["result"] = result
            return self.ended
        return self.position.view(self.side), 0.0, False, {"result": result}

    def _opponent_turn(self):
        move = self.opponent(self.position.view(1 - self.side))
        problem = self.position.move_problem(move)
        if problem:
            self._end("illegal move by the opponent", self.side, reason=problem)
        else:
            self.position.play(move)
            if self.position.over:
                self._end(self.position.ending, self.position.winner)

    def _end(self, ending, winner, **info):
        reward = 0.0 if winner is None else (1.0 if winner == self.side else -1.0)
        info.update(ending=ending, winner=winner)
        self.ended = (self.position.view(self.side), reward, True, info)
        return self.ended


class MatchEnv:
    """The same reset/step environment against an engine program, in a real game played by
    play(): the referee's clocks run while the caller thinks, and its reasons decide.

    step() returns (view, reward, done, info) as Env's does; at the end info also holds the
    game's "record", and the view is the side's as the record replays it.
    """

    def __init__(self, engine, side=0, layout=SAMPLE_LAYOUT, **options):
        if side not in (0, 1):
            raise ValueError("a side is 0 or 1")
        self.engine, self.side, self.layout, self.options = engine, side, layout, options
        # Every wait is bounded by the game's own time, with room for its start and end.
        self.wait = options.get("time", DEFAULT_TIME) + _CONNECT_SECONDS + 5
        self.game = None

    def reset(self):
        self.close()
        self.moves, self.turns = queue.Queue(), queue.Queue()
        self.last = None

        def agent(view):
            self.turns.put(("turn", view.copy()))
            return self.moves.get(timeout=self.wait)

        agent.name = "env"

        def run():
            try:
                sides = (agent, self.engine) if self.side == 0 else (self.engine, agent)
                layouts = [SAMPLE_LAYOUT, SAMPLE_LAYOUT]
                layouts[self.side] = self.layout
                self.turns.put(("end", play(*sides, layouts=tuple(layouts), **self.options)))
            except BaseException as e:
                self.turns.put(("error", e))

        self.game = threading.Thread(target=run, daemon=True)
        self.game.start()
        view, _, done, info = self._next()
        if done:
            raise RuntimeError("the game ended before this side's first move: " + info["ending"])
        return view

    def step(self, move):
        if self.game is None:
            raise RuntimeError("the game is over: call reset()")
        self.last = move
        self.moves.put(move)
        return self._next()

    def close(self):
        """Ends a game in progress (its side answers 0000 and loses) and waits for it."""
        if self.game is not None:
            self.moves.put("0000")
            self.game.join(timeout=self.wait)
            self.game = None

    def _next(self):
        kind, value = self.turns.get(timeout=self.wait)
        if kind == "turn":
            return value, 0.0, False, {}
        self.game.join(timeout=self.wait)
        self.game = None
        if kind == "error":
            raise value
        record = value
        winner = record["winner"]
        reward = 0.0 if winner is None else (1.0 if winner == self.side else -1.0)
        info = {"ending": record["ending"], "winner": winner, "record": record}
        limits = (self.options.get("no_capture_limit", DEFAULT_NO_CAPTURE_LIMIT),
                  self.options.get("max_moves", 0))
        if record["layouts"][0] is None or record["layouts"][1] is None:
            return None, reward, True, info
        position = replay(record, *limits)
        if record["culprit"] == self.side and self.last is not None and not position.over:
            problem = position.move_problem(self.last)
            if problem:
                info["reason"] = problem
        return position.view(self.side), reward, True, info
