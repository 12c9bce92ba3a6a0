#pragma once
// The FLAC header check on a file's first bytes: the "fLaC" mark and a
// STREAMINFO block first, with a sample rate and a sample size in range.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vs {

struct FlacHeader {
  enum Kind { unreadable, not_flac, broken, sound } kind = unreadable;
  std::int64_t sampleRate = 0;
  std::int64_t bits = 0;
};

// Bytes the check reads: the mark, the block header and STREAMINFO.
inline constexpr std::size_t kFlacHeaderBytes = 42;

// Checks the first bytes of a file (fewer than kFlacHeaderBytes: not FLAC).
FlacHeader checkFLACHeader(std::string_view head);

}  // namespace vs
