// Kolvane: referee and playing board for two-player military chess.
#include "ui/MyApp.h"

int main(int argc, char** argv) {
  kolvane::ui::CMyApp app(argc, argv);
  if (!app.InitInstance()) return 1;
  return app.exec();
}
