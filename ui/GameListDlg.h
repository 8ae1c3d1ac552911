// The games of a file, to pick one to replay: number, players, result and ending, with a
// search field, sorted by a click on a column's header. A game that cannot be replayed is
// listed with the reason and refused with a box when chosen. The file is read on a thread of
// its own, so the window never waits for it.
#pragma once

#include <QDialog>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "match/Replay.h"

class QLabel;
class QLineEdit;
class QTableWidget;

namespace kolvane::ui {

class CGameListDlg : public QDialog {
  Q_OBJECT

 public:
  // Starts reading `path` at once.
  explicit CGameListDlg(const std::string& path, QWidget* parent = nullptr);
  ~CGameListDlg() override;  // a read still under way is cancelled and waited for

  // Runs the window's events until the file is read or `ms` have passed; true when read.
  bool WaitRead(int ms);
  bool Read() const { return m_read; }
  // After the read: the games, or why the file could not be read (empty when it could).
  const std::vector<GameSummary>& Games() const { return m_games; }
  const std::string& Error() const { return m_error; }
  // The game chosen (as Replay::Load takes it), once the dialog is accepted.
  int ChosenGame() const { return m_chosen; }

  QLineEdit* SearchField() const { return m_search; }
  QTableWidget* Table() const { return m_table; }

  void accept() override;

 signals:
  void Loaded();

 private:
  void Fill();
  void Filter(const QString& text);

  std::atomic<bool> m_cancel{false};
  std::thread m_worker;
  bool m_read = false;
  std::vector<GameSummary> m_games;
  std::string m_error;
  int m_chosen = 0;
  QLabel* m_status;
  QLineEdit* m_search;
  QTableWidget* m_table;
};

}  // namespace kolvane::ui
