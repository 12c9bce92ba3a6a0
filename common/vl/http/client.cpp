#include "vl/http/client.h"

#include <curl/curl.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "vl/ascii.h"
#include "vl/http/curl_share.h"
#include "vl/url.h"

namespace vl::http {
namespace {

// Body bytes buffered ahead of the reader before the transfer pauses. The
// first piece is one write of libcurl's, so the head and the first bytes go
// on at once (a record that carried the head holds less than a full write);
// the next may hold this much and each later one twice the last, up to one
// block. A piece is that block, reserved once and never regrown, and below
// the size malloc maps on its own, so its pages come from the heap instead of
// being mapped, faulted in and unmapped for every piece. Each piece is one
// write to the page: a larger block means fewer of them.
constexpr std::size_t kFirstPiece = CURL_MAX_WRITE_SIZE;
constexpr std::size_t kHighWater = (128 << 10) - 64;
constexpr std::uint64_t kMaxReserve = 64 << 20;  // most of a body reserved up front from its announced length
constexpr std::size_t kIdleLanes = 8;            // idle transfer handles a client keeps, each with its connections
constexpr long kLaneConnections = 4;             // idle connections one handle keeps
constexpr std::chrono::milliseconds kPollSlice{1000};
constexpr std::chrono::milliseconds kCancelSlice{50};  // how soon a cancelled exchange notices

std::atomic<SystemProxyResolver> system_proxy_resolver{nullptr};

bool redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string error_text(CURLcode code) { return curl_easy_strerror(code); }

// Sockets of the client never reach a child process.
curl_socket_t open_socket(void*, curlsocktype, curl_sockaddr* a) {
  return ::socket(a->family, a->socktype | SOCK_CLOEXEC, a->protocol);
}

struct UrlParts {
  std::string scheme, host;
  std::optional<std::uint16_t> port;  // absent for the scheme's default

  bool same_origin(const UrlParts& o) const { return scheme == o.scheme && host == o.host && port == o.port; }
};

UrlParts parts_of(std::string_view url) {
  auto u = vl::parse_url(url);
  if (!u) return {};
  return {u->scheme, u->host.value_or(""), u->port};
}

// The address a Location names, relative to the request's own, as libcurl
// would follow it. (libcurl's own answer to that question comes only once the
// hop's body has ended, and a redirect that is not followed is read whole.)
std::string resolve(const std::string& from, std::string_view location) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, from.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return {};
  const std::string loc(location);
  if (curl_url_set(u.get(), CURLUPART_URL, loc.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE) != CURLUE_OK)
    return {};
  char* out = nullptr;
  if (curl_url_get(u.get(), CURLUPART_URL, &out, 0) != CURLUE_OK || !out) return {};
  std::string target(out);
  curl_free(out);
  return target;
}

}  // namespace

void set_system_proxy_resolver(SystemProxyResolver resolver) { system_proxy_resolver.store(resolver); }

vl::Result<Proxy> Proxy::from_setting(std::string_view text) {
  if (text.empty()) return Proxy{Mode::none, {}};
  if (text == "system") return Proxy{Mode::environment, {}};
  auto u = vl::parse_url(text);
  if (!u) return vl::fail("invalid proxy URL: " + u.error().text);
  static constexpr std::string_view kSchemes[] = {"http", "https", "socks4", "socks4a", "socks5", "socks5h"};
  if (std::find(std::begin(kSchemes), std::end(kSchemes), u->scheme) == std::end(kSchemes))
    return vl::fail("unsupported proxy scheme: " + u->scheme);
  if (!u->host || u->host->empty()) return vl::fail("invalid proxy URL: no host");
  // The address as the parser reads it (surrounding blanks dropped, say):
  // libcurl would refuse some texts that the parser accepts.
  return Proxy{Mode::url, u->href()};
}

// One easy handle inside a multi handle of its own: the multi handle keeps the
// connections, so a later exchange on the same lane reuses them.
struct Lane {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;

  Lane() : multi(curl_multi_init()), easy(curl_easy_init()) {
    if (multi) curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, kLaneConnections);
  }
  ~Lane() {
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
  }
  Lane(const Lane&) = delete;
  Lane& operator=(const Lane&) = delete;
};

struct Client::State {
  explicit State(ClientOptions o) : options(std::move(o)) {}

  ClientOptions options;
  CurlShare share;
  std::mutex mu;  // guards idle
  std::vector<std::unique_ptr<Lane>> idle;

