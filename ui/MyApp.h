// The application: start-up and the about command.
#pragma once

#include <QApplication>
#include <memory>

namespace kolvane::ui {

class CMainFrame;

class CMyApp : public QApplication {
  Q_OBJECT

 public:
  CMyApp(int& argc, char** argv);
  ~CMyApp() override;

  // Creates and shows the main window; false if it could not be made.
  bool InitInstance();
  CMainFrame* MainFrame() const { return m_mainFrame.get(); }

  // The about command: a fresh about box, run modally, then discarded.
  static void OnAppAbout(QWidget* parent);

 private:
  std::unique_ptr<CMainFrame> m_mainFrame;
};

}  // namespace kolvane::ui
