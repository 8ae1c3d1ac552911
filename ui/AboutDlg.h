// The about box.
#pragma once

#include <QDialog>

namespace kolvane::ui {

class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
  int DoModal() { return exec(); }
};

}  // namespace kolvane::ui
