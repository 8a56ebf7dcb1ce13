// Results that carry their reason. Below the commands an operation that can fail returns
// a result; only a command turns a failure into its console line and its exit code.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace zv {

// What failed.
enum class failed {
  open,              // the file could not be opened (error)
  read,              // it could not be read, or it is shorter than its format (error, 0 when short)
  write,             // it could not be written whole (error)
  not_a_mark,        // a base's first message is a real message, not its high water mark
  no_directory,      // a directory it names does not exist (path: that directory)
  not_found,         // none of the places looked in had it (causes: one failure per place)
  out_of_memory,     // no room for what it holds
  remove,            // a file could not be removed (error)
  rename,            // a file could not be renamed or put in place of another (path: the
                     // source; error)
  make_directory,    // a directory could not be made (error)
  remove_directory,  // a directory could not be removed (error; ENOTEMPTY when not empty)
  change_directory,  // a directory could not be entered (error)
  seek,              // a file could not be positioned (error)
  truncate,          // a file could not be cut or extended (error)
  close,             // a file could not be closed: its last writes may be lost (error)
};

// Why an operation failed: what, on which file (and line of it, and byte or column where
// parsing stopped), and the operating system's error.
struct failure {
  failure(failed w, std::string p = {}, int e = 0) : what(w), path(std::move(p)), error(e) {}

  failed what;
  std::string path;            // the file or directory; "" when none
  int line = 0;                // the line of the file, from 1; 0 when none
  int64_t position = -1;       // where in the line or file parsing stopped; -1 when none
  int error = 0;               // the errno; 0 when none
  std::vector<failure> causes; // the failures that led to this one, in the order met
};

// A value, or the failure that kept it from being made.
template <typename T>
class [[nodiscard]] result {
 public:
  result()
    requires std::is_same_v<T, std::monostate>
  = default;
  result(T value) : v_(std::move(value)) {}  // NOLINT: a value converts, as for optional
  result(failure f) : v_(std::move(f)) {}    // NOLINT
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  const failure& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, failure> v_;
};

// Success or a failure, for an operation that makes no value.
using status = result<std::monostate>;

}  // namespace zv