  std::unique_ptr<Lane> take() {
    {
      std::lock_guard lock(mu);
      if (!idle.empty()) {
        auto lane = std::move(idle.back());
        idle.pop_back();
        return lane;
      }
    }
    auto lane = std::make_unique<Lane>();
    if (!lane->multi || !lane->easy) return nullptr;
    return lane;
  }

  void give(std::unique_ptr<Lane> lane) {
    std::lock_guard lock(mu);
    if (idle.size() < kIdleLanes) idle.push_back(std::move(lane));
  }
};

// One exchange: the hops of its redirects, then the body of the final answer.
struct Stream::Transfer {
  std::shared_ptr<Client::State> state;
  std::unique_ptr<Lane> lane;
  Clock::time_point end;  // of the whole exchange
  std::shared_ptr<const std::atomic<bool>> cancel;

  // The request of the current hop; the handle reads body and header list in place.
  std::string method;
  std::string url;
  Headers request_headers;
  std::optional<std::string> request_body;
  curl_slist* header_list = nullptr;
  bool added = false;

  // The answer of the current hop.
  long status = 0;
  Headers headers;
  bool head_done = false;
  std::string pending;                   // body bytes not yet handed out
  std::size_t high_water = kFirstPiece;  // of the piece being filled
  std::size_t cap = 0;
  std::size_t taken = 0;  // body bytes accepted so far
  bool capped = false;
  bool paused = false;
  bool handed = false;  // a piece went to the reader; until then a piece is one write
  bool done = false;
  CURLcode result = CURLE_OK;
  std::optional<vl::Error> failure;  // a read failed; every later read fails alike

  ~Transfer() { finish(); }

  // Ends the current hop (a transfer still running loses its connection); the
  // handle and its other connections go back to the client.
  void finish() {
    if (lane && added) curl_multi_remove_handle(lane->multi, lane->easy);
    added = false;
    curl_slist_free_all(header_list);
    header_list = nullptr;
    if (lane && !paused) state->give(std::move(lane));
    lane.reset();
  }

