// The Python module: positions, legal moves, results and views in C++, and one game played
// by the runner's game code.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "python/Match.h"
#include "python/Position.h"
#include "python/SideView.h"
#include "rules/Fight.h"
#include "runner/LiveGames.h"
#include "runner/contest/TournamentDefinition.h"

namespace py = pybind11;

namespace kolvane::py_module {
namespace {

using kolvane::python::MatchSettings;
using kolvane::python::MatchSide;
using kolvane::python::Position;
using kolvane::python::SideView;

// Checks form and board range only, so A0A0 passes and legality is left to whoever takes the move.
// pybind11 turns std::invalid_argument into Python's ValueError, here and in the other checks.
Move MoveArg(const std::string& text) {
  Move move;
  if (!MoveOfText(text, move)) throw std::invalid_argument("not a move of four characters such as G0F0: '" + text + "'");
  return move;
}

std::vector<std::string> Texts(const std::vector<Move>& moves) {
  std::vector<std::string> texts;
  texts.reserve(moves.size());
  for (Move m : moves) texts.push_back(MoveText(m));
  return texts;
}

// Position::View indexes its two views by side without a check, so a number from Python must pass
// here first.
Side SideArg(int side) {
  if (side != kFirstMover && side != kSecondMover) throw std::invalid_argument("a side is 0 or 1");
  return side;
}

void CheckRange(const char* what, long long value, long long lo, long long hi) {
  if (value < lo || value > hi) {
    throw std::invalid_argument(std::string(what) + " must be between " + std::to_string(lo) +
                                " and " + std::to_string(hi));
  }
}

// Position::Start stores both limits as they come, so their ranges are held here. With max_moves
// at 0, the default, Play applies no move limit.
Position MakePosition(const std::string& first, const std::string& second, int limit,
                      int maxMoves) {
  CheckRange("no_capture_limit", limit, kNoCaptureRange.lo, kNoCaptureRange.hi);
  CheckRange("max_moves", maxMoves, runner::kMaxMovesBounds.lo, runner::kMaxMovesBounds.hi);
  Position p;
  std::string error;
  if (!p.Start({first, second}, limit, maxMoves, error)) throw std::invalid_argument(error);
  return p;
}

// The result is from the mover's side in either case: (False, 'F0G0', 1) says the opponent's piece
// won and the own piece on G0 is gone.
py::list History(const SideView& v) {
  py::list out;
  for (const python::ToldMove& m : v.history()) {
    out.append(py::make_tuple(m.own, MoveText(m.move), m.result));
  }
  return out;
}

std::string TurnText(const std::string& text) {
  if (text.size() == 2) {
    // A lone square is doubled into a move so that one turning call serves both forms: A0 becomes
    // A0A0, turns to L4L4, and its first half is L4.
    const Move m = MoveArg(text + text);
    return MoveText(ToSideView(kSecondMover, m)).substr(0, 2);
  }
  return MoveText(ToSideView(kSecondMover, MoveArg(text)));
}

// Only cmd is required; without it the lookup raises KeyError. Any other absent key leaves the
// default of MatchSide in place.
MatchSide SideOf(const py::dict& d) {
  MatchSide s;
  s.cmd = d["cmd"].cast<std::string>();
  if (d.contains("args")) s.args = d["args"].cast<std::vector<std::string>>();
  if (d.contains("name")) s.name = d["name"].cast<std::string>();
  if (d.contains("dir")) s.dir = d["dir"].cast<std::string>();
  if (d.contains("env")) {
    for (auto [k, v] : d["env"].cast<py::dict>())
      s.env.emplace_back(k.cast<std::string>(), v.cast<std::string>());
  }
  if (d.contains("time")) s.timeSec = d["time"].cast<int>();
  if (d.contains("relay")) s.relay = d["relay"].cast<bool>();
  if (s.timeSec != 0) CheckRange("time", s.timeSec, kTimeLimitRange.lo, kTimeLimitRange.hi);
  return s;
}

// Plays one whole game and returns the line PlayMatch fills in, or raises RuntimeError with its
// error text. The game thread works on this function's locals by reference, so both ways out after
// its start join it first. This thread meanwhile waits without the GIL and wakes to look for
// signals.
std::string PlayMatchLine(const py::dict& first, const py::dict& second, int timeSec, int limit,
                          int maxMoves, uint64_t seed, const std::string& logDir,
                          int handshakeMs, bool wholeReplies, int exitGraceMs) {
  CheckRange("time", timeSec, kTimeLimitRange.lo, kTimeLimitRange.hi);
  CheckRange("no_capture_limit", limit, kNoCaptureRange.lo, kNoCaptureRange.hi);
  CheckRange("max_moves", maxMoves, runner::kMaxMovesBounds.lo, runner::kMaxMovesBounds.hi);
  CheckRange("exit_grace", exitGraceMs, runner::kExitGraceBounds.lo, runner::kExitGraceBounds.hi);
  CheckRange("handshake_timeout", handshakeMs, 0, 3600000);
  // The dicts become C++ values while this thread holds the GIL and before the game thread exists,
  // so a bad entry raises with no game to stop.
  const std::array<MatchSide, 2> sides = {SideOf(first), SideOf(second)};
  MatchSettings s;
  s.timeSec = timeSec;
  s.noCaptureLimit = limit;
  s.maxMoves = maxMoves;
  s.seed = seed;
  s.logDir = logDir;
  s.handshakeTimeoutMs = handshakeMs;
  s.wholeReplies = wholeReplies;
  s.exitGraceMs = exitGraceMs;
  std::string line, error;
  bool ok = false;
  // The game runs on a thread of its own, so that this one sees Ctrl-C (Python's signals
  // reach only the main thread, and only while it runs Python) and ends the game at once.
  runner::LiveGames live;
  // Guards finished only. The game thread writes ok, line and error, and they are read here after
  // join, which makes those writes visible.
  std::mutex mutex;
  std::condition_variable ended;
  bool finished = false;
  // An exception that leaves a thread's function ends the process, so a std::exception is caught
  // and kept as the error text, with ok still false.
  std::thread game([&] {
    try {
      ok = kolvane::python::PlayMatch(sides, s, line, error, &live);
    } catch (const std::exception& e) {
      error = e.what();  // as the runner files a game that threw
    }
    // Set under the mutex, so the waiting thread cannot test finished, miss the notify and then
    // sleep.
    std::lock_guard lock(mutex);
    finished = true;
    ended.notify_all();
  });
  for (;;) {
    {
      // Other Python threads can run during the wait. lock is declared after release and so is
      // destroyed before it: the mutex is free before this thread asks for the GIL again.
      py::gil_scoped_release release;
      std::unique_lock lock(mutex);
      // The predicate covers spurious wake-ups and a game that ended before the wait began.
      // Otherwise the wait gives up after 100 ms, which is about how long Ctrl-C can go unseen.
      if (ended.wait_for(lock, std::chrono::milliseconds(100), [&] { return finished; })) break;
    }
    // Needs the GIL, so it stands outside the block above. Non-zero means a signal handler raised
    // and its exception is pending.
    if (PyErr_CheckSignals() != 0) {
      live.StopAll();
      {
        // The game thread still uses the locals, so the pending exception waits for it to end.
        py::gil_scoped_release release;
        game.join();
      }
      throw py::error_already_set();
    }
  }
  {
    // finished is set at the thread's very end, so this join is short; destroying a joinable
    // std::thread would terminate the process.
    py::gil_scoped_release release;
    game.join();
  }
  if (!ok) throw std::runtime_error(error);
  return line;
}

}  // namespace
}  // namespace kolvane::py_module

