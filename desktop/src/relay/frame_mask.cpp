#include "relay/frame_mask.h"

#include <openssl/rand.h>

#include <cstring>

namespace vl::relay {
namespace {

constexpr std::size_t kPoolBytes = 4096;  // 1,024 masks per call to the generator

// Each thread has its own pool, so no lock and no byte is handed out twice.
struct MaskPool {
  std::uint8_t bytes[kPoolBytes];
  std::size_t used = kPoolBytes;
};

}  // namespace

bool new_frame_mask(std::uint8_t mask[4]) {
  thread_local MaskPool pool;
  if (pool.used == kPoolBytes) {
    if (RAND_bytes(pool.bytes, int(kPoolBytes)) != 1) return false;
    pool.used = 0;
  }
  std::memcpy(mask, pool.bytes + pool.used, 4);
  pool.used += 4;
  return true;
}

}  // namespace vl::relay