  static std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::size_t len = size * n;
    std::string_view line(data, len);
    if (t->head_done) return len;  // trailers
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
      t->headers.clear();
      t->status = 0;
      auto sp = line.find(' ');
      if (sp != std::string_view::npos && line.size() >= sp + 4) {
        long code = 0;
        for (char c : line.substr(sp + 1, 3)) code = c >= '0' && c <= '9' ? code * 10 + (c - '0') : -1000;
        t->status = std::max(code, 0L);
      }
    } else if (line.empty()) {
      if (t->status >= 200) t->head_done = true;  // interim 1xx heads are skipped
    } else if ((line[0] == ' ' || line[0] == '\t') && !t->headers.empty()) {
      t->headers.back().second += ' ';
      t->headers.back().second += line.substr(line.find_first_not_of(" \t"));
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
      std::string_view value = line.substr(colon + 1);
      auto first = value.find_first_not_of(" \t");
      value = first == std::string_view::npos ? std::string_view() : value.substr(first);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
      t->headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return len;
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::size_t len = size * n;
    std::size_t room = t->cap - t->taken;
    if (len > room) {
      t->pending.append(data, room);
      t->taken += room;
      t->capped = true;
      return 0;  // ends the transfer; the cut body still counts as read
    }
    if (t->pending.empty()) {
      t->pending.reserve(kHighWater);
    } else if (!t->handed || t->pending.size() >= t->high_water || t->pending.size() + len > t->pending.capacity()) {
      t->paused = true;
      return CURL_WRITEFUNC_PAUSE;  // the same bytes come again once the reader resumes
    }
    t->pending.append(data, len);
    t->taken += len;
    return len;
  }

  vl::Result<void> start_hop() {
    const ClientOptions& o = state->options;
    CURL* h = lane->easy;
    curl_easy_reset(h);
    status = 0;
    headers.clear();
    head_done = false;
    pending.clear();
    high_water = kFirstPiece;
    taken = 0;
    capped = paused = handed = done = false;
    result = CURLE_OK;

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, o.protocols.c_str());
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &open_socket);
    if (!o.user_agent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, o.user_agent.c_str());
    if (o.decode_bodies) curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    if (!o.ca_file.empty()) {
      curl_easy_setopt(h, CURLOPT_CAINFO, o.ca_file.c_str());
      curl_easy_setopt(h, CURLOPT_PROXY_CAINFO, o.ca_file.c_str());
    }
    switch (o.proxy.mode) {
      case Proxy::Mode::none:
        curl_easy_setopt(h, CURLOPT_PROXY, "");  // also ignores the environment
        break;
      case Proxy::Mode::environment:
        if (auto resolver = system_proxy_resolver.load(); resolver) {
          if (auto proxy = resolver(url)) {
            curl_easy_setopt(h, CURLOPT_PROXY, proxy->c_str());  // empty: direct
            curl_easy_setopt(h, CURLOPT_NOPROXY, "");
          }
        }
        break;  // otherwise libcurl reads the proxy variables itself
      case Proxy::Mode::url:
        curl_easy_setopt(h, CURLOPT_PROXY, o.proxy.url.c_str());
        curl_easy_setopt(h, CURLOPT_NOPROXY, "");  // every host, whatever no_proxy says
        break;
    }
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);

    if (method == "HEAD") {
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (method == "GET" && !request_body) {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
      if (method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, request_body ? request_body->data() : "");
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request_body ? request_body->size() : 0));
    }
    curl_slist_free_all(header_list);
    header_list = nullptr;
    for (const auto& [k, v] : request_headers) header_list = curl_slist_append(header_list, (k + ": " + v).c_str());
    if (request_body) header_list = curl_slist_append(header_list, "Expect:");
    if (header_list) curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list);
    state->share.attach(h);

    if (curl_multi_add_handle(lane->multi, h) != CURLM_OK) return vl::fail("curl: cannot start a transfer");
    added = true;
    return {};
  }

  // Drives the transfer until ready() holds, it ends, or limit passes.
  template <class Ready>
  vl::Result<void> pump(Ready ready, Clock::time_point limit) {
    for (;;) {
      if (ready() || done) return {};
      if (cancelled()) return vl::fail("cancelled");
      auto now = Clock::now();
      if (now >= limit) return vl::fail(error_text(CURLE_OPERATION_TIMEDOUT));
      int running = 0;
      if (CURLMcode mc = curl_multi_perform(lane->multi, &running); mc != CURLM_OK)
        return vl::fail(curl_multi_strerror(mc));
      int queued = 0;
      while (CURLMsg* m = curl_multi_info_read(lane->multi, &queued)) {
        if (m->msg != CURLMSG_DONE) continue;
        done = true;
        result = m->data.result;
      }
      if (ready() || done) return {};
      auto wait = std::min<Clock::duration>(limit - Clock::now(), cancel ? kCancelSlice : kPollSlice);
      auto ms = std::chrono::ceil<std::chrono::milliseconds>(std::max<Clock::duration>(wait, {})).count();
      curl_multi_poll(lane->multi, nullptr, 0, static_cast<int>(ms), nullptr);
    }
  }

  bool cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }

  void resume() {
    if (!paused || !added) return;
    paused = false;
    curl_easy_pause(lane->easy, CURLPAUSE_CONT);
  }

  // The next piece of the body, empty at its end.
  vl::Result<std::string> piece(Clock::time_point limit) {
    if (failure) return std::unexpected(*failure);
    if (pending.empty() && lane) {
      resume();
      if (auto r = pump([&] { return !pending.empty(); }, std::min(limit, end)); !r) {
        finish();
        failure = r.error();
        return std::unexpected(r.error());
      }
    }
    if (!pending.empty()) {
      std::string out = std::move(pending);
      pending.clear();
      if (handed) high_water = std::min(high_water * 2, kHighWater);
      handed = true;
      return out;
    }
    if (lane) {
      CURLcode r = result;
      finish();
      if (r != CURLE_OK && !(r == CURLE_WRITE_ERROR && capped)) {
        failure = vl::Error{error_text(r)};
        return std::unexpected(*failure);
      }
    }
    return std::string();
  }
};

Client::Client(ClientOptions options) : state_(std::make_shared<State>(std::move(options))) {}
Client::~Client() = default;

const ClientOptions& Client::options() const { return state_->options; }

