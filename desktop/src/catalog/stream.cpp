#include "stream.h"

#include "client.h"
#include "records.h"
#include "routes.h"
#include "vl/ascii.h"
#include "vl/settings.h"

namespace vl {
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

Result<ArchiveDownload> stream_archive_item(const http::Client& client, std::string_view identifier,
                                            const std::optional<std::string>& range) {
  if (!valid_archive_identifier(identifier)) return fail("unsupported stream");
  const std::string base = settings::archive_base();
  OutboundRequest metadata;
  metadata.url = base + "/metadata/" + std::string(identifier);
  auto item = fetch_json(client, metadata);
  if (!item) return std::unexpected(item.error());
  const auto& files = member(*item, "files");
  if (!files.is_array()) return fail("no files");
  auto file = choose_archive_file(files);
  if (!file) return fail("no audio file in archive item");

  OutboundRequest download;
  download.url = base + "/download/" + std::string(identifier) + "/" + encode_archive_name(file->name);
  if (range) download.headers.emplace_back("Range", *range);
  auto stream = open_exchange(client, download);
  if (!stream) return std::unexpected(stream.error());
  if (auto length = stream->length(); length && *length > kMaxStreamBytes) return fail("file too large");
  return ArchiveDownload{std::move(file->content_type), std::move(*stream)};
}

namespace {

void relay(const CatalogRequest& request, const WorkerState& state, http::Response& res) {
  if (request.id.size() < 3 || !request.id.starts_with("ia:")) return write_answer(res, Answer::bare(404));
  auto client = catalog_client(*state.cache, request.proxy);
  if (!client) return write_answer(res, Answer::bare(502));
  auto download = stream_archive_item(**client, std::string_view(request.id).substr(3), request.range);
  if (!download) return write_answer(res, Answer::bare(502));

  http::Stream& body = download->stream;
  res.status = int(body.status());
  res.add("Content-Type", download->content_type);
  res.add("Access-Control-Allow-Origin", "*");
  res.add("Cache-Control", "private, max-age=180");
  for (std::string_view name : {"Accept-Ranges", "Content-Range"})
    if (auto value = relayable(body.headers(), name)) res.add(name, std::move(*value));
  auto out = res.stream(body.length());
  if (!out->wanted()) return;  // HEAD: the archive's body is dropped unread

  std::uint64_t sent = 0;
  while (sent < kMaxStreamBytes) {
    auto piece = body.read();
    // A failed read drops the writer, and the page sees the body cut.
    if (!piece) return;
    if (piece->empty()) break;
    if (piece->size() > kMaxStreamBytes - sent) piece->resize(std::size_t(kMaxStreamBytes - sent));
    sent += piece->size();
    if (!out->write(std::move(*piece))) return;
  }
  out->end();
}

}  // namespace

void serve_stream(const CatalogRequest& request, const WorkerState& state, http::Response& res) {
  try {
    relay(request, state, res);
  } catch (...) {
    // Once the head is out, the writer dropped on the way here has cut the body.
    if (!res.deferred()) write_answer(res = http::Response{}, Answer::bare(502));
  }
}

}  // namespace vl
