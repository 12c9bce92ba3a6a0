#pragma once
// In-memory state of profiles and profile media kept in the Server.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace vs {

struct ProfileState {
  // Bytes of uploads being spooled to disk, by media prefix: with the stored
  // files they may not pass the quota, so one account cannot fill the disk
  // with bodies that are still arriving. Its own lock, never with another.
  std::mutex spool_mu;
  std::map<std::string, std::uint64_t> spooling;
  // Held while an upload checks the quota and stores its file. Its own lock,
  // never with another.
  std::mutex files_mu;
};

}  // namespace vs
