#pragma once
#include <chrono>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vs {

// A ticket lets the audio element fetch one shared track without a bearer header.
constexpr std::chrono::hours kTicketLife{2};

// One stream ticket, in memory only, kept under the digest of the ticket.
struct StreamAccess {
  std::string TrackID;
  std::string SessionKey;  // digest of the session token that asked for it
  std::chrono::system_clock::time_point Expires;
};

using StreamMap = std::unordered_map<std::string, StreamAccess>;

// Drops every expired ticket, then issues one for the track and the session;
// answers the ticket itself (48 hexadecimal digits). Call under the server lock.
std::string newStream(StreamMap& streams, const std::string& trackID, const std::string& sessionKey,
                      std::chrono::system_clock::time_point now);

// The ticket's record, or null. Checking drops nothing.
const StreamAccess* findStream(const StreamMap& streams, std::string_view ticket);

// Forgets every ticket of a removed track.
void dropStreams(StreamMap& streams, std::string_view trackID);

}  // namespace vs
