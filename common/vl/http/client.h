#pragma once
// The outbound HTTP client of both programs, on libcurl. A Client holds its
// options and what its transfers share (name look-ups, TLS sessions, idle
// connections) and may be used from many threads at once. Every call blocks
// and carries its transfer on the calling thread.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vl/http/headers.h"
#include "vl/result.h"

namespace vl::http {

using Clock = std::chrono::steady_clock;

// Where the client's requests go first.
struct Proxy {
  enum class Mode { none, environment, url };
  Mode mode = Mode::none;
  std::string url;  // Mode::url: the proxy of every destination, http and https alike

  // The three forms of a proxy setting: empty (no proxy, the environment
  // ignored), "system" (the proxy environment variables) or a proxy URL.
  // Fails when the URL is not one the client can use.
  static vl::Result<Proxy> from_setting(std::string_view text);
};

// A program's own reading of the system's proxy settings for Mode::environment:
// given a request's URL, the proxy URL to use (empty for a direct connection),
// or nothing to leave the choice to the proxy environment variables. Set once
// at start; without one the variables alone decide.
using SystemProxyResolver = std::optional<std::string> (*)(const std::string& url);
void set_system_proxy_resolver(SystemProxyResolver resolver);

// Which redirects the client follows by itself. One it does not follow is
// the answer, unless it lies beyond `follow` and `fail_beyond` is set.
struct RedirectRule {
  int follow = 0;            // how many in a row; 0 hands every redirect back to the caller
  bool https_only = false;   // only to https addresses
  bool same_host = false;    // only to the host of the first request
  bool fail_beyond = false;  // a redirect after `follow` of them fails the exchange
};

struct ClientOptions {
  std::string user_agent;           // empty: no User-Agent
  std::string ca_file;              // empty: the system's trust store
  std::string protocols = "https";  // schemes requests and redirects may use, comma-separated
  Proxy proxy;
  RedirectRule redirects;
  bool decode_bodies = false;  // ask for and undo every content coding libcurl knows
  // Time limits, zero for none. None of them is a connect time-out: connecting
  // counts towards the head and the exchange.
  std::chrono::milliseconds exchange{0};  // the whole exchange, redirects and body included
  std::chrono::milliseconds head{0};      // from the call until the final response head
  std::chrono::milliseconds read{0};      // each body read; reading a whole body is one read
};

struct ClientRequest {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::optional<std::string> body;  // sent with its length; the caller names its Content-Type
  // Body bytes kept: more ends the transfer and the cut body is the answer.
  std::size_t cap = std::numeric_limits<std::size_t>::max();
  Clock::time_point deadline = Clock::time_point::max();  // the caller's own end of the exchange
  // Set by someone else once the answer is no longer wanted: the exchange
  // (and a stream's later reads) then fail within a short poll slice.
  std::shared_ptr<const std::atomic<bool>> cancel;
};

struct Answer {
  long status = 0;
  Headers headers;  // of the final response
  std::string body;
  bool capped = false;  // the body was cut at the request's cap
};

class Stream;

class Client {
 public:
  explicit Client(ClientOptions options);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  const ClientOptions& options() const;

  // Sends the request and reads the whole answer.
  vl::Result<Answer> send(const ClientRequest& request) const;
  // Sends the request and returns once the final head is in; the body is
  // then pulled from the stream.
  vl::Result<Stream> open(const ClientRequest& request) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// The answer of Client::open with its body still unread. Dropping it before
// the end closes the connection.
class Stream {
 public:
  Stream(Stream&&) noexcept;
  Stream& operator=(Stream&&) noexcept;
  ~Stream();

  long status() const;
  const Headers& headers() const;
  // Content-Length as the server announced it, when it did.
  std::optional<std::uint64_t> length() const;
  // The next piece of the body, empty at its end. Waits at most the client's
  // read time-out and never past the exchange's end.
  vl::Result<std::string> read();

  struct Transfer;

 private:
  friend class Client;
  explicit Stream(std::unique_ptr<Transfer> transfer);
  std::unique_ptr<Transfer> t_;
};

}  // namespace vl::http
