// The end of a bounded wait, and what is left of it in the milliseconds poll takes.
#pragma once

#include <chrono>

namespace kolvane {

class Deadline {
 public:
  using Clock = std::chrono::steady_clock;

  // `ms` from now; nothing left when `ms` is not positive.
  static Deadline In(int ms);
  // A timeout as poll takes it: `In(ms)`, or no end when `ms` is negative.
  static Deadline Timeout(int ms);
  static Deadline Never() { return Deadline(Clock::time_point::max()); }
  static Deadline At(Clock::time_point at) { return Deadline(at); }

  bool IsNever() const { return m_at == Clock::time_point::max(); }
  bool Passed() const { return !IsNever() && Clock::now() >= m_at; }

  // Milliseconds left, rounded up so that a wait of them never ends just short of the end;
  // never negative, and -1 (poll's "no limit") when there is no end.
  int LeftMs() const { return LeftMs(Clock::now()); }
  int LeftMs(Clock::time_point now) const;
  // What is left, but at most `slice` ms (a negative `slice`: no cap): the wait of one slice
  // of a longer one.
  int SliceMs(int slice) const;

 private:
  explicit Deadline(Clock::time_point at) : m_at(at) {}
  Clock::time_point m_at;
};

}  // namespace kolvane