PYBIND11_MODULE(_kolvane, m) {
  using namespace kolvane;
  using namespace kolvane::py_module;
  using kolvane::python::Position;
  using kolvane::python::SideView;
  m.doc() = "The rules and the referee of Kolvane (Junqi), in the protocol's squares and letters";

  m.attr("SAMPLE_LAYOUT") = kolvane::python::kSampleLayout;
  m.attr("DEFAULT_TIME") = kDefaultTimeLimitSec;
  m.attr("DEFAULT_NO_CAPTURE_LIMIT") = kDefaultNoCaptureLimit;
  {
    // The empty face of kind 0 is left out, so kind k is at index k - 1: PIECE_FACES[0] is 司令 and
    // PIECE_FACES[11] is 军旗.
    py::list faces;
    for (int kind = 1; kind <= kFlag; ++kind) faces.append(kPieceFaces[kind]);
    m.attr("PIECE_FACES") = faces;
  }

  m.def("layout_problem", &kolvane::python::LayoutProblem, py::arg("letters"),
        "Why the referee refuses these 25 layout letters; '' when it accepts them.");
  m.def("turn", &TurnText, py::arg("square_or_move"),
        "A square ('A0') or move ('A0B0') turned by 180 degrees: board coordinates into the "
        "second mover's own view, and back.");
  m.def(
      "fight",
      [](const std::string& attacker, const std::string& defender) {
        const int a = attacker.size() == 1 ? LetterKind(attacker[0]) : 0;
        const int d = defender.size() == 1 ? LetterKind(defender[0]) : 0;
        if (a == 0 || d == 0) throw std::invalid_argument("pieces are letters a..l");
        // Kinds start at 1 and the table at 0: 'a' attacking 'c' reads row 0, column 2.
        return kFightTable[a - 1][d - 1];
      },
      py::arg("attacker"), py::arg("defender"),
      "The result of a fight by the pieces' letters, from the attacker's side (0 it died, 1 it "
      "won, 2 both died).");

  py::class_<SideView>(m, "View",
                       "What one side knows, in its own view (it moves from rows G to L).")
      .def(py::init([](const std::string& layout, int side) {
             // SideView::Start reports no error and puts 0 on a square it has no letter for, so
             // the layout must be accepted first.
             if (const std::string p = kolvane::python::LayoutProblem(layout); !p.empty())
               throw std::invalid_argument(p);
             SideView v;
             v.Start(SideArg(side), layout);
             return v;
           }),
           py::arg("layout"), py::arg("side") = 0)
      .def_property_readonly("side", &SideView::side)
      .def_property_readonly(
          "own", [](const SideView& v) { return std::vector<int>(v.own().begin(), v.own().end()); },
          "Own piece kinds (1 司令 .. 12 军旗, as the letters a..l) by square, row * 5 + column; 0 "
          "where none.")
      .def_property_readonly(
          "opponent",
          [](const SideView& v) {
            // A new list on each read: changing it in Python leaves the view as it is.
            return std::vector<bool>(v.opponent().begin(), v.opponent().end());
          },
          "Whether an opponent's piece stands on each square.")
      .def_property_readonly("flag", &SideView::flag,
                             "The opponent's flag square ('A1' or 'A3') once disclosed, else '00'.")
      .def_property_readonly("history", &History,
                             "What the side was told: (own move?, move, result from the mover's "
                             "side) in order.")
      .def("legal_moves",
           [](const SideView& v) {
             std::vector<Move> moves;
             v.LegalMoves(moves);
             return Texts(moves);
           })
      .def(
          "tell_own",
          [](SideView& v, const std::string& move, int result, const std::string& flag) {
            // TellOwn does not test the result: a 4 would take the moved piece off its square and
            // put it nowhere.
            CheckRange("result", result, 0, 3);
            v.TellOwn(MoveArg(move), result, flag);
          },
          py::arg("move"), py::arg("result"), py::arg("flag") = "00",
          "Takes in a RESULT line of the side's own move.")
      .def(
          "tell_opponent",
          [](SideView& v, const std::string& move, int result, const std::string& flag) {
            CheckRange("result", result, 0, 3);
            // 0000 names no square and MoveArg would refuse it, so it is picked out first. The
            // view then updates the flag alone and adds nothing to the history.
            v.TellOpponent(move == "0000" ? std::nullopt : std::optional(MoveArg(move)), result,
                           flag);
          },
          py::arg("move"), py::arg("result"), py::arg("flag") = "00",
          "Takes in a GO line: the opponent's move ('0000' for none) and its result.")
      .def("copy", [](const SideView& v) { return v; })
      .def("__copy__", [](const SideView& v) { return v; })
      .def("__deepcopy__", [](const SideView& v, py::dict) { return v; });

  py::class_<Position>(m, "Position",
                       "A game from two layouts, judged move by move as the referee judges it; "
                       "moves are in the own view of the side that makes them.")
      .def(py::init(&MakePosition), py::arg("first_layout") = kolvane::python::kSampleLayout,
           py::arg("second_layout") = kolvane::python::kSampleLayout,
           py::arg("no_capture_limit") = kDefaultNoCaptureLimit, py::arg("max_moves") = 0)
      .def_property_readonly("to_move", &Position::ToMove)
      .def_property_readonly("moves_played", &Position::MovesPlayed)
      .def_property_readonly("no_capture_count", &Position::NoCaptureCount)
      .def_property_readonly("no_capture_limit", &Position::NoCaptureLimit)
      .def_property_readonly("max_moves", &Position::MaxMoves)
      .def_property_readonly("over", &Position::Over)
      .def_property_readonly("ending",
                             [](const Position& p) -> py::object {
                               if (!p.Over()) return py::none();
                               return py::str(p.Ending());
                             })
      .def_property_readonly("winner",
                             [](const Position& p) -> py::object {
                               // None also covers a game that ended without a winner, at the
                               // no-capture limit or max_moves; over tells the two cases apart.
                               if (p.Winner() < 0) return py::none();
                               return py::int_(p.Winner());
                             })
      .def_property_readonly("layouts", [](const Position& p) { return p.layouts(); })
      .def_property_readonly(
          "board",
          [](const Position& p) {
            return std::vector<int>(p.board().cells.begin(), p.board().cells.end());
          },
          "Signed piece codes in board coordinates (row * 5 + column, A0 first): +kind the "
          "first mover's, -kind the second mover's, 0 empty.")
      .def_property_readonly(
          "moves",
          [](const Position& p) {
            py::list out;
            // Unlike play and legal_moves, these squares are not in the mover's view: a second
            // mover's G0F0 is listed from F4 to G4.
            for (const MoveEntry& e : p.moves()) {
              py::dict d;
              d["side"] = e.side;
              d["from"] = e.from;
              d["to"] = e.to;
              d["result"] = e.result;
              out.append(d);
            }
            return out;
          },
          "The moves played, in board coordinates, as a game record lists them.")
      .def(
          "legal_moves",
          [](const Position& p, py::object side) {
            std::vector<Move> moves;
            // For the side not to move this gives the moves it would have on the present board.
            p.LegalMoves(side.is_none() ? p.ToMove() : SideArg(side.cast<int>()), moves);
            return Texts(moves);
          },
          py::arg("side") = py::none(), "The legal moves of a side (default: the side to move), in its own view.")
      .def("move_problem", &Position::MoveProblem, py::arg("move"),
           "Why the referee refuses this move of the side to move; '' when it is legal.")
      .def(
          "result",
          [](const Position& p, const std::string& move) {
            Move parsed;
            // Text that is no move and a move that is illegal both become -1, so one path asks
            // MoveProblem for the reason.
            const MoveResult r = MoveOfText(move, parsed) ? p.Judge(parsed) : -1;
            if (r < 0) throw std::invalid_argument(p.MoveProblem(move));
            return r;
          },
          py::arg("move"), "What the move would do (0 the mover died, 1 it won, 2 both died, 3 no fight).")
      .def(
          "play",
          [](Position& p, const std::string& move) {
            Move parsed;
            const MoveResult r = MoveOfText(move, parsed) ? p.Play(parsed) : -1;
            if (r < 0) throw std::invalid_argument(p.MoveProblem(move));
            return r;
          },
          py::arg("move"), "Plays the move; its result. A refused move raises ValueError with the referee's reason.")
      .def(
          "view", [](const Position& p, int side) { return p.View(SideArg(side)); },
          py::arg("side"), "What the side knows, as the referee's lines told it.")
      .def("copy", [](const Position& p) { return p; })
      .def("__copy__", [](const Position& p) { return p; })
      .def("__deepcopy__", [](const Position& p, py::dict) { return p; });

  m.def(
      "batch_legal_moves",
      [](const std::vector<Position*>& positions) {
        std::vector<std::vector<Move>> moves(positions.size());
        {
          // The loop works on C++ objects alone, so it can run without the GIL; texts and Python
          // lists are made after the GIL is taken back.
          py::gil_scoped_release release;
          for (std::size_t i = 0; i < positions.size(); ++i)
            positions[i]->LegalMoves(positions[i]->ToMove(), moves[i]);
        }
        std::vector<std::vector<std::string>> out;
        out.reserve(moves.size());
        for (const auto& list : moves) out.push_back(Texts(list));
        return out;
      },
      py::arg("positions"), "The legal moves of the side to move in each position.");
  m.def(
      "batch_play",
      [](const std::vector<Position*>& positions, const std::vector<std::string>& moves) {
        // Tested before any move is played, so a mismatch leaves every position as it was.
        if (positions.size() != moves.size())
          throw std::invalid_argument("one move for each position");
        std::vector<std::optional<Move>> parsed(moves.size());
        for (std::size_t i = 0; i < moves.size(); ++i) {
          Move m;
          if (MoveOfText(moves[i], m)) parsed[i] = m;
        }
        // -1 stays where the text is no move, and Play returns it for an illegal one, so one
        // refusal does not stop the rest.
        std::vector<int> results(positions.size(), -1);
        {
          py::gil_scoped_release release;
          // Moves are played in list order. A position listed twice gets both moves, the second
          // judged on the board the first one left.
          for (std::size_t i = 0; i < positions.size(); ++i)
            if (parsed[i]) results[i] = positions[i]->Play(*parsed[i]);
        }
        return results;
      },
      py::arg("positions"), py::arg("moves"),
      "Plays one move in each position; each result, or -1 where the move is refused (that "
      "position unchanged).");

  // No argument has a default, so the caller gives all ten. time is in seconds, handshake_timeout
  // and exit_grace in milliseconds.
  m.def("_play_match", &PlayMatchLine, py::arg("first"), py::arg("second"), py::arg("time"),
        py::arg("no_capture_limit"), py::arg("max_moves"), py::arg("seed"), py::arg("log_dir"),
        py::arg("handshake_timeout"), py::arg("whole_replies"), py::arg("exit_grace"));
}
