// SIGINT, SIGTERM and SIGHUP as a close of the window: the handler only writes a byte to a
// pipe, and the window's event loop reads it and closes the window there.
#pragma once

#include <QObject>
#include <csignal>

class QSocketNotifier;

namespace kolvane::ui {

class CCloseSignals : public QObject {
  Q_OBJECT

 public:
  // Installs the handlers; one object at a time. Ok() is false when the pipe could not be
  // made, and the signals then keep what they did.
  explicit CCloseSignals(QObject* parent = nullptr);
  ~CCloseSignals() override;  // puts the former handlers back
  bool Ok() const { return m_notifier != nullptr; }

 signals:
  void Received(int signo);

 private:
  void Drain();

  QSocketNotifier* m_notifier = nullptr;
  struct sigaction m_old[3]{};
};

}  // namespace kolvane::ui
