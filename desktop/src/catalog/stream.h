#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "catalog/archive_items.h"
#include "catalog/routes.h"
#include "catalog/worker.h"
#include "nlohmann/json.hpp"
#include "vl/http/client.h"
#include "vl/http/server.h"
#include "vl/result.h"

namespace vl::catalog {

// The most bytes an archive file may have to be relayed; a body of unknown
// length is cut here.
inline constexpr std::uint64_t kMaxStreamBytes = 64u << 20;
// The slowest an archive body may come: over each stretch of this much time
// spent waiting for it, at least this many bytes a second, or it is cut.
// Audio plays at 8 KiB/s and more; an archive that cannot keep a tenth of
// that holds a place for nothing.
inline constexpr std::uint64_t kMinStreamRate = 1024;
inline constexpr std::chrono::seconds kRateStretch{15};

// An archive identifier: 1 to 80 bytes of letters, digits, ".", "_" and "-",
// and not "." or "..".
bool valid_archive_identifier(std::string_view id);

// A file name as one path segment: letters, digits and "*-._" kept, a space
// "%20", every other byte "%" and two upper-case hex digits.
std::string encode_archive_name(std::string_view name);

// The item's audio file: for ".mp3", ".ogg", ".m4a" and ".flac" in this
// order, the first file whose lower-cased name ends with it.
std::optional<ArchiveFile> choose_archive_file(const nlohmann::json& files);

// The part a 206 answer's Content-Range says its body holds: its length in
// bytes; nothing when the value is not one satisfied single range.
std::optional<std::uint64_t> content_range_length(std::string_view value);

struct ArchiveDownload {
  std::string content_type;
  http::Stream stream;  // the download's final answer, body unread
  // The body's exact length when the answer says it (Content-Length, or the
  // range a 206 names); the relay cuts a body that ends elsewhere.
  std::optional<std::uint64_t> length;
};

// The item's audio file, as `items` keeps it or else from the item's
// metadata, then that file's download with the range passed on. A kept file
// that the archive no longer has (404, 410) sends for the metadata again,
// once.
Result<ArchiveDownload> stream_archive_item(const http::Client& client, ArchiveItems& items,
                                            std::string_view identifier, const std::optional<std::string>& range);

// The place an "ia:" stream takes; none for any other id.
Places stream_places(const CatalogRequest& request, const WorkerState& state);

// "/stream": an "ia:" id relayed from the archive, the body passed on piece by
// piece while this worker holds it; anything else is 404.
void serve_stream(const CatalogRequest& request, const WorkerState& state, http::Response& res);

}  // namespace vl::catalog
