#pragma once
#include <chrono>
#include <cstddef>
#include <list>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vs {

// A ticket lets the audio element fetch one shared track without a bearer header.
constexpr std::chrono::hours kTicketLife{2};
// Live tickets of one session; a newer one pushes the oldest out. Far more
// than a listener plays in a ticket's life.
constexpr std::size_t kTicketsPerSession = 100;

// One stream ticket, in memory only, kept under the digest of the ticket.
struct StreamAccess {
  std::string TrackID;
  std::string SessionKey;  // digest of the session token that asked for it
  std::chrono::system_clock::time_point Expires;
};

// The live tickets by digest, with their order of expiry and each session's
// in order of issue, so that no operation but a track's removal walks them all.
class StreamMap {
 public:
  std::size_t size() const { return tickets_.size(); }
  std::size_t count(const std::string& digest) const { return tickets_.count(digest); }

 private:
  friend std::string newStream(StreamMap&, const std::string&, const std::string&,
                               std::chrono::system_clock::time_point);
  friend const StreamAccess* findStream(const StreamMap&, std::string_view);
  friend void dropStreams(StreamMap&, std::string_view);

  struct Entry {
    StreamAccess access;
    std::multimap<std::chrono::system_clock::time_point, std::string>::iterator expiry;
    std::list<std::string>::iterator in_session;
  };
  using Tickets = std::unordered_map<std::string, Entry>;
  void erase(Tickets::iterator it);

  Tickets tickets_;
  std::multimap<std::chrono::system_clock::time_point, std::string> expiry_;
  std::unordered_map<std::string, std::list<std::string>> sessions_;  // oldest first
};

// Drops every expired ticket, then issues one for the track and the session
// (dropping that session's oldest when it has kTicketsPerSession); answers the
// ticket itself (48 hexadecimal digits). Call under the server lock.
std::string newStream(StreamMap& streams, const std::string& trackID, const std::string& sessionKey,
                      std::chrono::system_clock::time_point now);

// The ticket's record, or null. Checking drops nothing.
const StreamAccess* findStream(const StreamMap& streams, std::string_view ticket);

// Forgets every ticket of a removed track.
void dropStreams(StreamMap& streams, std::string_view trackID);

}  // namespace vs
