#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cells/cell.h"
#include "vl/http/client.h"
#include "vl/result.h"

namespace vl::catalog {

// Limits of every outbound exchange of the catalogue.
inline constexpr std::chrono::seconds kHeadTimeout{14};  // to the final head, connecting and redirects included
inline constexpr std::chrono::seconds kReadTimeout{14};  // each body read; a whole body is one read
inline constexpr int kMaxRedirects = 5;                  // in a row; one more fails the exchange
// A whole body read into memory: the largest real answer (a video site's
// result page) is about 1.5 MiB, and a bigger one is refused unread past this.
inline constexpr std::size_t kMaxBodyBytes = 4u << 20;
// After an answer this large, or a document read from one with this many
// values (each costs tens of bytes, kept by the allocator once freed), the
// memory goes back to the system. Real answers hold a few thousand values.
inline constexpr std::size_t kGiveBackAfterBytes = 1u << 20;
inline constexpr std::size_t kGiveBackAfterValues = 8192;

// The one client the six workers share; copies refer to the same client.
using CatalogClient = std::shared_ptr<const http::Client>;

class ArchiveItems;

struct CachedClient {
  std::string proxy;  // the exact proxy string it was built for
  CatalogClient client;
  // What streams keep of archive items fetched with this client; it goes
  // when the client is replaced.
  std::shared_ptr<ArchiveItems> items;
};

// One entry at most. A holder that fails while building leaves the cache
// broken for good, and every later call fails.
using ClientCache = Cell<std::optional<CachedClient>>;

// How the catalogue's client is set up for a proxy string: empty (no proxy,
// the environment ignored too), "system" (the proxy environment variables) or
// a proxy URL for every destination.
Result<http::ClientOptions> catalog_client_options(std::string_view proxy);

// The client for the proxy string: the cached one when the string is the
// same byte for byte, else a new one that replaces it. A failed build leaves
// the cache as it was; a broken cache gives "transport".
Result<CatalogClient> catalog_client(ClientCache& cache, const std::string& proxy);
// The same, with what the cache keeps beside that client.
Result<CachedClient> cached_client(ClientCache& cache, const std::string& proxy);

// What the exchanges that one catalogue request makes on this thread share:
// the caller's "gone" flag, which cancels them once set, and how big an
// answer they read. One scope per request; scopes do not nest.
class ExchangeScope {
 public:
  explicit ExchangeScope(std::shared_ptr<const std::atomic<bool>> gone);
  ~ExchangeScope();
  ExchangeScope(const ExchangeScope&) = delete;
  ExchangeScope& operator=(const ExchangeScope&) = delete;

  // The largest body an exchange of this scope read (or refused).
  std::size_t largest_body() const;
  // The most values a document read within this scope held (or a refused
  // one had when it was refused).
  std::size_t largest_document() const;
};

// Counts a document read from an outside answer towards the scope's
// largest_document.
void note_document(std::size_t values);

// A request of a source: the address is a base setting and a path joined as
// text; the query pairs are appended in order, form-encoded.
struct OutboundRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> query;
  http::Headers headers;
  std::optional<std::string> body;
};

// One exchange with its whole body read. A status from 400 to 599, a body
// over kMaxBodyBytes and a header value with control bytes (which would
// split the request) all fail.
Result<http::Answer> exchange(const http::Client& client, const OutboundRequest& request);

// The same request, handed back once the final head is in: its status (400
// to 599 fail), the final response's headers, the announced length, and the
// body still unread, pulled piece by piece (each read within kReadTimeout).
Result<http::Stream> open_exchange(const http::Client& client, const OutboundRequest& request);
// open_exchange that hands back an error status too, for a caller that tells
// them apart.
Result<http::Stream> open_answer(const http::Client& client, const OutboundRequest& request);
// A status that fails an exchange: 400 to 599.
bool error_status(long status);

// exchange, then the body read as exactly one JSON value.
Result<nlohmann::json> fetch_json(const http::Client& client, const OutboundRequest& request);

}  // namespace vl::catalog
