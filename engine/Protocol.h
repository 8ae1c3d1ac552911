// The text protocol between the referee and an engine: lines built and replies decoded.
// Pure functions; every square on the wire is in the receiver's own view.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rules/Board.h"
#include "rules/Layout.h"

namespace kolvane {

std::string BuildInformation();  // "INFORMATION 1.0\n"
// The engine's side, its time in whole seconds (timeLeftMs / 1000), its no-capture limit.
std::string BuildStart(Side side, int timeLeftMs, int noCaptureLimit);
// GO with the opponent's last move (board coordinates, 0 for none) turned into the receiver's view.
std::string BuildGo(Side receiver, MoveCode lastMove, MoveResult lastResult,
                    const std::string& opponentFlagPos);
std::string BuildResult(MoveResult result, const std::string& opponentFlagPos);
// 1 winner, 0 loser, 2 aborted
std::string BuildEnd(int code);

// A reply as text: it ends at its first NUL byte, like the C string the protocol assumes.
std::string_view ReplyText(std::string_view reply);
// Whitespace-separated words of a reply; a NUL byte ends the reply text.
std::vector<std::string_view> ScanWords(std::string_view reply, std::size_t maxWords);
// The same into `words`, as many as it holds, without allocating; returns how many it found.
std::size_t ScanWords(std::string_view reply, std::span<std::string_view> words);
// What a NAME reply ("NAME words...") says after its keyword, as it stands; empty without it.
std::string_view NameOfReply(std::string_view reply);

// The first word has 4 characters and starts with 'N'.
bool IsNameReply(std::string_view reply);

enum ArrayFault : int {
  kArrayOk = 0,
  kArrayBadForm = 1,    // not two words of 5 and 25 characters
  kArrayBadLetter = 2,  // a letter outside 'a'..'l'
};

// Fills the own layout from an ARRAY reply, camps left empty.
ArrayFault DecodeArrayReply(std::string_view reply, OwnLayout& layout);

// Decodes, judges (all four layout rules) and places an ARRAY reply for `side`.
// Refused replies leave the board unchanged.
bool LoadLayoutReply(Board& board, std::string_view reply, Side side);

enum BestMoveFault : int {
  kBestMoveOk = 0,
  kBestMoveTooShort = 1,    // "字符串长度不足"
  kBestMoveOutOfRange = 2,  // "下标越界"
};

// Decodes a BESTMOVE reply of `side` into a move in board coordinates (not judged); `move`
// is left as it was unless the answer is kBestMoveOk.
BestMoveFault DecodeBestMove(std::string_view reply, Side side, Move& move);
BestMoveFault DecodeBestMove(std::string_view reply, Side side, MoveCode& move);

}  // namespace kolvane
