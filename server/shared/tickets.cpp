#include "tickets.h"

#include <iterator>

#include "vl/crypto.h"

namespace vs {

std::string newStream(StreamMap& streams, const std::string& trackID, const std::string& sessionKey,
                      std::chrono::system_clock::time_point now) {
  std::erase_if(streams, [&](const auto& kv) { return kv.second.Expires < now; });
  std::string ticket = vl::random_token();
  streams[vl::sha256_hex(ticket)] = StreamAccess{trackID, sessionKey, now + kTicketLife};
  return ticket;
}

const StreamAccess* findStream(const StreamMap& streams, std::string_view ticket) {
  auto it = streams.find(vl::sha256_hex(ticket));
  return it == streams.end() ? nullptr : &it->second;
}

void dropStreams(StreamMap& streams, std::string_view trackID) {
  std::erase_if(streams, [&](const auto& kv) { return kv.second.TrackID == trackID; });
}

}  // namespace vs
