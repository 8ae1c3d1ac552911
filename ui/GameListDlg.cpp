/*
 * Lists the games of a record file and lets the user pick one to replay. A worker thread reads the
 * summaries while the dialog is already usable, then queues the result to the dialog's thread,
 * which fills the table, applies the search and emits Loaded. The game list, error text and read
 * flag are touched only on the dialog's thread and need no lock; the cancel flag is what both
 * threads share. Sorting moves rows, so each row carries its game's index.
 */
#include "ui/GameListDlg.h"

#include <QDialogButtonBox>
#include <QEventLoop>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/UiCommon.h"

namespace kolvane::ui {

CGameListDlg::CGameListDlg(const std::string& path, QWidget* parent) : QDialog(parent) {
  setWindowTitle(U8("回放"));
  setFont(UiFont());
  auto* layout = new QVBoxLayout(this);
  m_status = new QLabel(U8("正在读取…"), this);
  m_search = new QLineEdit(this);
  m_search->setPlaceholderText(U8("查找：局号、引擎、结果或结局"));
  m_table = new QTableWidget(0, 5, this);
  m_table->setHorizontalHeaderLabels({U8("局号"), U8("先手"), U8("后手"), U8("结果"), U8("结局")});
  m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_table->setSelectionMode(QAbstractItemView::SingleSelection);
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_table->verticalHeader()->hide();
  m_table->horizontalHeader()->setStretchLastSection(true);
  // A click on a column's header sorts by it; the number column by value.
  m_table->horizontalHeader()->setSortIndicatorShown(true);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(U8("确定"));
  buttons->button(QDialogButtonBox::Cancel)->setText(U8("取消"));
  layout->addWidget(m_status);
  layout->addWidget(m_search);
  layout->addWidget(m_table);
  layout->addWidget(buttons);
  resize(560, 420);
  connect(buttons, &QDialogButtonBox::accepted, this, &CGameListDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CGameListDlg::reject);
  connect(m_table, &QTableWidget::cellDoubleClicked, this, &CGameListDlg::accept);
  connect(m_search, &QLineEdit::textChanged, this, &CGameListDlg::Filter);

  // `path` is captured by value, because the caller's string may be gone while the thread still
  // reads.
  m_worker = std::thread([this, path] {
    std::vector<GameSummary> games;
    std::string error;
    const bool ok = Replay::Summaries(path, games, error, &m_cancel);
    // A cancelled read posts nothing, as the dialog is being destroyed.
    if (m_cancel.load()) return;
    // Handed to the window's thread; dropped if the dialog is gone by then.
    QMetaObject::invokeMethod(
        this,
        [this, ok, games = std::move(games), error = std::move(error)]() mutable {
          m_games = std::move(games);
          // A failed read without a text of its own gets a general one, since Fill recognises
          // failure by a non-empty m_error.
          m_error = ok ? std::string() : (error.empty() ? std::string("无法读取文件") : error);
          m_read = true;
          Fill();
          emit Loaded();
        },
        Qt::QueuedConnection);
  });
}

CGameListDlg::~CGameListDlg() {
  // The flag is set before the join so that the reader can stop early. The join is required: the
  // worker uses this object's members, and destroying a joinable std::thread ends the program.
  m_cancel.store(true);
  if (m_worker.joinable()) m_worker.join();
}

// Runs a nested event loop until the list is filled or `ms` has passed, since the queued result
// can only arrive while events are processed. The early return matters: once Loaded has been
// emitted, the loop would wait out the whole time.
bool CGameListDlg::WaitRead(int ms) {
  if (m_read) return true;
  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  connect(this, &CGameListDlg::Loaded, &loop, &QEventLoop::quit);
  timer.start(ms);
  loop.exec();
  return m_read;
}

void CGameListDlg::Fill() {
  m_status->setText(!m_error.empty() ? U8(m_error)
                                     : U8("共%1局").arg(static_cast<qsizetype>(m_games.size())));
  m_table->setSortingEnabled(false);  // rows stay where they are put while they are filled
  m_table->setRowCount(static_cast<int>(m_games.size()));
  for (int row = 0; row < static_cast<int>(m_games.size()); ++row) {
    const GameSummary& g = m_games[static_cast<std::size_t>(row)];
    auto* number = new QTableWidgetItem;
    // Stored as a number, not as text, so that 10 sorts after 9.
    number->setData(Qt::DisplayRole, g.number);
    number->setData(Qt::UserRole, row);  // the game's place in the file, whatever the order
    m_table->setItem(row, 0, number);
    const QString cells[4] = {U8(g.names[0]), U8(g.names[1]), U8(g.result), U8(g.ending)};
    for (int col = 1; col < 5; ++col)
      m_table->setItem(row, col, new QTableWidgetItem(cells[col - 1]));
  }
  m_table->resizeColumnsToContents();
  m_table->setSortingEnabled(true);
  m_table->sortByColumn(0, Qt::AscendingOrder);
  if (!m_games.empty()) m_table->selectRow(0);
  // Applies whatever was typed while the file was still being read.
  Filter(m_search->text());
}

void CGameListDlg::Filter(const QString& text) {
  const QString wanted = text.trimmed();
  int firstShown = -1;
  for (int row = 0; row < m_table->rowCount(); ++row) {
    // A blank search matches every row; otherwise one column containing the text, in either case,
    // is enough.
    bool match = wanted.isEmpty();
    for (int col = 0; col < m_table->columnCount() && !match; ++col)
      match = m_table->item(row, col)->text().contains(wanted, Qt::CaseInsensitive);
    m_table->setRowHidden(row, !match);
    if (match && firstShown < 0) firstShown = row;
  }
  // The selection follows the search: a hidden row is never the one opened.
  const QList<QTableWidgetSelectionRange> ranges = m_table->selectedRanges();
  const int selected = ranges.isEmpty() ? -1 : ranges.front().topRow();
  // A selected row that is still visible is kept; otherwise the first match is selected, or
  // nothing when none matches.
  if (selected < 0 || m_table->isRowHidden(selected)) {
    m_table->clearSelection();
    if (firstShown >= 0) m_table->selectRow(firstShown);
  }
}

// The OK button and a double click both end here. Returning without QDialog::accept keeps the
// dialog open, and m_chosen is set only for a game that can be opened.
void CGameListDlg::accept() {
  const QList<QTableWidgetSelectionRange> ranges = m_table->selectedRanges();
  if (!m_read || ranges.isEmpty()) return;  // nothing to open yet
  const int row = ranges.front().topRow();
  if (row < 0 || row >= m_table->rowCount() || m_table->isRowHidden(row)) return;
  // The row's position depends on the sorting, so the index stored by Fill leads back to the right
  // entry of m_games.
  const int index = m_table->item(row, 0)->data(Qt::UserRole).toInt();
  if (index < 0 || index >= static_cast<int>(m_games.size())) return;
  const GameSummary& g = m_games[static_cast<std::size_t>(index)];
  if (g.damaged) {
    // The list says why already; the box says it for this game, and another can be chosen.
    ShowMessage(this, U8("无法回放：" + g.ending));
    return;
  }
  m_chosen = g.number;
  QDialog::accept();
}

}  // namespace kolvane::ui
