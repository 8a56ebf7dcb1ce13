// Per-operation cost of the real disk in a large and in a small directory.
//
// Through system_disk(), in a directory of 20,000 files and in one of 20 (names in mixed
// case, all matching "*.MSG"), it measures:
//   open   opening an existing file by a differently cased name, per open
//   create creating a new file with create_new, per create
//   list   listing "*.MSG", per listed entry
// and prints each cost and the ratio large/small. The goal is a ratio within 1.2: the
// cost of an operation must not grow with the size of the directory. For comparison it
// times the same opens and creates done by the C library alone with the exact names,
// which is what the file system itself costs. Rounds alternate between the two
// directories and the best round counts, so that load from elsewhere hits both alike.
//
// Usage: platform_bench [parent-directory]   (default $TMPDIR or /tmp)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/disk.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr int LARGE = 20000;
constexpr int SMALL = 20;
constexpr int OPS = 4000;             // opens and creates per round
constexpr int ROUNDS = 7;
constexpr int LIST_ENTRIES = 200000;  // entries listed per round
constexpr size_t BATCH = 10;          // creates between removals

double seconds_since(clock_type::time_point t0) {
  return std::chrono::duration<double>(clock_type::now() - t0).count();
}

// Stored name of file i: mixed case in base and extension.
std::string stored_name(int i) {
  static const char* const ext[] = {"msg", "MSG", "Msg", "mSg"};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%05d.%s", (i % 2) ? "Ab" : "aB", i, ext[i % 4]);
  return buf;
}

