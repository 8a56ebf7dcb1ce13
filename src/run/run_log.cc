#include "run/run_log.h"

#include <cerrno>
#include <cstdio>

#include "platform/system.h"

namespace zv {
namespace {

// A console line longer than this is logged in pieces: no console text of the program
// comes near it, so only a fault would, and it must not grow without bound.
constexpr size_t LONGEST_LINE = 4096;

constexpr const char* CANNOT_OPEN_LOG = "Cannot open log file '%s': %s - running without a log\n";
constexpr const char* CANNOT_WRITE_LOG =
    "Cannot write the log file '%s': %s - the run goes on, the log misses the rest of it\n";
constexpr const char* LOG_IS_LINK = "it is a symbolic link, which is not followed";

}  // namespace

std::string log_safe(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Without the unsigned copy, bytes from 0x80 up would be negative where char is signed and
    // would turn into '?' as well.
    auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u == 0x7F) c = '?';
  }
  return out;
}

std::string hms(long seconds) {
  long s = seconds < 0 ? 0 : seconds;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  return buf;
}

run_log::run_log(log_line_writer out, log_clock clock, long pid)
    : out_(std::move(out)), clock_(std::move(clock)), prefix_(" zv[" + std::to_string(pid) + "] ") {}

void run_log::emit(std::string_view function, std::string_view text) {
  if (!healthy_) return;
  std::string line = clock_() + prefix_;
  line += function;
  line += ": ";
  line += log_safe(text);
  if (!out_(line)) healthy_ = false;
}

void run_log::start(std::span<const std::string> args, std::string_view directory) {
  std::string words = "zv";
  for (const auto& a : args) {
    words += ' ';
    words += a;
  }
  emit("start", words + " (in " + std::string(directory) + ")");
}

void run_log::flush_partial() {
  // Padding that ends a console line (the progress lines' "%-4d") is no part of it.
  while (!partial_.empty() && (partial_.back() == ' ' || partial_.back() == '\t'))
    partial_.pop_back();
  // A line that is empty or all padding writes nothing, so "\r\n" does not add a blank entry.
  if (!partial_.empty()) emit(function_, partial_);
  partial_.clear();
}

void run_log::set_function(std::string_view name) {
  // Must come before the name changes, or text left by the previous function would be logged under
  // the new one.
  flush_partial();
  function_ = log_safe(name);
}

void run_log::console_bytes(std::string_view bytes) {
  for (char c : bytes) {
    if (c == '\n' || c == '\r') {
      flush_partial();
    } else {
      partial_ += c;
      if (partial_.size() >= LONGEST_LINE) flush_partial();
    }
  }
}

void run_log::note(std::string_view text) {
  flush_partial();
  emit(function_, text);
}

void run_log::finish(const run_tally& t, double seconds, int exit_code) {
  flush_partial();
  // PACK alone counts netmail; a script that ran PACK has its counts after the others.
  bool pack_only = t.pack_ran && t.function != SCRIPT_FUNCTION;
  std::string line = t.function.empty() ? std::string() : t.function + ": ";
  char buf[256];
  if (!pack_only) {
    std::snprintf(buf, sizeof buf,
                  "tossed %ld, exported %ld, duplicates %ld, bad packets %ld, archives %ld, ",
                  t.tossed, t.exported, t.duplicates, t.bad_packets, t.archives);
    line += buf;
  }
  if (t.pack_ran) {
    std::snprintf(buf, sizeof buf, "netmail packed %ld, packets %ld, systems %ld, ",
                  t.netmail_packed, t.packets, t.systems);
    line += buf;
  }
  std::snprintf(buf, sizeof buf, "time %s, exit code %d", hms(seconds < 0 ? 0 : static_cast<long>(seconds + 0.5)).c_str(), exit_code);
  line += buf;
  emit("summary", line);
}

}  // namespace zv

namespace zv {

log_session::log_session(const std::string& path, clock_source& clock) {
  if (path.empty()) return;
  int err = 0;
  file_ = append_file::open(path, err);
  if (!file_) {
    std::fprintf(stderr, CANNOT_OPEN_LOG, log_safe(path).c_str(),
                 err == ELOOP ? LOG_IS_LINK : error_text(err).c_str());
    return;
  }
  append_file* f = file_.get();
  // The run log writes nothing more after a failed line, so this says it once.
  auto write = [f, shown = log_safe(path)](std::string_view line) {
    if (f->write_line(line)) return true;
    std::fprintf(stderr, CANNOT_WRITE_LOG, shown.c_str(), error_text(f->last_error()).c_str());
    return false;
  };
  log_ = std::make_unique<run_log>(write, [&clock] { return iso8601_local(clock.unix_now()); },
                                   process_id());
  tee_ = std::make_unique<console_tee>(*log_);
}

log_session::~log_session() = default;

void log_session::finish(const run_tally& tally, double seconds, int exit_code) {
  if (!log_) return;
  // Pushes out text still buffered in stdout while the tee is in place, so that it is logged
  // before the summary.
  std::fflush(stdout);
  log_->finish(tally, seconds, exit_code);
}

}  // namespace zv