vl::Result<Stream> Client::open(const ClientRequest& request) const {
  const ClientOptions& o = state_->options;
  const auto start = Clock::now();
  auto t = std::make_unique<Stream::Transfer>();
  t->state = state_;
  t->end = request.deadline;
  t->cancel = request.cancel;
  if (o.exchange.count() > 0) t->end = std::min(t->end, start + o.exchange);
  const auto head_end = o.head.count() > 0 ? std::min(t->end, start + o.head) : t->end;
  t->method = request.method;
  t->url = request.url;
  t->request_headers = request.headers;
  t->request_body = request.body;
  t->cap = request.cap;
  const std::string first_host = parts_of(request.url).host;

  for (int followed = 0;; ++followed) {
    if (Clock::now() >= t->end) return vl::fail("deadline exceeded");
    if (!t->lane) t->lane = state_->take();
    if (!t->lane) return vl::fail("curl: out of memory");
    if (auto r = t->start_hop(); !r) return std::unexpected(r.error());
    if (auto r = t->pump([&] { return t->head_done; }, head_end); !r) return std::unexpected(r.error());
    if (!t->head_done) {
      if (t->result != CURLE_OK && !(t->result == CURLE_WRITE_ERROR && t->capped))
        return vl::fail(error_text(t->result));
      curl_easy_getinfo(t->lane->easy, CURLINFO_RESPONSE_CODE, &t->status);
      t->head_done = true;
    }
    if (!redirect_status(t->status) || find_header(t->headers, "Location").empty()) break;
    std::string target = resolve(t->url, find_header(t->headers, "Location"));
    if (target.empty()) break;
    UrlParts to = parts_of(target);
    const RedirectRule& rule = o.redirects;
    if ((rule.https_only && to.scheme != "https") || (rule.same_host && to.host != first_host)) break;
    if (followed >= rule.follow) {
      if (rule.fail_beyond) return vl::fail(error_text(CURLE_TOO_MANY_REDIRECTS));
      break;
    }

    // Follow it as browsers do: 303, and 301 or 302 after a POST, become a
    // GET without a body; credentials never travel to another origin (host,
    // port or scheme).
    if ((t->status == 303 && t->method != "HEAD") || ((t->status == 301 || t->status == 302) && t->method == "POST")) {
      t->method = "GET";
      t->request_body.reset();
      std::erase_if(t->request_headers, [](const auto& h) {
        return iequals(h.first, "Content-Type") || iequals(h.first, "Content-Length");
      });
    }
    if (!to.same_origin(parts_of(t->url)))
      std::erase_if(t->request_headers,
                    [](const auto& h) { return iequals(h.first, "Authorization") || iequals(h.first, "Cookie"); });
    t->finish();  // the redirect's body is not read
    t->url = std::move(target);
  }
  return Stream(std::move(t));
}

vl::Result<Answer> Client::send(const ClientRequest& request) const {
  auto stream = open(request);
  if (!stream) return std::unexpected(stream.error());
  Stream::Transfer& t = *stream->t_;
  Answer answer;
  answer.status = t.status;
  answer.headers = t.headers;
  // An announced length sizes the body once instead of regrowing it piece by
  // piece. The length is the peer's word: no more than the cap and a ceiling.
  auto announced = find_header(t.headers, "Content-Length");
  std::uint64_t length = 0;
  if (std::from_chars(announced.data(), announced.data() + announced.size(), length).ec == std::errc{})
    answer.body.reserve(std::min<std::uint64_t>({length, t.cap, kMaxReserve}));
  const auto limit = state_->options.read.count() > 0 ? Clock::now() + state_->options.read : t.end;
  for (;;) {
    auto piece = t.piece(limit);
    if (!piece) return std::unexpected(piece.error());
    if (piece->empty()) break;
    answer.body += *piece;
  }
  answer.capped = t.capped;
  return answer;
}

Stream::Stream(std::unique_ptr<Transfer> transfer) : t_(std::move(transfer)) {}
Stream::Stream(Stream&&) noexcept = default;
Stream& Stream::operator=(Stream&&) noexcept = default;
Stream::~Stream() = default;

long Stream::status() const { return t_->status; }
const Headers& Stream::headers() const { return t_->headers; }

std::optional<std::uint64_t> Stream::length() const {
  std::string_view v = find_header(t_->headers, "Content-Length");
  if (v.empty() || v.size() > 19) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + std::uint64_t(c - '0');
  }
  return n;
}

vl::Result<std::string> Stream::read() {
  if (!t_) return std::string();
  const auto& o = t_->state->options;
  auto limit = o.read.count() > 0 ? Clock::now() + o.read : Clock::time_point::max();
  return t_->piece(limit);
}

}  // namespace vl::http
