#include "catalog/stream.h"

#include "catalog/client.h"
#include "catalog/records.h"
#include "catalog/routes.h"
#include "vl/ascii.h"
#include "vl/settings.h"

namespace vl::catalog {
namespace {

constexpr std::size_t kMaxIdentifier = 80;

struct Ending {
  std::string_view suffix, type;
};
constexpr Ending kEndings[] = {
    {".mp3", "audio/mpeg"},
    {".ogg", "audio/ogg"},
    {".m4a", "audio/mp4"},
    {".flac", "audio/flac"},
};

bool name_byte(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// A header of the archive's answer as the page may see it: its first value,
// and only when that is printable ASCII (tabs allowed), so that nothing the
// archive sends can end a line of our own head.
std::optional<std::string> relayable(const http::Headers& headers, std::string_view name) {
  for (const auto& [k, v] : headers) {
    if (!http::iequals(k, name)) continue;
    for (unsigned char c : v)
      if ((c < 0x20 && c != '\t') || c >= 0x7f) return std::nullopt;
    return v;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> content_range_length(std::string_view value) {
  // "bytes first-last/complete", where complete may be "*".
  if (!value.starts_with("bytes ")) return std::nullopt;
  value.remove_prefix(6);
  auto number = [&](std::uint64_t& out) {
    std::size_t n = 0;
    out = 0;
    while (n < value.size() && value[n] >= '0' && value[n] <= '9' && n < 19) out = out * 10 + (value[n++] - '0');
    value.remove_prefix(n);
    return n > 0;
  };
  std::uint64_t first = 0, last = 0, complete = 0;
  if (!number(first) || !value.starts_with('-')) return std::nullopt;
  value.remove_prefix(1);
  if (!number(last) || !value.starts_with('/') || last < first) return std::nullopt;
  value.remove_prefix(1);
  if (value == "*") return last - first + 1;
  if (!number(complete) || !value.empty() || last >= complete) return std::nullopt;
  return last - first + 1;
}

bool valid_archive_identifier(std::string_view id) {
  if (id.empty() || id.size() > kMaxIdentifier || id == "." || id == "..") return false;
  for (unsigned char c : id)
    if (!name_byte(c) && c != '.' && c != '_' && c != '-') return false;
  return true;
}

std::string encode_archive_name(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(name.size());
  for (unsigned char c : name) {
    if (name_byte(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out += char(c);
    } else if (c == ' ') {
      out += "%20";
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::optional<ArchiveFile> choose_archive_file(const nlohmann::json& files) {
  for (const auto& ending : kEndings) {
    for (const auto& file : files) {
      auto name = as_text(member(file, "name"));
      if (!name) continue;
      // ASCII lower-casing is exact here: no other character lower-cases
      // into these endings.
      if (ascii_lower(*name).ends_with(ending.suffix)) return ArchiveFile{*name, std::string(ending.type)};
    }
  }
  return std::nullopt;
}

namespace {

// The item's audio file as its metadata names it now.
Result<ArchiveFile> fetch_archive_file(const http::Client& client, const std::string& base,
                                       std::string_view identifier) {
  OutboundRequest metadata;
  metadata.url = base + "/metadata/" + std::string(identifier);
  auto item = fetch_json(client, metadata);
  if (!item) return std::unexpected(item.error());
  const auto& files = member(*item, "files");
  if (!files.is_array()) return fail("no files");
  auto file = choose_archive_file(files);
  if (!file) return fail("no audio file in archive item");
  return std::move(*file);
}

Result<http::Stream> open_download(const http::Client& client, const std::string& base, std::string_view identifier,
                                   const ArchiveFile& file, const std::optional<std::string>& range) {
  OutboundRequest download;
  download.url = base + "/download/" + std::string(identifier) + "/" + encode_archive_name(file.name);
  if (range) download.headers.emplace_back("Range", *range);
  return open_answer(client, download);
}

bool gone_status(long status) { return status == 404 || status == 410; }

}  // namespace

Result<ArchiveDownload> stream_archive_item(const http::Client& client, ArchiveItems& items,
                                            std::string_view identifier, const std::optional<std::string>& range) {
  if (!valid_archive_identifier(identifier)) return fail("unsupported stream");
  const std::string base = settings::archive_base();
  const auto asked = ArchiveItems::Clock::now();
  auto kept = items.find(identifier, asked);
  Result<ArchiveFile> file = kept ? Result<ArchiveFile>(*kept) : fetch_archive_file(client, base, identifier);
  if (!file) return std::unexpected(file.error());

  auto stream = open_download(client, base, identifier, *file, range);
  if (stream && gone_status(stream->status()) && kept) {
    // The item changed since its file was chosen: choose again, once.
    items.forget(identifier);
    auto fresh = fetch_archive_file(client, base, identifier);
    if (!fresh) return std::unexpected(fresh.error());
    if (fresh->name != file->name) stream = open_download(client, base, identifier, *fresh, range);
    file = std::move(fresh);
  }
  // What the streams that follow start from: a choice whose file the
  // archive has; never a failure.
  if (stream && gone_status(stream->status()))
    items.forget(identifier);
  else if (!kept || file->name != kept->name)
    items.keep(identifier, *file, asked);
  if (!stream) return std::unexpected(stream.error());
  if (error_status(stream->status())) return fail("status " + std::to_string(stream->status()));
  auto length = stream->length();
  if (length && *length > kMaxStreamBytes) return fail("file too large");
  if (stream->status() == 206) {
    // A part whose length disagrees with the range it names is no part of
    // the file the page asked for.
    auto part = content_range_length(http::find_header(stream->headers(), "Content-Range"));
    if (!part || (length && *length != *part)) return fail("bad range answer");
    length = part;
  }
  return ArchiveDownload{std::move(file->content_type), std::move(*stream), length};
}

namespace {

bool archive_id(std::string_view id) { return id.size() >= 3 && id.starts_with("ia:"); }

void relay(const CatalogRequest& request, const WorkerState& state, http::Response& res) {
  if (!archive_id(request.id)) return write_answer(res, Answer::bare(404));
  auto client = cached_client(*state.cache, request.proxy);
  if (!client) return write_answer(res, Answer::bare(502));
  auto download =
      stream_archive_item(*client->client, *client->items, std::string_view(request.id).substr(3), request.range);
  if (!download) return write_answer(res, Answer::bare(502));

  http::Stream& body = download->stream;
  res.status = int(body.status());
  res.add("Content-Type", download->content_type);
  res.add("Access-Control-Allow-Origin", "*");
  res.add("Cache-Control", "private, max-age=" + std::to_string(kStreamMaxAge.count()));
  for (std::string_view name : {"Accept-Ranges", "Content-Range"})
    if (auto value = relayable(body.headers(), name)) res.add(name, std::move(*value));
  auto out = res.stream(body.length());
  if (!out->wanted()) return;  // HEAD: the archive's body is dropped unread

  // Every way out but out->end() drops the writer, and the page sees the
  // body cut, never a shorter whole: a failed or too slow read, the cap, a
  // body longer or shorter than its answer said.
  const std::uint64_t most = std::min(download->length.value_or(kMaxStreamBytes), kMaxStreamBytes);
  std::uint64_t sent = 0, stretch_bytes = 0;
  std::chrono::steady_clock::duration stretch{};
  for (;;) {
    const auto asked = std::chrono::steady_clock::now();
    auto piece = body.read();
    if (!piece) return;
    if (piece->empty()) break;
    // Only the time spent waiting for the archive counts, not the page's.
    stretch += std::chrono::steady_clock::now() - asked;
    stretch_bytes += piece->size();
    if (stretch >= kRateStretch) {
      if (stretch_bytes < kMinStreamRate * std::chrono::duration_cast<std::chrono::seconds>(stretch).count()) return;
      stretch = {};
      stretch_bytes = 0;
    }
    if (piece->size() > most - sent) {
      // More than the answer said, or past the cap: what fits goes out, and
      // then the body is cut.
      piece->resize(std::size_t(most - sent));
      out->write(std::move(*piece));
      return;
    }
    sent += piece->size();
    if (download->length && sent == *download->length) {
      // The archive's end is read before the page has the last bytes: its
      // connection is then free again for the page's next request.
      auto end = body.read();
      if (!out->write(std::move(*piece)) || !end || !end->empty()) return;
      break;
    }
    if (!out->write(std::move(*piece))) return;
  }
  if (download->length && sent != *download->length) return;
  out->end();
}

}  // namespace

Places stream_places(const CatalogRequest& request, const WorkerState& state) {
  if (!archive_id(request.id)) return {};
  return {{&state.admission->streams}, kStreamPlaceWait};
}

void serve_stream(const CatalogRequest& request, const WorkerState& state, http::Response& res) {
  try {
    relay(request, state, res);
  } catch (...) {
    // Once the head is out, the writer dropped on the way here has cut the body.
    if (!res.deferred()) write_answer(res = http::Response{}, Answer::bare(502));
  }
}

}  // namespace vl::catalog
