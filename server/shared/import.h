#pragma once
// The owner's upload to the shared catalogue.
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "http/request.h"
#include "shared/audio.h"
#include "store/server.h"

namespace vs {

inline constexpr std::uint64_t kSharedUploadBytes = 90u << 20;

// An import admitted from its head: the upload slot, held until the import
// has answered, and the temporary file in the folder "shared" that takes the
// body. Both are given back and removed with it, on every way out.
struct ImportSpool : vl::http::Held {
  ImportSpool() = default;
  ImportSpool(const ImportSpool&) = delete;
  ImportSpool& operator=(const ImportSpool&) = delete;
  ~ImportSpool() override;
  // Gives the slot back and removes the files; done once.
  void release();

  std::atomic<bool>* slot = nullptr;  // held while set
  std::string path;                   // "import-" and a random suffix
  int fd = -1;                        // open for writing the body
  std::string session;                // digest of the uploader's session token
};

// The import's checks that need no body, in the order of the import: title
// and artist, the upload slot (taken without waiting), the folder and the
// temporary file.
std::expected<std::shared_ptr<ImportSpool>, Refusal> admitImport(Server& s, const Request& req);

// Runs the whole import for the session (by token digest) that the dispatch
// found to be the owner's, with the spool its head was admitted with (or
// admitting it now). Takes the server lock itself, twice, never while the body
// is read or ffmpeg and ffprobe run.
void importShared(Server& s, const Request& req, Response& res, const std::string& sessionKey);

}  // namespace vs
