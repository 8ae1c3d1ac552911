/*
 * Sets the application's name, font and translations before any widget exists, then builds and
 * shows the main window in a separate step, which main runs after checking the arguments.
 */
#include "ui/MyApp.h"

#include "engine/EngineLink.h"
#include "ui/AboutDlg.h"
#include "ui/Bitmaps.h"
#include "ui/MainFrm.h"
#include "ui/UiCommon.h"
#include "ui/ViewWidget.h"

namespace kolvane::ui {

CMyApp::CMyApp(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(U8(kProgramName));
  setApplicationVersion(QStringLiteral("1.0.0.1"));
  setFont(UiFont());
  InstallChineseTranslations(*this);
}

CMyApp::~CMyApp() = default;

bool CMyApp::InitInstance() {
  // Writes to an engine that has exited must fail, not end the referee.
  IgnoreSigPipe();
  if (const QImage* flag = LoadPieceBitmap(kFlag)) setWindowIcon(QPixmap::fromImage(*flag));
  m_mainFrame = std::make_unique<CMainFrame>();
  m_mainFrame->show();
  // Paints the board at once, as the event loop has not started yet.
  m_mainFrame->ViewWidget()->repaint();
  return true;
}

void CMyApp::OnAppAbout(QWidget* parent) { CAboutDlg(parent).DoModal(); }

}  // namespace kolvane::ui
