#pragma once
// In-memory state of the catalogue folder and the lookups, kept in the Server.
// Each part guards itself (catalogue lock, answer-cache lock, the gate's
// counter); none of them is ever taken together with the server lock.
#include <mutex>
#include <optional>

#include "media/answer_cache.h"
#include "media/catalog.h"
#include "media/client.h"
#include "media/lookups.h"

namespace vs {

struct MediaState {
  MediaState();

  // Opened on first use with the catalogue folder fixed at load.
  std::once_flag opened;
  std::optional<tracks::Catalog> catalog;

  tracks::Services services;
  tracks::MediaClient client;
  tracks::AnswerCache cache;
  tracks::Gate gate;
};

}  // namespace vs
