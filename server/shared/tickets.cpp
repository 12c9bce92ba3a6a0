/*
 * Issues, looks up and forgets stream tickets held in three linked containers: records by digest,
 * digests by expiry, and each session's digests by age. Each record carries iterators to its place
 * in the other two, so erase can unlink a ticket without walking them. Additions and removals must
 * touch all three together.
 */
#include "tickets.h"

#include "vl/crypto.h"

namespace vs {

void StreamMap::erase(Tickets::iterator it) {
  expiry_.erase(it->second.expiry);
  auto session = sessions_.find(it->second.access.SessionKey);
  if (session != sessions_.end()) {
    session->second.erase(it->second.in_session);
    if (session->second.empty()) sessions_.erase(session);
  }
  // Goes last, because the steps above read the session key and both iterators from this record.
  tickets_.erase(it);
}

std::string newStream(StreamMap& streams, const std::string& trackID, const std::string& sessionKey,
                      std::chrono::system_clock::time_point now) {
  while (!streams.expiry_.empty() && streams.expiry_.begin()->first < now)
    streams.erase(streams.tickets_.find(streams.expiry_.begin()->second));
  auto& mine = streams.sessions_[sessionKey];
  while (mine.size() >= kTicketsPerSession) streams.erase(streams.tickets_.find(mine.front()));

  std::string ticket = vl::random_token();
  std::string key = vl::sha256_hex(ticket);
  auto& own = streams.sessions_[sessionKey];  // the erase above may have removed the list
  StreamMap::Entry entry{StreamAccess{trackID, sessionKey, now + kTicketLife}, {}, {}};
  entry.expiry = streams.expiry_.emplace(entry.access.Expires, key);
  entry.in_session = own.insert(own.end(), key);
  streams.tickets_.emplace(key, std::move(entry));
  return ticket;
}

const StreamAccess* findStream(const StreamMap& streams, std::string_view ticket) {
  auto it = streams.tickets_.find(vl::sha256_hex(ticket));
  return it == streams.tickets_.end() ? nullptr : &it->second.access;
}

void dropStreams(StreamMap& streams, std::string_view trackID) {
  for (auto it = streams.tickets_.begin(); it != streams.tickets_.end();) {
    // Taken before the erase, which invalidates `it` but no other iterator of an unordered_map.
    auto next = std::next(it);
    if (it->second.access.TrackID == trackID) streams.erase(it);
    it = next;
  }
}

}  // namespace vs
