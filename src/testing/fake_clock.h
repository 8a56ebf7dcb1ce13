// A clock for tests: it shows the time the test sets, and moves only when the test
// moves it, so that dates, stamps and timing lines come out the same on every run.
#pragma once

#include <cstdint>

#include "platform/system.h"

namespace zv {

class fake_clock final : public clock_source {
 public:
  // 2026-03-14 12:00:00 UTC unless given.
  explicit fake_clock(int64_t unix_seconds = 1773489600) : unix_(unix_seconds) {}
  int64_t unix_now() override { return unix_; }
  double wall_seconds() override { return wall_; }
  // Moves both readings on by `seconds`.
  void advance(int64_t seconds) {
    unix_ += seconds;
    wall_ += static_cast<double>(seconds);
  }

 private:
  int64_t unix_;
  double wall_ = 1000.0;
};

}  // namespace zv
