#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vs::tracks {

// The normalised search texts of a catalogue list, in list order, with the
// entries that hold each byte pair and (hashed) byte triple, so that a search
// looks only at entries that may hold the query instead of at every entry.
class SearchIndex {
 public:
  // Texts are added in list order; `finish` builds the index once all are
  // in, with `scratch` as working memory that the caller may reuse.
  void add(std::string_view text);
  void finish(std::vector<std::uint32_t>& scratch);
  void finish() {
    std::vector<std::uint32_t> scratch;
    finish(scratch);
  }
  // Empty again, keeping the memory for the next texts.
  void clear();
  void reserve(std::size_t texts, std::size_t bytes);

  std::size_t size() const { return starts_.empty() ? 0 : starts_.size() - 1; }

  // Positions of the first `limit` entries whose text holds `q` (normalised,
  // not empty), in ascending order.
  std::vector<std::uint32_t> find(std::string_view q, std::size_t limit) const;

 private:
  std::string_view text(std::uint32_t entry) const;
  std::vector<std::uint32_t> scan(std::string_view q, std::size_t limit) const;
  std::vector<std::uint32_t> verify(const std::uint32_t* from, const std::uint32_t* to, std::string_view q,
                                    std::size_t limit) const;

  // Every text followed by a line feed, which no normalised text holds, so
  // that a match never runs from one entry into the next.
  std::string joined_;
  std::vector<std::uint32_t> starts_{0};  // where each text starts, then the end
  // Entries by byte pair (exact) and by byte triple (hashed; a shared bucket
  // only adds entries that the check of the text then drops), as offsets
  // into one array of entry positions.
  std::vector<std::uint32_t> pair_at_, pair_ids_;
  std::vector<std::uint32_t> triple_at_, triple_ids_;
};

}  // namespace vs::tracks
