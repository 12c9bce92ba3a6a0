#pragma once
// The request head of a relay proxy connection, read into one fixed block:
// whole lines, each UTF-8, until the text ends with CR LF CR LF. A head
// longer than the block is refused rather than grown.
#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace vl::relay {

inline constexpr std::size_t kMaxConnectHead = 8192;

class ConnectHeadReader {
 public:
  enum class State { more, complete, refused };

  // Where the next read from the client goes; never empty while more is wanted.
  std::span<char> space() { return {buf_.data() + size_, buf_.size() - size_}; }
  // Takes n bytes just read into space().
  State took(std::size_t n);

  State state() const { return state_; }
  // Once complete: the first line without its line end, and the bytes that
  // came behind the blank line.
  std::string_view first_line() const;
  std::string_view rest() const { return {buf_.data() + head_, size_ - head_}; }

 private:
  std::array<char, kMaxConnectHead> buf_{};
  std::size_t size_ = 0;
  std::size_t scanned_ = 0;  // bytes that belong to whole, checked lines
  std::size_t head_ = 0;     // the head's length once complete
  State state_ = State::more;
};

}  // namespace vl::relay
