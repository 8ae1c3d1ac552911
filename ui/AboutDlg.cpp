/*
 * Fills a small fixed-size dialog once, in its constructor, with the flag tile, two lines of text
 * and a single button, whose click accepts the dialog and so ends the modal loop that DoModal
 * runs.
 */
#include "ui/AboutDlg.h"

#include <QLabel>
#include <QPushButton>

#include "ui/Bitmaps.h"
#include "ui/UiCommon.h"

namespace kolvane::ui {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(U8("关于 Kolvane"));
  setFont(UiFont());
  setFixedSize(Du(0, 0, 235, 55).size());

  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("icon"));
  icon->setGeometry(Du(11, 17, 20, 20));
  // Without the flag bitmap the icon label stays empty; otherwise the tile is scaled to fit the
  // label with its proportions kept.
  if (const QImage* flag = LoadPieceBitmap(kFlag))
    icon->setPixmap(QPixmap::fromImage(*flag).scaled(icon->size(), Qt::KeepAspectRatio));

  auto* version = new QLabel(U8("Kolvane 1.0 版"), this);
  version->setGeometry(Du(40, 10, 119, 8).adjusted(0, -2, 0, 2));
  auto* rights = new QLabel(U8("版权所有 (C) 2013 Kolvane 开发者"), this);
  rights->setGeometry(Du(40, 25, 119, 8).adjusted(0, -2, 0, 2));

  auto* ok = new QPushButton(U8("确定"), this);
  ok->setGeometry(Du(178, 7, 50, 14));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &CAboutDlg::accept);
}

}  // namespace kolvane::ui
