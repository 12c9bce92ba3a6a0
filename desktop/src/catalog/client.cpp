/*
 * Builds HTTP clients for the catalog and runs requests through them, as a whole body, an open
 * stream or parsed JSON. cached_client keeps one client per cache until the proxy string changes.
 * client_request prepares every request and attaches the cancel flag of the current ExchangeScope.
 * That scope lives in thread-local state, where exchange and fetch_json also record sizes, so it
 * must be created and read on the thread that makes the requests.
 */
#include "catalog/client.h"

#include <algorithm>

#include "catalog/archive_items.h"
#include "vl/form.h"
#include "vl/json_reader.h"
#include "vl/settings.h"

namespace vl::catalog {
namespace {

struct ScopeState {
  std::shared_ptr<const std::atomic<bool>> gone;
  std::size_t largest = 0;
  std::size_t values = 0;
};
thread_local ScopeState t_scope;

void note_body(std::size_t size) { t_scope.largest = std::max(t_scope.largest, size); }

// A line break in a value would end the header and begin another, so control characters other than
// tab are refused.
bool safe_header_value(std::string_view value) {
  for (unsigned char c : value)
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  return true;
}

}  // namespace

// Scopes do not nest: a second one on the same thread resets the sizes, and its end clears the
// first one's cancel flag.
ExchangeScope::ExchangeScope(std::shared_ptr<const std::atomic<bool>> gone) { t_scope = {std::move(gone), 0, 0}; }
ExchangeScope::~ExchangeScope() { t_scope = {}; }
std::size_t ExchangeScope::largest_body() const { return t_scope.largest; }
std::size_t ExchangeScope::largest_document() const { return t_scope.values; }

void note_document(std::size_t values) { t_scope.values = std::max(t_scope.values, values); }

Result<http::ClientOptions> catalog_client_options(std::string_view proxy) {
  auto form = http::Proxy::from_setting(proxy);
  if (!form) return std::unexpected(form.error());
  http::ClientOptions o;
  o.proxy = std::move(*form);
  o.ca_file = settings::outbound_ca_file();
  // Requests and the redirects they follow stay on https: an outside answer
  // must not send the client to plain-text services on this machine.
  o.protocols = "https";
  o.redirects.follow = kMaxRedirects;
  o.redirects.fail_beyond = true;
  o.head = kHeadTimeout;
  o.read = kReadTimeout;
  return o;
}

Result<CachedClient> cached_client(ClientCache& cache, const std::string& proxy) {
  auto got = cache.with([&](std::optional<CachedClient>& entry) -> Result<CachedClient> {
    // The comparison is on the setting's exact text.
    if (entry && entry->proxy == proxy) return *entry;
    auto options = catalog_client_options(proxy);
    if (!options) return std::unexpected(options.error());
    // The entry is replaced only after the options were built, so a bad proxy setting leaves the
    // previous client in place. The new client starts with an empty ArchiveItems.
    entry = CachedClient{proxy, std::make_shared<const http::Client>(std::move(*options)),
                         std::make_shared<ArchiveItems>()};
    return *entry;
  });
  // Callers see one general error here, not the reason the proxy setting was refused.
  if (!got) return fail("transport");
  return std::move(*got);
}

Result<CatalogClient> catalog_client(ClientCache& cache, const std::string& proxy) {
  auto got = cached_client(cache, proxy);
  if (!got) return std::unexpected(got.error());
  // This moves from the local copy; the cache keeps its own entry.
  return std::move(got->client);
}

namespace {

Result<http::ClientRequest> client_request(const OutboundRequest& request) {
  http::ClientRequest out;
  out.method = request.method;
  out.url = request.url;
  // The "?" is added without looking, so a request that fills query needs a url that has none yet.
  if (!request.query.empty()) out.url += "?" + form_serialize(request.query);
  for (const auto& [name, value] : request.headers)
    if (!safe_header_value(name) || !safe_header_value(value)) return fail("invalid header value");
  out.headers = request.headers;
  out.body = request.body;
  // Outside a scope this is null.
  out.cancel = t_scope.gone;
  return out;
}

}  // namespace

bool error_status(long status) { return status >= 400 && status <= 599; }

Result<http::Answer> exchange(const http::Client& client, const OutboundRequest& request) {
  auto out = client_request(request);
  if (!out) return std::unexpected(out.error());
  out->cap = kMaxBodyBytes;
  auto answer = client.send(*out);
  if (!answer) return answer;
  // The size is recorded before the checks, so bodies that are cut off or come with an error
  // status count too.
  note_body(answer->body.size());
  if (answer->capped) return fail("body too large");
  if (error_status(answer->status)) return fail("status " + std::to_string(answer->status));
  return answer;
}

// Error statuses are passed on as ordinary streams, for callers that handle them; open_exchange
// turns them into failures.
Result<http::Stream> open_answer(const http::Client& client, const OutboundRequest& request) {
  auto out = client_request(request);
  if (!out) return std::unexpected(out.error());
  return client.open(*out);
}

Result<http::Stream> open_exchange(const http::Client& client, const OutboundRequest& request) {
  auto stream = open_answer(client, request);
  if (!stream) return stream;
  if (error_status(stream->status())) return fail("status " + std::to_string(stream->status()));
  return stream;
}

Result<nlohmann::json> fetch_json(const http::Client& client, const OutboundRequest& request) {
  auto answer = exchange(client, request);
  if (!answer) return std::unexpected(answer.error());
  std::size_t values = 0;
  auto value = read_json(answer->body, &values);
  // Recorded before the result is checked, so a document that fails to parse also reaches the
  // scope.
  note_document(values);
  if (!value) return fail("invalid JSON");
  return std::move(*value);
}

}  // namespace vl::catalog
