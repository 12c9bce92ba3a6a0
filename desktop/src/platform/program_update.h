#pragma once
#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

#include "vl/result.h"

namespace vl::platform {

// A new program written beside the program file as it arrives (same folder,
// so putting it in place is a rename): a fresh name ".vellomar-update-" and 12
// lower-case hexadecimal digits, created exclusively, mode 0755. A lock on the
// file lives as long as its writer (this object, then the swap script), so a
// staging file without one was left by an update that is no longer running.
// The file is removed when the object goes, unless it was kept.
class StagedProgram {
 public:
  // Creates the file; the system's error text when it cannot.
  static Result<StagedProgram> create(const std::string& program);
  StagedProgram(StagedProgram&& other) noexcept;
  StagedProgram& operator=(StagedProgram&&) = delete;
  ~StagedProgram();

  const std::string& path() const { return path_; }
  Result<void> write(std::string_view piece);
  // Sets the mode, flushes to the disk and closes the file.
  Result<void> finish();
  // Reads the finished file from its start in pieces of a fixed size.
  Result<void> read_back(const std::function<void(std::string_view)>& piece) const;
  // The file stays when the object goes: it now belongs to the swap script.
  void keep() { path_.clear(); }

 private:
  friend Result<void> start_program_swap(pid_t pid, const StagedProgram& staged, const std::string& program);
  StagedProgram(std::string path, int fd, int lock) : path_(std::move(path)), fd_(fd), lock_(lock) {}
  std::string path_;
  int fd_ = -1;
  int lock_ = -1;  // read-only, so the program can run while the script holds it
};

// Starts, in a session of its own and with only standard input, output and
// error, a script in a private temporary folder that waits until process pid
// has ended, moves staged over program (on failure it removes staged), starts
// program and removes itself and its folder. The script holds the staging
// file's lock until the move is done. Answers the system's error text when the
// script cannot be written or started.
Result<void> start_program_swap(pid_t pid, const StagedProgram& staged, const std::string& program);

// Removes the staging files beside program that no running update holds: our
// own regular files of exactly the staging name, never links or anything
// else. Best effort: what cannot be removed now waits for the next call.
void remove_stale_staging(const std::string& program);

}  // namespace vl::platform
