// Move legality on small boards, one named row per case.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "TestBoards.h"
#include "rules/Move.h"

namespace kolvane {
namespace {

using test::MakeBoard;
using test::Move;
using test::Placed;

constexpr PieceCode kOrd = 7;  // 连长, an ordinary piece
// Written kEng for side 0 and -kEng for side 1. It is the one kind these rows allow to turn on the
// railway; the others must run straight.
constexpr PieceCode kEng = kEngineer;

// One question to CanMove: may this side make this move on this board? Most rules have rows on
// both sides of the line, so a change that is too strict fails as well as one that is too loose.
struct MoveCase {
  const char* name;
  // The side that asks to move, not the owner of the piece. Positive codes belong to side 0 and
  // negative ones to side 1, so side 0 moving a -kOrd must be refused.
  Side side;
  // Squares not listed are empty, so only these pieces can block a path. EngineerBoxedIn fills B1
  // and C0, the two railway neighbours of B0, while EngineerTargetWalledOff fills K3 and J4, the
  // two next to K4.
  std::vector<Placed> pieces;
  // From-square times 10000 plus to-square, each being row * 100 + column. G0 to F0 is 6000500.
  // The rows with bare numbers name squares that ParseSquare would abort on: 6001200 goes from G0
  // to row 12, and 99 goes from A0 to column 99 of row A.
  MoveCode move;
  // The expected answer depends on the piece as well as the squares. From F1 to G1 an ordinary
  // piece is refused, but an engineer may go round by F0 and G0 or by F2 and G2, and is refused
  // only when both ways are blocked.
  bool legal;
};

// Must stay in the namespace of MoveCase for GoogleTest to find it; a failing row is then shown by
// its name.
void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const std::vector<MoveCase> kMoveCases = {
  // Who may move where.
  {"MoveOntoItself",             0, {{"G0", kOrd}},               Move("G0", "G0"), false},
  {"EmptyFromSquare",            0, {{"G1", kOrd}},               Move("G0", "F0"), false},
  {"OpponentPieceBySide0",       0, {{"G0", -kOrd}},              Move("G0", "F0"), false},
  {"OpponentPieceBySide1",       1, {{"F0", kOrd}},               Move("F0", "G0"), false},
  {"OntoOwnPieceSide0",          0, {{"G0", kOrd}, {"F0", 2}},    Move("G0", "F0"), false},
  {"OntoOwnPieceSide1",          1, {{"F0", -kOrd}, {"G0", -2}},  Move("F0", "G0"), false},
  {"OntoOpponentSide0",          0, {{"G0", kOrd}, {"F0", -2}},   Move("G0", "F0"), true},
  {"OntoOpponentSide1",          1, {{"F0", -kOrd}, {"G0", 2}},   Move("F0", "G0"), true},
  {"RoadStepOntoEmpty",          0, {{"I1", kOrd}},               Move("I1", "I0"), true},
  {"TwoRoadSquaresAway",         0, {{"A0", kOrd}},               Move("A0", "A2"), false},
  // Squares off the board are refused before the board is read.
  {"ToRowTwelve",                0, {{"G0", kOrd}},               6001200, false},
  {"ToColumnFive",               0, {{"G4", kOrd}},               6040605, false},
  {"ToColumn99",                 0, {{"A0", kOrd}},               99, false},
  {"FromRowTwelve",              0, {{"L0", kOrd}},               12001100, false},
  {"FromColumnNine",             0, {{"G4", kOrd}},               6090604, false},
  {"NegativeMoveCode",           0, {{"G0", kOrd}},               -6000500, false},
  // Landmines and headquarters never move.
  {"LandmineSide0",              0, {{"K4", kLandmine}},          Move("K4", "K3"), false},
  {"LandmineSide1",              1, {{"B0", -kLandmine}},         Move("B0", "C0"), false},
  {"FlagOnHeadquarters",         0, {{"L1", kFlag}},              Move("L1", "K1"), false},
  {"PieceOnOwnHeadquarters",     0, {{"L3", kOrd}},               Move("L3", "L4"), false},
  {"EngineerOnHeadquarters",     0, {{"L1", kEng}},               Move("L1", "K1"), false},
  {"WalkedIntoEnemyHqA1",        0, {{"A1", kOrd}},               Move("A1", "A0"), false},
  {"WalkedIntoEnemyHqA3",        0, {{"A3", 1}},                  Move("A3", "B3"), false},
  {"Side1OnOwnHeadquarters",     1, {{"A3", -2}},                 Move("A3", "A4"), false},
  {"Side1WalkedIntoL1",          1, {{"L1", -kOrd}},              Move("L1", "L0"), false},
  {"StepIntoEmptyHeadquarters",  0, {{"A0", kOrd}},               Move("A0", "A1"), true},
  {"AttackPieceOnHeadquarters",  0, {{"B1", kOrd}, {"A1", -kFlag}}, Move("B1", "A1"), true},
  // The frontier: only columns 0, 2 and 4 cross it.
  {"MountainF1toG1",             0, {{"F1", kOrd}},               Move("F1", "G1"), false},
  {"MountainG1toF1",             0, {{"G1", kOrd}},               Move("G1", "F1"), false},
  {"MountainF3toG3",             0, {{"F3", kOrd}},               Move("F3", "G3"), false},
  {"MountainG3toF3",             0, {{"G3", kOrd}},               Move("G3", "F3"), false},
  {"MountainG1AttackF1",         0, {{"G1", kOrd}, {"F1", -kOrd}}, Move("G1", "F1"), false},
  {"MountainSide1F3toG3",        1, {{"F3", -kOrd}, {"G3", kOrd}}, Move("F3", "G3"), false},
  {"FrontierF0toG0",             0, {{"F0", kOrd}},               Move("F0", "G0"), true},
  {"FrontierG0toF0",             0, {{"G0", kOrd}},               Move("G0", "F0"), true},
  {"FrontierF2toG2",             0, {{"F2", kOrd}},               Move("F2", "G2"), true},
  {"FrontierG2toF2",             1, {{"G2", -kOrd}},              Move("G2", "F2"), true},
  {"FrontierF4toG4",             1, {{"F4", -kOrd}},              Move("F4", "G4"), true},
  {"FrontierG4toF4",             0, {{"G4", kOrd}},               Move("G4", "F4"), true},
  // Camps: a piece in a camp cannot be attacked, from any side.
  {"StepIntoEmptyCamp",          0, {{"H0", kOrd}},               Move("H0", "H1"), true},
  {"CampAttackedFromAbove",      0, {{"H2", kOrd}, {"I2", -kOrd}}, Move("H2", "I2"), false},
  {"CampAttackedFromLeft",       0, {{"I1", kOrd}, {"I2", -kOrd}}, Move("I1", "I2"), false},
  {"CampAttackedFromRight",      0, {{"I3", kOrd}, {"I2", -kOrd}}, Move("I3", "I2"), false},
  {"CampAttackedFromBelow",      0, {{"J2", kOrd}, {"I2", -kOrd}}, Move("J2", "I2"), false},
  {"CampAttackedFromStation",    1, {{"H0", -kOrd}, {"H1", kOrd}}, Move("H0", "H1"), false},
  {"CampAttackedByEngineer",     0, {{"K1", kEng}, {"J1", -kOrd}}, Move("K1", "J1"), false},
  {"CampAttackedDiagonalFromG0", 0, {{"G0", kOrd}, {"H1", -kOrd}}, Move("G0", "H1"), false},
  {"CampAttackedDiagonalFromI0", 0, {{"I0", kOrd}, {"H1", -kOrd}}, Move("I0", "H1"), false},
  {"CampAttackedDiagonalFromG2", 1, {{"G2", -kOrd}, {"H1", kOrd}}, Move("G2", "H1"), false},
  {"CampAttackedFromCamp",       0, {{"H1", kOrd}, {"I2", -kOrd}}, Move("H1", "I2"), false},
  {"CampAttackedFromCampSide1",  1, {{"D2", -kOrd}, {"E3", 3}},   Move("D2", "E3"), false},
  // Camps: diagonal moves.
  {"DiagonalIntoEmptyCamp",      0, {{"G0", kOrd}},               Move("G0", "H1"), true},
  {"DiagonalCampToEmptyCamp",    0, {{"H1", kOrd}},               Move("H1", "I2"), true},
  {"DiagonalCampToEmptyCamp2",   1, {{"I2", -kOrd}},              Move("I2", "J3"), true},
  {"CampAttacksDiagonally",      0, {{"H1", kOrd}, {"G0", -kOrd}}, Move("H1", "G0"), true},
  {"CampStepsDiagonallyOut",     0, {{"H1", kOrd}},               Move("H1", "I0"), true},
  {"CampAttacksOrthogonally",    0, {{"H1", kOrd}, {"G1", -kOrd}}, Move("H1", "G1"), true},
  {"CampAttacksRoadSquare",      0, {{"I2", kOrd}, {"H2", -kOrd}}, Move("I2", "H2"), true},
  {"EngineerLeavesCampDiagonal", 0, {{"J1", kEng}},               Move("J1", "K0"), true},
  {"EngineerIntoEmptyCamp",      0, {{"K1", kEng}},               Move("K1", "J1"), true},
  {"DiagonalRoadToStation",      0, {{"H2", kOrd}},               Move("H2", "G1"), false},
  {"DiagonalRoadToRoad",         0, {{"H2", kOrd}},               Move("H2", "I1"), false},
  {"DiagonalStationToStation",   0, {{"G0", kOrd}},               Move("G0", "F1"), false},
  // Straight railway runs for every piece but the engineer.
  {"RunColumn0Free",             0, {{"B0", kOrd}},               Move("B0", "K0"), true},
  {"RunColumn0BlockedByOwn",     0, {{"B0", kOrd}, {"F0", 3}},    Move("B0", "K0"), false},
  {"RunColumn0BlockedByEnemy",   0, {{"B0", kOrd}, {"F0", -3}},   Move("B0", "K0"), false},
  {"RunOntoOpponent",            0, {{"B0", kOrd}, {"K0", -3}},   Move("B0", "K0"), true},
  {"RunUpColumn4",               1, {{"K4", -kOrd}},              Move("K4", "B4"), true},
  {"RunUpColumn4Blocked",        1, {{"K4", -kOrd}, {"G4", 5}},   Move("K4", "B4"), false},
  {"RunAlongRowB",               0, {{"B0", kOrd}},               Move("B0", "B4"), true},
  {"RunAlongRowBBlocked",        0, {{"B0", kOrd}, {"B2", -5}},   Move("B0", "B4"), false},
  {"RunAlongRowG",               0, {{"G4", kBomb}},              Move("G4", "G0"), true},
  {"RunNoTurnB0toK4",            0, {{"B0", kOrd}},               Move("B0", "K4"), false},
  {"RunNoTurnF1toG2",            0, {{"F1", kOrd}},               Move("F1", "G2"), false},
  {"RunColumn1ThroughCamps",     0, {{"B1", kOrd}},               Move("B1", "F1"), false},
  {"RunColumn2ThroughRoad",      0, {{"B2", kOrd}},               Move("B2", "F2"), false},
  {"RunEndsOnRoadSquare",        0, {{"B0", kOrd}},               Move("B0", "L0"), false},
  {"RunStartsOnRoadSquare",      0, {{"A0", kOrd}},               Move("A0", "K0"), false},
  // Engineers follow any free railway path, turning as often as needed.
  {"EngineerTurnsB0toK4",        0, {{"B0", kEng}},               Move("B0", "K4"), true},
  {"EngineerDetourAroundB1",     0, {{"B0", kEng}, {"B1", 7}},    Move("B0", "K4"), true},
  {"EngineerDetourViaRowF",      0, {{"B0", kEng}, {"B1", -7}, {"K0", 7}}, Move("B0", "K4"), true},
  {"EngineerBoxedIn",            0, {{"B0", kEng}, {"B1", 7}, {"C0", -7}}, Move("B0", "K4"), false},
  {"EngineerTargetWalledOff",    0, {{"B0", kEng}, {"K3", -7}, {"J4", -7}}, Move("B0", "K4"), false},
  {"EngineerFarOntoOpponent",    0, {{"B0", kEng}, {"K4", -7}},   Move("B0", "K4"), true},
  {"EngineerFarOntoOwn",         0, {{"B0", kEng}, {"K4", 7}},    Move("B0", "K4"), false},
  {"EngineerNeighbourStation",   0, {{"K1", kEng}},               Move("K1", "K2"), true},
  {"EngineerB4toG2",             0, {{"B4", kEng}},               Move("B4", "G2"), true},
  {"EngineerB4toG2Detour",       0, {{"B4", kEng}, {"F3", 7}, {"G3", -7}, {"F1", 7}}, Move("B4", "G2"), true},
  {"EngineerDiagonalByRail",     0, {{"G0", kEng}},               Move("G0", "F1"), true},
  {"EngineerDiagonalF1Boxed",    0, {{"G0", kEng}, {"F0", -7}, {"F2", 7}}, Move("G0", "F1"), false},
  {"EngineerStationToRoad",      0, {{"K2", kEng}},               Move("K2", "L2"), true},
  {"EngineerNoRunOntoRoad",      0, {{"B0", kEng}},               Move("B0", "L0"), false},
  {"EngineerSide1Far",           1, {{"K4", -kEng}},              Move("K4", "B0"), true},
  // The engineer between F1 and G1 (and F3 and G3) must go round.
  {"EngineerF1toG1Free",         0, {{"F1", kEng}},               Move("F1", "G1"), true},
  {"EngineerF1toG1ViaF2G2",      0, {{"F1", kEng}, {"F0", -7}},   Move("F1", "G1"), true},
  {"EngineerF1toG1ViaF0G0",      0, {{"F1", kEng}, {"F2", 7}},    Move("F1", "G1"), true},
  {"EngineerF1toG1BothBlocked",  0, {{"F1", kEng}, {"F0", 7}, {"F2", -7}}, Move("F1", "G1"), false},
  {"EngineerF1toG1GSideBlocked", 0, {{"F1", kEng}, {"G0", 7}, {"G2", 7}}, Move("F1", "G1"), false},
  {"EngineerG1toF1ViaG0F0",      1, {{"G1", -kEng}, {"G2", 7}, {"F1", 7}}, Move("G1", "F1"), true},
  {"EngineerG3toF3Free",         0, {{"G3", kEng}},               Move("G3", "F3"), true},
  {"EngineerG3toF3ViaG4F4",      0, {{"G3", kEng}, {"G2", -7}},   Move("G3", "F3"), true},
  {"EngineerG3toF3BothBlocked",  0, {{"G3", kEng}, {"G2", -7}, {"G4", 7}}, Move("G3", "F3"), false},
  {"EngineerF3toG3Side1Blocked", 1, {{"F3", -kEng}, {"F2", 7}, {"F4", -7}}, Move("F3", "G3"), false},
};
// clang-format on

class MoveRules : public ::testing::TestWithParam<MoveCase> {};

// Checks each row on a board of its own. In EngineerB4toG2Detour the pieces on F1, F3 and G3 close
// the way through F2 and from the right, so G2 can only be entered from G1, and the search has to
// go the long way round by column 0 to reach it.
TEST_P(MoveRules, JudgesTheMove) {
  const MoveCase& c = GetParam();
  const Board board = MakeBoard(c.pieces);
  // On a failure the message adds the move as a number and the whole board. In 6001200 the last
  // four digits are the target and the digits before them the start, which is how rows with
  // squares off the board can be read.
  EXPECT_EQ(CanMove(board, kRailMap, c.side, c.move), c.legal)
      << c.name << ", move " << c.move << ", side " << c.side << "\n"
      << test::BoardText(board);
}

INSTANTIATE_TEST_SUITE_P(Cases, MoveRules, ::testing::ValuesIn(kMoveCases),
                         [](const ::testing::TestParamInfo<MoveCase>& info) {
                           // The name becomes part of the test's name and can be used in a filter.
                           // GoogleTest needs it unique within the table and made of letters,
                           // digits and underscores.
                           return std::string(info.param.name);
                         });

// The on-path marks are back to all 0 after a failed and after a successful search.
TEST(MoveRules, SearchRailPathLeavesMarksClear) {
  // K3 and J4 are the only railway neighbours of K4, so the two pieces wall it off from B0. K3
  // itself can still be reached from K2, which gives one failing and one successful search on the
  // same board.
  const Board board = MakeBoard({{"B0", kEng}, {"K3", -7}, {"J4", -7}});
  // One set of marks serves both searches and is not cleared between them, so anything the first
  // left behind would be carried into the second.
  PathMarks marks{};
  // The codes are row * 100 + column: 100 is B0, where the engineer stands, and 1004 is K4. The
  // search has to try the open railway squares and give up, so marks set on dead ends must have
  // been taken back by the time it returns.
  EXPECT_FALSE(SearchRailPath(board, kRailMap, marks, 100, 1004, 100));
  EXPECT_EQ(marks, PathMarks{});
  // Now the target is K3, code 1003. The piece standing there does not block the search, because
  // an occupied target may be reached; only the squares on the way have to be empty.
  EXPECT_TRUE(SearchRailPath(board, kRailMap, marks, 100, 1003, 100));
  // Success must clean up too: returning as soon as the target is found, without taking back the
  // marks along the found path, would fail here.
  EXPECT_EQ(marks, PathMarks{});
}

}  // namespace
}  // namespace kolvane
