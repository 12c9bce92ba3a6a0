/*
 * Finds the end of a request head that arrives in pieces. Each call goes on from the last whole
 * line, so a character split between two reads is checked only once its line is complete. After
 * complete or refused, further calls change nothing.
 */
#include "relay/connect_head.h"

#include <cstring>

#include "vl/utf8.h"

namespace vl::relay {

ConnectHeadReader::State ConnectHeadReader::took(std::size_t n) {
  if (state_ != State::more) return state_;
  size_ += n;
  while (scanned_ < size_) {
    const void* lf = std::memchr(buf_.data() + scanned_, '\n', size_ - scanned_);
    if (!lf) break;
    std::size_t end = static_cast<const char*>(lf) - buf_.data() + 1;
    if (!valid_utf8(std::string_view(buf_.data() + scanned_, end - scanned_))) return state_ = State::refused;
    scanned_ = end;
    // The four bytes reach back into the line before: in "A\r\n\r\n" the second line ends at 5 and
    // bytes 1 to 4 match. The length test keeps the look back inside the block.
    if (end >= 4 && std::memcmp(buf_.data() + end - 4, "\r\n\r\n", 4) == 0) {
      head_ = end;
      return state_ = State::complete;
    }
  }
  // A full block without the blank line can only grow past the cap.
  if (size_ == buf_.size()) state_ = State::refused;
  return state_;
}

std::string_view ConnectHeadReader::first_line() const {
  std::string_view line(buf_.data(), head_);
  line = line.substr(0, line.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace vl::relay