// The same name with the case of every letter turned round.
std::string other_case(int i) {
  std::string s = stored_name(i);
  for (char& c : s) {
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
    else if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

struct best {
  double value = 1e30;
  void offer(double v) { value = std::min(value, v); }
  double ns() const { return value * 1e9; }
};

struct bench_dir {
  std::string dir;
  int files = 0;
  std::vector<std::string> other_cased, exact, fresh;  // opens, baseline opens, creates
  best open, create, list, raw_open, raw_create;
  double first_open_ns = 0;
};

bool fill(zv::disk& fs, bench_dir& b) {
  if (!fs.make_directory(b.dir)) return false;
  for (int i = 0; i < b.files; ++i) {
    auto f = fs.open(b.dir + "/" + stored_name(i), zv::open_mode::create_new);
    if (!f || !f->write("x", 1)) return false;
  }
  for (int k = 0; k < OPS; ++k) {
    int i = static_cast<int>((static_cast<long>(k) * 7919) % b.files);  // spread, no hot name
    b.other_cased.push_back(b.dir + "/" + other_case(i));
    b.exact.push_back(b.dir + "/" + stored_name(i));
    b.fresh.push_back(b.dir + "/" + stored_name(100000 + k));
  }
  return true;
}

// Seconds per create, each create timed alone; removed again in small batches so that
// the small directory stays small while it is measured.
template <class Create, class Remove>
double timed_creates(const std::vector<std::string>& names, Create create, Remove remove) {
  double t = 0;
  int made = 0;
  for (size_t k = 0; k < names.size(); k += BATCH) {
    size_t end = std::min(names.size(), k + BATCH);
    for (size_t j = k; j < end; ++j) {
      auto t0 = clock_type::now();
      bool ok = create(names[j]);
      t += seconds_since(t0);
      made += ok;
    }
    for (size_t j = k; j < end; ++j) remove(names[j]);
  }
  if (made != static_cast<int>(names.size()))
    std::fprintf(stderr, "only %d of %zu creates succeeded\n", made, names.size());
  return t / static_cast<double>(names.size());
}

void run_round(zv::disk& fs, bench_dir& b) {
  // The file system alone.
  {
    auto t0 = clock_type::now();
    for (const auto& p : b.exact)
      if (std::FILE* f = std::fopen(p.c_str(), "rb")) std::fclose(f);
    b.raw_open.offer(seconds_since(t0) / OPS);
    b.raw_create.offer(timed_creates(
        b.fresh,
        [](const std::string& p) {
          std::FILE* f = std::fopen(p.c_str(), "wx");
          return f && std::fclose(f) == 0;
        },
        [](const std::string& p) { std::remove(p.c_str()); }));
  }
  // Those creates changed the directory behind the disk's back: the first lookup now
  // reads its names again, once. Timed on its own.
  {
    auto t0 = clock_type::now();
    auto f = fs.open(b.other_cased[0], zv::open_mode::read);
    b.first_open_ns = seconds_since(t0) * 1e9;
  }
  // Through the disk.
  auto t0 = clock_type::now();
  int opened = 0;
  for (const auto& p : b.other_cased) opened += fs.open(p, zv::open_mode::read) != nullptr;
  b.open.offer(seconds_since(t0) / OPS);
  if (opened != OPS) std::fprintf(stderr, "only %d of %d opens succeeded\n", opened, OPS);

  b.create.offer(timed_creates(
      b.fresh, [&](const std::string& p) { return fs.open(p, zv::open_mode::create_new) != nullptr; },
      [&](const std::string& p) { fs.remove(p); }));

  int listings = std::max(1, LIST_ENTRIES / b.files);
  long entries = 0;
  auto l0 = clock_type::now();
  for (int k = 0; k < listings; ++k)
    entries += static_cast<long>(fs.list(b.dir + "/*.MSG", zv::ATTR_NORMAL).size());
  b.list.offer(seconds_since(l0) / static_cast<double>(entries));
  if (entries != static_cast<long>(listings) * b.files)
    std::fprintf(stderr, "listing returned %ld entries, expected %ld\n", entries,
                 static_cast<long>(listings) * b.files);
}

void row(const char* what, double large, double small) {
  double ratio = large / small;
  std::printf("%-36s %9.0f ns %9.0f ns %7.2f%s\n", what, large, small, ratio,
              ratio > 1.2 ? "  <-- above 1.2" : "");
}

}  // namespace

int main(int argc, char** argv) {
  const char* tmp = std::getenv("TMPDIR");
  std::string parent = argc > 1 ? argv[1] : (tmp && *tmp ? tmp : "/tmp");
  std::string root = parent + "/zv_platform_bench." +
                     std::to_string(std::chrono::system_clock::now().time_since_epoch().count());
  zv::disk& fs = zv::system_disk();
  bench_dir large{root + "/large", LARGE, {}, {}, {}, {}, {}, {}, {}, {}, 0};
  bench_dir small{root + "/small", SMALL, {}, {}, {}, {}, {}, {}, {}, {}, 0};
  if (!fs.make_directory(root) || !fill(fs, large) || !fill(fs, small)) {
    std::fprintf(stderr, "cannot set up the directories under %s\n", parent.c_str());
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return 1;
  }
  for (int r = 0; r < ROUNDS; ++r) {
    run_round(fs, large);
    run_round(fs, small);
  }
  std::error_code ec;
  std::filesystem::remove_all(root, ec);

  std::printf("platform disk, per operation, best of %d rounds, under %s\n", ROUNDS, parent.c_str());
  std::printf("%-36s %12s %12s %7s\n", "operation", "20,000 files", "20 files", "ratio");
  row("open by other-cased name", large.open.ns(), small.open.ns());
  row("create_new", large.create.ns(), small.create.ns());
  row("list *.MSG, per listed entry", large.list.ns(), small.list.ns());
  std::printf("file system alone (C library, exact names):\n");
  row("fopen \"rb\"", large.raw_open.ns(), small.raw_open.ns());
  row("fopen \"wx\" (exclusive create)", large.raw_create.ns(), small.raw_create.ns());
  std::printf("what the disk layer adds:\n");
  row("open by other-cased name", large.open.ns() - large.raw_open.ns(),
      small.open.ns() - small.raw_open.ns());
  row("create_new", large.create.ns() - large.raw_create.ns(),
      small.create.ns() - small.raw_create.ns());
  std::printf("once after the directory changed outside the program (last round):\n");
  row("first open (reads all names)", large.first_open_ns, small.first_open_ns);
  return 0;
}
