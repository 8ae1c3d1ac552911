// The real chess binary over the referee's own engine link, one line and one reply at a time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/EngineLink.h"

namespace {

using kolvane::EngineLink;
using kolvane::LinkStatus;

// Generous: a reply that never comes fails the test instead of stalling it.
constexpr int kReplyTimeoutMs = 10000;

class ChessLink : public ::testing::Test {
 protected:
  void SetUp() override {
    kolvane::IgnoreSigPipe();
    ASSERT_EQ(m_link.Start(CHESS_PATH), LinkStatus::kOk);
  }

  // Sends a line that asks for a reply and returns the one read that follows.
  std::string Ask(const std::string& line) {
    EXPECT_EQ(m_link.Write(line), LinkStatus::kOk) << line;
    std::string reply;
    EXPECT_EQ(m_link.Read(reply, kReplyTimeoutMs), LinkStatus::kOk) << line;
    return reply;
  }

  void Tell(const std::string& line) { EXPECT_EQ(m_link.Write(line), LinkStatus::kOk) << line; }

  // After END the engine leaves: its output ends.
  void ExpectEndsOn(const std::string& line) {
    Tell(line);
    std::string reply;
    EXPECT_EQ(m_link.Read(reply, kReplyTimeoutMs), LinkStatus::kReadFailed) << reply;
  }

  EngineLink m_link;
};

TEST_F(ChessLink, FirstMoverHandshakeAndFirstMove) {
  EXPECT_EQ(Ask("INFORMATION 1.0\n"), "NAME Orlenfeld\n");
  EXPECT_EQ(Ask("START 0 1800 31\n"), "ARRAY abccddeeffggghhhiiijjkklj\n");
  EXPECT_EQ(Ask("GO 0000 0 00\n"), "BESTMOVE G0F0\n");
  ExpectEndsOn("END 1\n");
}

TEST_F(ChessLink, SecondMoverHandshakeAndFirstMove) {
  EXPECT_EQ(Ask("INFORMATION 1.0\n"), "NAME Orlenfeld\n");
  EXPECT_EQ(Ask("START 1 1800 31\n"), "ARRAY cbacddeeffggghhhiiijjkklj\n");
  EXPECT_EQ(Ask("GO F4G4 1 00\n"), "BESTMOVE G0F0\n");
  ExpectEndsOn("END 0\n");
}

// RESULT gets no reply: the following GO's read holds exactly one BESTMOVE line.
TEST_F(ChessLink, ResultOfTheWonFightMovesThePieceOn) {
  Ask("START 0 1800 31\n");
  ASSERT_EQ(Ask("GO 0000 0 00\n"), "BESTMOVE G0F0\n");
  Tell("RESULT 1 00\n");
  EXPECT_EQ(Ask("GO A0B0 3 00\n"), "BESTMOVE F0E0\n");
  ExpectEndsOn("END 2\n");
}

TEST_F(ChessLink, ResultOfTheLostFightOnlyEmptiesTheSquare) {
  Ask("START 0 1800 31\n");
  ASSERT_EQ(Ask("GO 0000 0 00\n"), "BESTMOVE G0F0\n");
  Tell("RESULT 0 00\n");
  // G1 may not step forward over the mountains; G0 is empty now.
  EXPECT_EQ(Ask("GO A0B0 3 00\n"), "BESTMOVE G1G0\n");
}

TEST_F(ChessLink, OpponentsMoveInGoIsAttacked) {
  Ask("START 1 1800 31\n");
  // The opponent took G0; G1 attacks it.
  EXPECT_EQ(Ask("GO F0G0 1 00\n"), "BESTMOVE G1G0\n");
}

}  // namespace
