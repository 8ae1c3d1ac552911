#!/usr/bin/env python3
"""A small Junqi engine for the Kolvane referee, in plain Python.

It lays out a fixed arrangement and plays the first one-square step it finds for its
front-most piece, tracking both armies from the GO and RESULT lines. Everything is in this
engine's own view: its pieces in rows G to L, its headquarters on L1 and L3.

Each reply is written with one write and flushed: the referee takes one read as one reply.
"""
import sys

# Rows G..L, columns 0..4, camps (H1 H3 I2 J1 J3) left out: 25 letters, a = 1 ... l = 12.
LAYOUT = "abccddeeffggghhhiiijkljjk"
CAMPS = {(7, 1), (7, 3), (8, 2), (9, 1), (9, 3), (4, 1), (4, 3), (3, 2), (2, 1), (2, 3)}
HEADQUARTERS = {(0, 1), (0, 3), (11, 1), (11, 3)}
LANDMINE, FLAG = 10, 12


def square(text):
    return ord(text[0]) - ord("A"), int(text[1])


def name(row, col):
    return "%c%d" % (chr(ord("A") + row), col)


class Engine:
    def __init__(self):
        self.own = {}  # (row, col) -> kind
        squares = [(r, c) for r in range(6, 12) for c in range(5) if (r, c) not in CAMPS]
        for (r, c), letter in zip(squares, LAYOUT):
            self.own[(r, c)] = ord(letter) - ord("a") + 1
        # The opponent's pieces, kinds unknown: its half, camps empty.
        self.enemy = {(r, c) for r in range(6) for c in range(5) if (r, c) not in CAMPS}
        self.last = None

    def opponent_moved(self, move, result):
        start, end = square(move[:2]), square(move[2:])
        self.enemy.discard(start)
        if result in (1, 3):  # it won the fight, or the square was empty
            self.own.pop(end, None)
            self.enemy.add(end)
        elif result == 2:  # both died
            self.own.pop(end, None)

    def own_result(self, result):
        start, end = self.last
        kind = self.own.pop(start)
        if result in (1, 3):
            self.enemy.discard(end)
            self.own[end] = kind
        elif result == 2:
            self.enemy.discard(end)

    def legal_step(self, start, end):
        row, col = end
        if not (0 <= row < 12 and 0 <= col < 5) or end in self.own:
            return False
        if col in (1, 3) and {start[0], row} == {5, 6}:  # mountains: only columns 0, 2, 4 cross
            return False
        return not (end in CAMPS and end in self.enemy)  # a piece in a camp cannot be attacked

    def best_move(self):
        for start in sorted(self.own):  # front rows first
            if self.own[start] in (LANDMINE, FLAG) or start in HEADQUARTERS:
                continue
            r, c = start
            for end in ((r - 1, c), (r, c - 1), (r, c + 1), (r + 1, c)):
                if self.legal_step(start, end):
                    self.last = (start, end)
                    return name(*start) + name(*end)
        return "A0A0"  # no move: the referee ends the game


def reply(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


def main():
    engine = Engine()
    for line in iter(sys.stdin.readline, ""):
        words = line.split()
        if not words:
            continue
        if words[0] == "INFORMATION":
            reply("NAME py-example")
        elif words[0] == "START":
            reply("ARRAY " + LAYOUT)
        elif words[0] == "GO":
            if words[1] != "0000":
                engine.opponent_moved(words[1], int(words[2]))
            reply("BESTMOVE " + engine.best_move())
        elif words[0] == "RESULT":
            engine.own_result(int(words[1]))
        elif words[0] == "END":
            return


if __name__ == "__main__":
    main()
