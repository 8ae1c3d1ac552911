// One full paint of the board picture, as the match loop pays for it after every line.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <string>

#include "match/KolvaneView.h"
#include "ui/BoardPainter.h"

namespace {

class IdlePlatform : public kolvane::IPlatform {
 public:
  void MessageBox(const std::string&) override {}
  void RepaintNow() override {}
  void RunSetupDialog(kolvane::SetupDlgState&) override {}
  void RunGameSetDialog(kolvane::GameSetDlgState&) override {}
  uint32_t TickMs() override { return 0; }
  void SleepMs(int) override {}
  std::tm LocalTime() override { return std::tm{}; }
};

// Frame, a strip with 34 entries of the lengths a match writes, strokes and title.
void BM_FullPaint(benchmark::State& state) {
  IdlePlatform platform;
  kolvane::CMyView view(platform);
  view.m_nPlayerKind = {kolvane::kPlayerAI, kolvane::kPlayerHuman};
  for (int i = 0; i < 40; ++i) {
    view.m_messages.push_back(std::string("发送指令：GO F4G4 1 00"));
    view.m_messages.push_back(std::to_string(i + 1) + "-先手: G0F0 结果:1");
  }
  kolvane::ui::CBoardPainter painter;
  QImage picture;
  painter.Paint(kolvane::ui::StateOf(view), picture);  // bitmaps loaded and cached
  for (auto _ : state) {
    painter.Paint(kolvane::ui::StateOf(view), picture);
    benchmark::DoNotOptimize(picture.constBits());
  }
}
BENCHMARK(BM_FullPaint)->Unit(benchmark::kMillisecond);

// A replay's paint in a side's view: the same frame with half the pieces face down, the
// last move framed, the side to move framed and both names written.
void BM_ReplayPaint(benchmark::State& state) {
  IdlePlatform platform;
  kolvane::CMyView view(platform);
  view.m_nPlayerKind = {kolvane::kPlayerAI, kolvane::kPlayerAI};
  for (int i = 0; i < 34; ++i)
    view.m_messages.push_back(std::to_string(i + 1) + "-先手: G0F0 结果:1");
  kolvane::ui::ReplayMarks marks;
  marks.fromRow = 6;
  marks.fromCol = 0;
  marks.toRow = 5;
  marks.toCol = 0;
  marks.toMove = 1;
  marks.names = {"chess#1", "chess#2"};
  marks.view = "先手视角";
  for (int square = 0; square < 30; ++square) marks.faceDown |= uint64_t{1} << square;
  kolvane::ui::PaintState paint = kolvane::ui::StateOf(view);
  paint.title = "第1局 第30/50步 chess-vs-chess.jsonl";
  paint.marks = &marks;
  kolvane::ui::CBoardPainter painter;
  QImage picture;
  painter.Paint(paint, picture);
  for (auto _ : state) {
    painter.Paint(paint, picture);
    benchmark::DoNotOptimize(picture.constBits());
  }
}
BENCHMARK(BM_ReplayPaint)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
