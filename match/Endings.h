// How a game ends, and every name each ending goes by: the results file's key, the game
// record's phrase, the runner's word, the page's and the window's Chinese. One row each.
#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

namespace kolvane {

enum class Ending : int {
  kFlag = 0,
  kTime,
  kIllegalMove,
  kBadLayout,
  kNoCapture,
  kCrash,     // the engine had exited when its reply was due
  kNoReply,   // the engine was alive but sent no handshake reply in time
  kMaxMoves,  // drawn by adjudication after --max-moves moves
  kFailed,    // the runner could not finish the game; not an engine's doing
};
constexpr int kEndingKinds = 8;  // the engine endings, kFailed excluded

// What follows a record's phrase: nothing, the culprit's name, or why the game is unfinished.
enum class PhraseTail { kNone, kCulprit, kReason };

struct EndingNames {
  Ending ending;
  bool fault;          // lost by an engine's own doing (it has a culprit)
  const char* key;     // results file, page filter: "illegal_move"
  const char* record;  // game record: "illegal move by NAME"
  PhraseTail tail;
  const char* word;    // the runner's counts: "illegal move"
  const char* page;    // the page's heading
  const char* window;  // a replay in the window; a culprit's name goes before it, a reason after
};

// In the order of Ending: a row's place is its value.
inline constexpr EndingNames kEndings[] = {
    {Ending::kFlag, false, "flag", "flag taken", PhraseTail::kNone, "flag", "夺旗", "夺旗"},
    {Ending::kTime, true, "time", "loss on time", PhraseTail::kNone, "time", "超时", "超时"},
    {Ending::kIllegalMove, true, "illegal_move", "illegal move by ", PhraseTail::kCulprit,
     "illegal move", "行棋错误", "行棋错误"},
    {Ending::kBadLayout, true, "bad_layout", "bad layout by ", PhraseTail::kCulprit, "bad layout",
     "布局出错", "布局出错"},
    {Ending::kNoCapture, false, "no_capture", "no-capture limit", PhraseTail::kNone, "no-capture draw",
     "未吃子步数到达上限", "未吃子步数到达上限"},
    {Ending::kCrash, true, "crash", "crash of ", PhraseTail::kCulprit, "crash", "引擎崩溃", "崩溃"},
    {Ending::kNoReply, true, "no_reply", "no reply from ", PhraseTail::kCulprit, "no reply",
     "引擎无应答", "无应答"},
    {Ending::kMaxMoves, false, "max_moves", "max moves", PhraseTail::kNone, "max moves", "步数上限",
     "达到最大步数"},
    {Ending::kFailed, false, "failed", "not finished: ", PhraseTail::kReason, "failed", "未完成",
     "未下完："},
};
static_assert(std::size(kEndings) == kEndingKinds + 1);
static_assert([] {
  for (std::size_t i = 0; i < std::size(kEndings); ++i) {
    if (static_cast<std::size_t>(kEndings[i].ending) != i) return false;
  }
  return true;
}());

// The row of `e`; a value out of range is not finished.
constexpr const EndingNames& NamesOf(Ending e) {
  const auto i = static_cast<std::size_t>(e);
  return kEndings[i < std::size(kEndings) ? i : static_cast<std::size_t>(Ending::kFailed)];
}

constexpr const char* EndingKey(Ending e) { return NamesOf(e).key; }
constexpr const char* EndingText(Ending e) { return NamesOf(e).word; }

// The ending of a results file's key; false when there is none.
constexpr bool EndingFromKey(std::string_view key, Ending& ending) {
  for (const EndingNames& n : kEndings) {
    if (key == n.key) {
      ending = n.ending;
      return true;
    }
  }
  return false;
}

// The game record's phrase, with the culprit's name or the reason where the ending has one.
inline std::string RecordPhrase(Ending e, std::string_view tail = {}) {
  const EndingNames& n = NamesOf(e);
  std::string phrase = n.record;
  if (n.tail != PhraseTail::kNone) phrase += tail;
  return phrase;
}

}  // namespace kolvane
