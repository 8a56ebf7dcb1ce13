// A process runner that starts nothing, for tests of the logic around outside programs.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/system.h"

namespace zv {

// Each run is recorded and answered with `answer`; `action`, when set, stands for the
// program's work (the files it would write) and runs for every answer but not_started.
struct fake_processes final : process_runner {
  struct call {
    std::vector<std::string> argv;
    int timeout_seconds = 0;
    std::string dir;
  };
  std::vector<call> calls;
  run_result answer = exited(0);
  std::function<void(const call&)> action;

  run_result run(const std::vector<std::string>& argv, int timeout_seconds,
                 const std::string& dir) override {
    calls.push_back(call{argv, timeout_seconds, dir});
    if (action && answer.started()) action(calls.back());
    return answer;
  }

  static run_result exited(int code) { return {program_end::exited, code, 0, 0}; }
  static run_result signaled(int signal) { return {program_end::signaled, -1, signal, 0}; }
  static run_result timed_out() { return {program_end::timed_out, -1, 0, 0}; }
  static run_result not_started(int error) { return {program_end::not_started, -1, 0, error}; }
};

}  // namespace zv
