#pragma once
// Durable file replacement: after a crash the file holds either its old
// content or the new one whole, never a part.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "vl/result.h"

namespace vl {

// Writes every byte of `bytes` to `fd`, going on after interrupted writes.
// Errors read "write NAME: reason", or the reason alone when `name` is empty.
// A socket is written without SIGPIPE (a peer that has gone is an error); one
// that would block waits through `ready`, and false from it gives "timed out"
// (without `ready`, the would-block is the error).
Result<void> write_all(int fd, std::string_view bytes, const std::string& name,
                       const std::function<bool()>& ready = {});

// Makes `path`, which must not exist yet (a symbolic link there is not
// followed), with exactly `mode` whatever the umask, writes every byte and
// flushes them; on failure nothing is left there. `name` heads the errors as
// in write_all.
Result<void> write_new_file(const std::string& path, std::string_view bytes, unsigned mode, const std::string& name);

// Gives each piece of a content to `put`, in order; false when the content
// could not be read (the replacement then fails).
using Pieces = std::function<bool(const std::function<void(std::string_view)>& put)>;

// Replaces `path` with the content: a temporary file `path` + ".tmp" (0600)
// gets every byte and is flushed, then renamed over `path`, and the folder is
// flushed so that the rename itself is on disk. The temporary file is always
// made new: whatever stood at its name goes first, never followed or written
// into, and a folder there is renamed to `path` + ".tmp.aside" (or "-2", ...).
// Pieces are gathered in `buffer` (kept by the caller between calls, so its
// memory is reused) and written a megabyte at a time. On failure `path` is
// as it was.
// With `replaced`, the file `path` named before is kept open there (-1 when
// there was none or the replacement failed) for the caller to close: the last
// close of a large file frees its blocks and cached pages, which takes a good
// part of the time of writing it, and would otherwise happen inside the rename.
Result<void> replace_file(const std::string& path, const Pieces& pieces, std::string& buffer, int* replaced = nullptr);
Result<void> replace_file(const std::string& path, std::string_view bytes);
// The same for a content already in memory, whose pieces stay valid until it
// returns (the system calls take many pieces each, straight from where they
// are), for a file replaced again and again: the content it replaces is kept
// as `path` + ".spare" (0600) and is written over by the next replacement as
// its temporary file, which reuses its blocks and cached pages. Making a new
// file of a large content and freeing the replaced one cost about as much as
// writing the bytes. A spare that is not a plain file of one name is cleared
// as the temporary name is, and a new file made. With `replaced`, as above
// where the file system cannot swap two names in one step and a plain rename
// replaces the file.
Result<void> replace_file_keeping_spare(const std::string& path, std::span<const std::string_view> pieces,
                                        int* replaced = nullptr);

// Flushes the bytes of the file at `path`.
Result<void> sync_file(const std::string& path);

// Moves a flushed file to `to` durably: renamed, then the folder of `to`
// flushed. When only the flush fails, the file is at `to`.
Result<void> place_file(const std::string& from, const std::string& to);

// Flushes a folder, so that names made or removed in it are on disk.
Result<void> sync_folder(const std::string& folder);

// Closes descriptors on a thread of its own, in the order given, so that
// freeing a replaced file happens beside the caller's work instead of in it.
class Closer {
 public:
  Closer() = default;
  ~Closer();  // closes what is left
  Closer(const Closer&) = delete;
  Closer& operator=(const Closer&) = delete;

  void close(int fd);  // -1: nothing

 private:
  std::mutex mu_;
  std::condition_variable wake_;
  std::vector<int> fds_;
  bool stop_ = false;
  std::thread thread_;  // started by the first descriptor
};

// The folder of a path: "." for a bare name, "/" for a name at the root.
std::string folder_of(const std::string& path);

}  // namespace vl
