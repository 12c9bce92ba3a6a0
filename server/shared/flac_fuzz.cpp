// libFuzzer target: the FLAC header check. When the first byte is odd the
// rest follows a FLAC mark and a STREAMINFO block header, so that the sample
// fields are reached often. A sound header has its fields in range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shared/flac.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string head = data[0] & 1 ? std::string("fLaC\0\0\0\x22", 8) : std::string();
  head.append(reinterpret_cast<const char*>(data) + 1, size - 1);

  vs::FlacHeader h = vs::checkFLACHeader(head);
  bool marked = head.size() >= vs::kFlacHeaderBytes && head.starts_with("fLaC");
  if ((h.kind == vs::FlacHeader::not_flac) == marked) std::abort();
  if (h.kind == vs::FlacHeader::unreadable) std::abort();
  if (h.kind == vs::FlacHeader::sound && (h.sampleRate <= 0 || h.sampleRate >= (1 << 20) || h.bits < 4 || h.bits > 32))
    std::abort();
  return 0;
}
