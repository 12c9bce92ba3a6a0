#include "media/catalog_search.h"

#include <algorithm>
#include <cstring>

namespace vs::tracks {
namespace {

constexpr std::size_t kPairs = 1 << 16;
constexpr unsigned kTripleBits = 16;
constexpr std::size_t kTriples = std::size_t{1} << kTripleBits;
// A query has at most this many triples looked up; the rarest one leads.
constexpr std::size_t kMaxTriplesLooked = 16;

std::uint32_t pair_of(const char* p) {
  return std::uint32_t(static_cast<unsigned char>(p[0])) << 8 | static_cast<unsigned char>(p[1]);
}

std::uint32_t triple_of(const char* p) {
  std::uint32_t v = std::uint32_t(static_cast<unsigned char>(p[0])) << 16 |
                    std::uint32_t(static_cast<unsigned char>(p[1])) << 8 | static_cast<unsigned char>(p[2]);
  return (v * 2654435761u) >> (32 - kTripleBits);
}

// Entry lists by key as offsets into one array: `key(p)` gives the key of
// the gram that starts at p, in texts at least `width` bytes long. An entry
// is listed once per key (the table of the last entry per key stays small
// enough for the caches).
template <class Key>
void build(const std::string& joined, const std::vector<std::uint32_t>& starts, std::size_t width, std::size_t keys,
           Key key, std::vector<std::uint32_t>& at, std::vector<std::uint32_t>& ids, std::vector<std::uint32_t>& last) {
  std::size_t entries = starts.size() - 1;
  last.assign(keys, UINT32_MAX);
  at.assign(keys + 1, 0);
  auto each = [&](auto&& visit) {
    for (std::uint32_t e = 0; e < entries; ++e) {
      const char* t = joined.data() + starts[e];
      std::size_t len = starts[e + 1] - starts[e] - 1;
      for (std::size_t i = 0; i + width <= len; ++i) {
        std::uint32_t k = key(t + i);
        if (last[k] == e) continue;
        last[k] = e;
        visit(k, e);
      }
    }
  };
  each([&](std::uint32_t k, std::uint32_t) { ++at[k + 1]; });
  for (std::size_t k = 0; k < keys; ++k) at[k + 1] += at[k];
  ids.resize(at[keys]);
  // at[k] serves as the fill position of list k, which leaves it at the start
  // of list k + 1; one shift puts every start back.
  std::fill(last.begin(), last.end(), UINT32_MAX);
  each([&](std::uint32_t k, std::uint32_t e) { ids[at[k]++] = e; });
  for (std::size_t k = keys; k > 0; --k) at[k] = at[k - 1];
  at[0] = 0;
}

}  // namespace

void SearchIndex::add(std::string_view text) {
  joined_.append(text);
  joined_.push_back('\n');
  starts_.push_back(static_cast<std::uint32_t>(joined_.size()));
}

void SearchIndex::finish(std::vector<std::uint32_t>& scratch) {
  build(joined_, starts_, 2, kPairs, pair_of, pair_at_, pair_ids_, scratch);
  build(joined_, starts_, 3, kTriples, triple_of, triple_at_, triple_ids_, scratch);
}

void SearchIndex::clear() {
  joined_.clear();
  starts_.assign(1, 0);
  pair_at_.clear();
  pair_ids_.clear();
  triple_at_.clear();
  triple_ids_.clear();
}

void SearchIndex::reserve(std::size_t texts, std::size_t bytes) {
  joined_.reserve(bytes + texts);
  starts_.reserve(texts + 1);
}

std::string_view SearchIndex::text(std::uint32_t entry) const {
  return std::string_view(joined_).substr(starts_[entry], starts_[entry + 1] - starts_[entry] - 1);
}

std::vector<std::uint32_t> SearchIndex::find(std::string_view q, std::size_t limit) const {
  if (q.empty() || limit == 0 || size() == 0) return {};
  if (q.size() == 1) return scan(q, limit);
  if (pair_at_.empty()) return scan(q, limit);
  if (q.size() == 2) {
    std::uint32_t k = pair_of(q.data());
    const std::uint32_t* from = pair_ids_.data() + pair_at_[k];
    std::size_t n = std::min<std::size_t>(pair_at_[k + 1] - pair_at_[k], limit);
    return std::vector<std::uint32_t>(from, from + n);
  }
  // The rarest triple of the query names the fewest entries to check.
  std::uint32_t best = triple_of(q.data());
  std::size_t looked = 0;
  for (std::size_t i = 1; i + 3 <= q.size() && looked < kMaxTriplesLooked; ++i, ++looked) {
    std::uint32_t k = triple_of(q.data() + i);
    if (triple_at_[k + 1] - triple_at_[k] < triple_at_[best + 1] - triple_at_[best]) best = k;
  }
  return verify(triple_ids_.data() + triple_at_[best], triple_ids_.data() + triple_at_[best + 1], q, limit);
}

std::vector<std::uint32_t> SearchIndex::verify(const std::uint32_t* from, const std::uint32_t* to, std::string_view q,
                                               std::size_t limit) const {
  std::vector<std::uint32_t> out;
  for (; from != to && out.size() < limit; ++from)
    if (text(*from).find(q) != std::string_view::npos) out.push_back(*from);
  return out;
}

// A single byte is in most texts: walking the joined texts finds enough soon.
std::vector<std::uint32_t> SearchIndex::scan(std::string_view q, std::size_t limit) const {
  std::vector<std::uint32_t> out;
  std::string_view all = joined_;
  std::size_t at = 0;
  while (out.size() < limit) {
    at = all.find(q, at);
    if (at == std::string_view::npos) break;
    auto e = static_cast<std::uint32_t>(std::upper_bound(starts_.begin(), starts_.end(), at) - starts_.begin() - 1);
    out.push_back(e);
    at = starts_[e + 1];
  }
  return out;
}

}  // namespace vs::tracks
