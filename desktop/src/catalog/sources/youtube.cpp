/*
 * Fetches a results page, decodes it to UTF-8, cuts out the JSON embedded in it and turns the
 * video elements of its sections into catalog records. search_youtube drives these steps and
 * returns the first error met. YouTubeVideoItems walks sections and their elements lazily, and
 * collect_youtube_videos drains it into a vector.
 */
#include "catalog/sources/youtube.h"

#include "catalog/charset.h"
#include "catalog/client.h"
#include "catalog/sources/shared.h"
#include "catalog/sources/youtube_initial_data.h"
#include "vl/settings.h"
#include "vl/text.h"

namespace vl::catalog {
namespace {

// The at most this many videos a search gives.
constexpr std::size_t kYouTubeLimit = 25;

// One element of a section's contents with its five required parts.
std::optional<CatalogTrack> parse_youtube_video(const nlohmann::json& element) {
  const auto& v = member(element, "videoRenderer");
  auto id = as_text(member(v, "videoId"));
  if (!id) return std::nullopt;
  auto title = as_text(at_pointer(v, "/title/runs/0/text"));
  if (!title) return std::nullopt;
  auto length = as_text(at_pointer(v, "/lengthText/simpleText"));
  auto duration = length ? parse_duration(*length) : std::nullopt;
  // A missing length and one that does not parse, such as "LIVE", both drop the element; "3:45"
  // gives 225 seconds.
  if (!duration) return std::nullopt;
  auto owner = as_text(at_pointer(v, "/ownerText/runs/0/text"));
  if (!owner) return std::nullopt;
  const auto& thumbnails = at_pointer(v, "/thumbnail/thumbnails");
  if (!thumbnails.is_array() || thumbnails.empty()) return std::nullopt;
  // The last thumbnail is the one used, so the emptiness test above must come before back().
  auto art = as_text(member(thumbnails.back(), "url"));
  if (!art) return std::nullopt;
  CatalogTrack track;
  track["ID"] = "yt:" + *id;
  track["Title"] = std::move(*title);
  track["Artist"] = std::move(*owner);
  track["Album"] = "YouTube";
  track["duration"] = *duration;
  track["art"] = std::move(*art);
  return track;
}

Result<std::vector<CatalogTrack>> search_youtube(const http::Client& client, const std::string& query) {
  OutboundRequest request;
  request.url = settings::youtube_base() + "/results";
  request.query = {{"search_query", query}};
  request.headers = {{"User-Agent", kYouTubeUserAgent}};
  auto answer = exchange(client, request);
  if (!answer) return std::unexpected(answer.error());
  // The header's charset decides the decoding, which has to come first because the JSON reader
  // expects UTF-8.
  const std::string page = decode_text(answer->body, charset_of(http::find_header(answer->headers, "Content-Type")));
  auto data = youtube_initial_data(page);
  if (!data) return std::unexpected(data.error());
  const auto& sections =
      at_pointer(*data, "/contents/twoColumnSearchResultsRenderer/primaryContents/sectionListRenderer/contents");
  // Only a missing or mistyped list is an error; an empty array gives an empty result.
  if (!sections.is_array()) return fail("no search sections");
  return collect_youtube_videos(sections, kYouTubeLimit);
}

class YouTube final : public CatalogSource {
 public:
  std::string_view code() const override { return "yt"; }
  bool through_relay() const override { return false; }
  Result<std::vector<CatalogTrack>> search(const http::Client& client, const std::string& query) const override {
    return search_youtube(client, query);
  }
};

}  // namespace

const CatalogSource& youtube_source() {
  static const YouTube source;
  return source;
}

Result<nlohmann::json> youtube_initial_data(std::string_view page) {
  auto data = find_initial_data(page);
  // Counted before the status is looked at, so a document that broke halfway is noted with the
  // values read up to there.
  note_document(data.values);
  switch (data.status) {
    case InitialData::Status::found:
      return std::move(data.value);
    case InitialData::Status::no_marker:
      return fail("no youtube results");
    case InitialData::Status::no_data:
      return fail("no data");
    case InitialData::Status::broken:
      break;
  }
  return fail("invalid JSON");
}

std::optional<CatalogTrack> YouTubeVideoItems::next() {
  if (left_ == 0) return std::nullopt;
  // One call uses up one place however many elements it rejects on the way, so rejected elements
  // do not count towards the limit.
  --left_;
  while (true) {
    if (contents_ && element_ < contents_->size()) {
      // The index moves on before the element is judged, so a rejected one is not tried again and
      // the next call resumes after an accepted one.
      if (auto track = parse_youtube_video((*contents_)[element_++])) return track;
      continue;
    }
    if (!sections_.is_array() || section_ >= sections_.size()) {
      // Keeps later calls at the end without searching again.
      left_ = 0;
      return std::nullopt;
    }
    const auto& contents = at_pointer(sections_[section_++], "/itemSectionRenderer/contents");
    // Points into the caller's JSON, which must outlive this object and stay unchanged. A section
    // without a contents array leaves null here, and the loop goes on to the next section.
    contents_ = contents.is_array() ? &contents : nullptr;
    element_ = 0;
  }
}

std::vector<CatalogTrack> collect_youtube_videos(const nlohmann::json& sections, std::size_t count) {
  std::vector<CatalogTrack> out;
  auto items = youtube_video_items(sections, count);
  while (auto track = items.next()) out.push_back(std::move(*track));
  return out;
}

}  // namespace vl::catalog
