/*
 * Reads the sample rate and sample size out of a FLAC file's STREAMINFO block and sorts the file
 * by them.
 */
#include "shared/flac.h"

namespace vs {

FlacHeader checkFLACHeader(std::string_view head) {
  FlacHeader h;
  h.kind = FlacHeader::not_flac;
  if (head.size() < kFlacHeaderBytes || !head.starts_with("fLaC")) return h;
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(head[i]); };
  h.kind = FlacHeader::broken;
  // The first metadata block must be a 34-byte STREAMINFO.
  if ((b(4) & 0x7f) != 0 || b(5) != 0 || b(6) != 0 || b(7) != 34) return h;
  // The rate is 20 bits wide: bytes 0A C4 4x give 40960 + 3136 + 4 = 44100.
  std::int64_t rate = (std::int64_t{b(18)} << 12) | (std::int64_t{b(19)} << 4) | (b(20) >> 4);
  // Stored less one: 15 means 16 bits.
  std::int64_t bits = (((b(20) & 1) << 4) | (b(21) >> 4)) + 1;
  if (rate <= 0 || bits < 4 || bits > 32) return h;
  h.kind = FlacHeader::sound;
  h.sampleRate = rate;
  h.bits = bits;
  return h;
}

}  // namespace vs
