/*
 * Carries a signal from the handler into Qt's event loop. OnSignal writes the signal number to the
 * pipe, the notifier sees it readable and Drain emits Received. The pipe is global because a
 * signal handler is given no object pointer.
 */
#include "ui/CloseSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

namespace kolvane::ui {

namespace {

constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
int g_pipe[2] = {-1, -1};

void OnSignal(int signo) {
  // write may change errno, which the interrupted code may be about to read.
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(signo);
  // A full pipe has a close pending already.
  [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

CCloseSignals::CCloseSignals(QObject* parent) : QObject(parent) {
  // A second object returns here with no notifier, so its destructor leaves the first one's pipe
  // alone.
  if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    if (g_pipe[0] < 0) g_pipe[0] = g_pipe[1] = -1;
    return;
  }
  m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, &CCloseSignals::Drain);
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &action, &m_old[i]);
}

CCloseSignals::~CCloseSignals() {
  if (!m_notifier) return;
  // Handlers go back before the pipe closes, so OnSignal is not left with a closed descriptor.
  for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &m_old[i], nullptr);
  delete m_notifier;
  m_notifier = nullptr;
  ::close(g_pipe[0]);
  ::close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
}

void CCloseSignals::Drain() {
  unsigned char bytes[16];
  ssize_t n = 0;
  int last = 0;
  while ((n = ::read(g_pipe[0], bytes, sizeof bytes)) > 0) last = bytes[n - 1];
  // Signals read together give one Received: bytes 2 then 15 emit 15.
  if (last != 0) emit Received(last);
}

}  // namespace kolvane::ui
