#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "nlohmann/json.hpp"
#include "vl/http/client.h"
#include "vl/http/server.h"
#include "vl/result.h"
#include "worker.h"

namespace vl {

// The most bytes an archive file may have to be relayed; a body of unknown
// length is cut here.
inline constexpr std::uint64_t kMaxStreamBytes = 64u << 20;

// An archive identifier: 1 to 80 bytes of letters, digits, ".", "_" and "-",
// and not "." or "..".
bool valid_archive_identifier(std::string_view id);

// A file name as one path segment: letters, digits and "*-._" kept, a space
// "%20", every other byte "%" and two upper-case hex digits.
std::string encode_archive_name(std::string_view name);

struct ArchiveFile {
  std::string name;
  std::string content_type;
};

// The item's audio file: for ".mp3", ".ogg", ".m4a" and ".flac" in this
// order, the first file whose lower-cased name ends with it.
std::optional<ArchiveFile> choose_archive_file(const nlohmann::json& files);

struct ArchiveDownload {
  std::string content_type;
  http::Stream stream;  // the download's final answer, body unread
};

// The item's metadata, then its audio file's download with the range passed on.
Result<ArchiveDownload> stream_archive_item(const http::Client& client, std::string_view identifier,
                                            const std::optional<std::string>& range);

// "/stream": an "ia:" id relayed from the archive, the body passed on piece by
// piece while this worker holds it; anything else is 404.
void serve_stream(const CatalogRequest& request, const WorkerState& state, http::Response& res);

}  // namespace vl
