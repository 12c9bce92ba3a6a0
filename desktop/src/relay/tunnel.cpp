#include "relay/tunnel.h"

#include <arpa/inet.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/loopback_peer.h"
#include "relay/connect_head.h"
#include "relay/connect_request.h"
#include "relay/handshake.h"
#include "relay/ws_frames.h"

namespace vl::relay {
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

constexpr auto kHeadLimit = std::chrono::seconds(5);
constexpr auto kOpenLimit = std::chrono::seconds(12);
// After a refusal the client's unread bytes are drained for a moment, so that
// closing does not reset the connection before the answer is read.
constexpr auto kDrainLimit = std::chrono::milliseconds(500);
constexpr std::size_t kDrainBytes = 64 * 1024;
constexpr std::size_t kMaxAnswerHead = 16384;
constexpr std::size_t kChunk = 16384;

constexpr std::string_view kForbidden = "HTTP/1.1 403 Forbidden\r\nConnection: close\r\n\r\n";
constexpr std::string_view kBadGateway = "HTTP/1.1 502 Bad Gateway\r\nConnection: close\r\n\r\n";
constexpr std::string_view kEstablished = "HTTP/1.1 200 Connection Established\r\n\r\n";

using Strand = asio::strand<asio::io_context::executor_type>;

}  // namespace

class RelayConnection : public std::enable_shared_from_this<RelayConnection> {
 public:
  RelayConnection(int fd, const SessionToken& token, std::shared_ptr<RelayEnv> env, std::function<void()> done)
      : strand_(asio::make_strand(relay_io())),
        client_(strand_),
        timer_(strand_),
        resolver_(strand_),
        token_(token),
        env_(std::move(env)),
        done_(std::move(done)) {
    boost::system::error_code ec;
    client_.assign(tcp::v4(), fd, ec);
    if (ec) ::close(fd);
  }

  void start() {
    asio::post(strand_, [self = shared_from_this()] { self->begin(); });
  }

  void abort() {
    asio::post(strand_, [self = shared_from_this()] { self->finish(); });
  }

 private:
  // Head ------------------------------------------------------------------

  void begin() {
    if (closed_) return;
    if (!client_.is_open() || !platform::loopback_peer_is_this_user(client_.native_handle())) return finish();
    arm_timer(kHeadLimit, [](RelayConnection& c) { c.finish(); });
    read_head();
  }

  void read_head() {
    auto space = head_.space();
    client_.async_read_some(asio::buffer(space.data(), space.size()),
                            [self = shared_from_this()](boost::system::error_code ec, std::size_t n) {
                              if (self->closed_) return;
                              if (ec || n == 0) return self->finish();
                              switch (self->head_.took(n)) {
                                case ConnectHeadReader::State::more:
                                  return self->read_head();
                                case ConnectHeadReader::State::complete:
                                  return self->decide();
                                case ConnectHeadReader::State::refused:
                                  return self->finish();
                              }
                            });
  }

  void decide() {
    cancel_timer();
    auto host = parse_connect_request(head_.first_line(), env_->domains);
    if (!host) return refuse(kForbidden);
    host_ = std::string(*host);
    if (!env_->relay || !header_value_ok(token_.view())) return finish();
    open_relay();
  }

  // Opening ---------------------------------------------------------------

  void open_relay() {
    relay_.emplace(strand_, env_->tls);
    arm_timer(kOpenLimit, [](RelayConnection& c) {
      c.open_expired_ = true;
      c.resolver_.cancel();
      boost::system::error_code ignored;
      c.relay_->lowest_layer().close(ignored);
    });
    const RelayConfig& relay = *env_->relay;
    resolver_.async_resolve(relay.host, std::to_string(relay.port),
                            [self = shared_from_this()](boost::system::error_code ec, tcp::resolver::results_type r) {
                              if (self->closed_) return;
                              if (ec || self->open_expired_) return self->fail_open();
                              for (const auto& e : r) self->endpoints_.push_back(e.endpoint());
                              self->try_endpoint(0);
                            });
  }

  void try_endpoint(std::size_t i) {
    if (i >= endpoints_.size()) return fail_open();
    auto& socket = relay_->next_layer();
    boost::system::error_code ec;
    socket.close(ec);
    const tcp::endpoint& ep = endpoints_[i];
    // Close-on-exec from the start: a program the client starts must not hold the relay connection.
    int fd = ::socket(ep.protocol().family(), SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) return fail_open();
    socket.assign(ep.protocol(), fd, ec);
    if (ec) {
      ::close(fd);
      return fail_open();
    }
    socket.async_connect(ep, [self = shared_from_this(), i](boost::system::error_code ec) {
      if (self->closed_) return;
      if (self->open_expired_) return self->fail_open();
      if (ec) return self->try_endpoint(i + 1);
      self->handshake();
    });
  }

  void handshake() {
    SSL* ssl = relay_->native_handle();
    const std::string& host = env_->relay->host;
    boost::system::error_code ec;
    asio::ip::make_address(host, ec);
    if (!ec) {
      X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str());
    } else {
      SSL_set_tlsext_host_name(ssl, host.c_str());
      SSL_set1_host(ssl, host.c_str());
    }
    relay_->async_handshake(asio::ssl::stream_base::client, [self = shared_from_this()](boost::system::error_code ec) {
      if (self->closed_) return;
      if (ec || self->open_expired_) return self->fail_open();
      self->send_opening();
    });
  }

  void send_opening() {
    std::string key = new_websocket_key();
    if (key.empty()) return fail_open();
    request_ = opening_request(*env_->relay, host_, key, token_.view());
    accept_key_ = std::move(key);
    asio::async_write(*relay_, asio::buffer(request_),
                      [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                        wipe_text(self->request_);
                        if (self->closed_) return;
                        if (ec || self->open_expired_) return self->fail_open();
                        self->answer_.resize(kMaxAnswerHead);
                        self->read_answer();
                      });
  }

  void read_answer() {
    relay_->async_read_some(
        asio::buffer(answer_.data() + answer_size_, answer_.size() - answer_size_),
        [self = shared_from_this()](boost::system::error_code ec, std::size_t n) { self->on_answer_bytes(ec, n); });
  }

  void on_answer_bytes(boost::system::error_code ec, std::size_t n) {
    if (closed_) return;
    if (ec || open_expired_) return fail_open();
    std::size_t from = answer_size_ >= 3 ? answer_size_ - 3 : 0;
    answer_size_ += n;
    std::string_view got(answer_.data(), answer_size_);
    std::size_t end = got.find("\r\n\r\n", from);
    if (end == std::string_view::npos) {
      if (answer_size_ == answer_.size()) return fail_open();
      return read_answer();
    }
    end += 4;
    if (!opening_answer_ok(got.substr(0, end), accept_key_)) return fail_open();
    // Frames the relay sent right behind its answer are the tunnel's first input.
    std::memcpy(down_.data(), answer_.data() + end, answer_size_ - end);
    down_end_ = answer_size_ - end;
    answer_ = std::string();
    cancel_timer();
    if (open_expired_) return fail_open();
    answer_client();
  }

  void fail_open() {
    if (relay_) {
      boost::system::error_code ignored;
      relay_->lowest_layer().close(ignored);
    }
    refuse(kBadGateway);
  }

  // Answers -----------------------------------------------------------------

  // Writes a refusal, then only drains what the client sends until it ends,
  // a little time passes or enough has come.
  void refuse(std::string_view answer) {
    cancel_timer();
    asio::async_write(client_, asio::buffer(answer.data(), answer.size()),
                      [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                        if (self->closed_) return;
                        if (ec) return self->finish();
                        boost::system::error_code ignored;
                        self->client_.shutdown(tcp::socket::shutdown_send, ignored);
                        self->arm_timer(kDrainLimit, [](RelayConnection& c) { c.finish(); });
                        self->drain();
                      });
  }

  void drain() {
    client_.async_read_some(asio::buffer(drain_.data(), drain_.size()),
                            [self = shared_from_this()](boost::system::error_code ec, std::size_t n) {
                              if (self->closed_) return;
                              self->drained_ += n;
                              if (ec || n == 0 || self->drained_ >= kDrainBytes) return self->finish();
                              self->drain();
                            });
  }

  void answer_client() {
    boost::system::error_code ec;
    client_.set_option(tcp::no_delay(true), ec);
    if (ec) return finish();
    asio::async_write(client_, asio::buffer(kEstablished.data(), kEstablished.size()),
                      [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                        if (self->closed_) return;
                        if (ec) return self->finish();
                        self->start_tunnel();
                      });
  }

  // Tunnel ------------------------------------------------------------------

  void start_tunnel() {
    up_.fill(0);
    // A client that did not wait for the answer keeps what it sent behind its head.
    if (std::string_view early = head_.rest(); !early.empty()) {
      std::memcpy(up_.data() + kMaxClientHead, early.data(), early.size());
      queue_up(early.size());
    } else {
      read_client();
    }
    parse_relay();
  }

  void read_client() {
    client_.async_read_some(asio::buffer(up_.data() + kMaxClientHead, kChunk),
                            [self = shared_from_this()](boost::system::error_code ec, std::size_t n) {
                              if (self->closed_) return;
                              if (ec || n == 0) return self->finish();
                              self->queue_up(n);
                            });
  }

  // Frames the n bytes just read in place, right in front of them, as one
  // final masked binary message.
  void queue_up(std::size_t n) {
    std::uint8_t mask[4];
    RAND_bytes(mask, sizeof mask);
    std::uint8_t head[kMaxClientHead];
    std::size_t h = client_frame_head(kOpBinary, n, mask, head);
    std::uint8_t* start = up_.data() + kMaxClientHead - h;
    std::memcpy(start, head, h);
    apply_mask(up_.data() + kMaxClientHead, n, mask);
    up_frame_ = asio::buffer(start, h + n);
    up_pending_ = true;
    send_next();
  }

  // One write at a time on the relay: a due pong goes before the next message.
  void send_next() {
    if (relay_writing_) return;
    bool data = false;
    asio::const_buffer out;
    if (pong_due_) {
      std::uint8_t mask[4];
      RAND_bytes(mask, sizeof mask);
      std::size_t h = client_frame_head(kOpPong, pong_size_, mask, pong_out_.data());
      std::memcpy(pong_out_.data() + h, pong_payload_.data(), pong_size_);
      apply_mask(pong_out_.data() + h, pong_size_, mask);
      out = asio::buffer(pong_out_.data(), h + pong_size_);
      pong_due_ = false;
    } else if (up_pending_) {
      out = up_frame_;
      up_pending_ = false;
      data = true;
    } else {
      return;
    }
    relay_writing_ = true;
    asio::async_write(*relay_, out, [self = shared_from_this(), data](boost::system::error_code ec, std::size_t) {
      if (self->closed_) return;
      self->relay_writing_ = false;
      if (ec) return self->finish();
      if (data) self->read_client();
      self->send_next();
    });
  }

  void read_relay() {
    relay_->async_read_some(asio::buffer(down_.data(), down_.size()),
                            [self = shared_from_this()](boost::system::error_code ec, std::size_t n) {
                              if (self->closed_) return;
                              if (ec) return self->finish();
                              self->down_pos_ = 0;
                              self->down_end_ = n;
                              self->parse_relay();
                            });
  }

  // Takes the relay's frames out of what has been read; a piece of a binary
  // message is written to the client whole before the next is looked at.
  void parse_relay() {
    for (;;) {
      std::size_t used = 0;
      auto item = reader_ws_.next(std::span<const std::uint8_t>(down_.data() + down_pos_, down_end_ - down_pos_), used);
      down_pos_ += used;
      switch (item.kind) {
        case RelayFrameReader::Kind::more:
          return read_relay();
        case RelayFrameReader::Kind::data:
          asio::async_write(client_, asio::buffer(item.data.data(), item.data.size()),
                            [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                              if (self->closed_) return;
                              if (ec) return self->finish();
                              self->parse_relay();
                            });
          return;
        case RelayFrameReader::Kind::ping: {
          // Only the latest ping needs its pong.
          auto p = reader_ws_.payload();
          std::memcpy(pong_payload_.data(), p.data(), p.size());
          pong_size_ = p.size();
          pong_due_ = true;
          send_next();
          break;
        }
        case RelayFrameReader::Kind::pong:
          break;
        case RelayFrameReader::Kind::end:
        case RelayFrameReader::Kind::error:
          return finish();
      }
    }
  }

  // Time limits -------------------------------------------------------------

  void arm_timer(std::chrono::steady_clock::duration limit, void (*expired)(RelayConnection&)) {
    const unsigned gen = ++timer_gen_;
    timer_.expires_after(limit);
    timer_.async_wait([self = shared_from_this(), gen, expired](boost::system::error_code ec) {
      if (ec || self->closed_ || gen != self->timer_gen_) return;
      expired(*self);
    });
  }

  void cancel_timer() {
    ++timer_gen_;
    timer_.cancel();
  }

  // End: both connections closed at once, no closing handshake, no shutdown.
  void finish() {
    if (closed_) return;
    closed_ = true;
    boost::system::error_code ignored;
    client_.close(ignored);
    if (relay_) relay_->lowest_layer().close(ignored);
    resolver_.cancel();
    timer_.cancel();
    token_.wipe();
    wipe_text(request_);
    if (auto done = std::move(done_)) done();
  }

  Strand strand_;
  tcp::socket client_;
  asio::steady_timer timer_;
  tcp::resolver resolver_;
  std::optional<asio::ssl::stream<tcp::socket>> relay_;
  SessionToken token_;
  std::shared_ptr<RelayEnv> env_;
  std::function<void()> done_;
  bool closed_ = false;
  unsigned timer_gen_ = 0;

  ConnectHeadReader head_;
  std::array<char, 4096> drain_{};
  std::size_t drained_ = 0;

  std::string host_;
  std::vector<tcp::endpoint> endpoints_;
  bool open_expired_ = false;
  std::string request_;
  std::string accept_key_;
  std::string answer_;
  std::size_t answer_size_ = 0;

  std::array<std::uint8_t, kMaxClientHead + kChunk> up_{};
  asio::const_buffer up_frame_;
  bool up_pending_ = false;
  bool relay_writing_ = false;
  std::array<std::uint8_t, kMaxControlPayload> pong_payload_{};
  std::size_t pong_size_ = 0;
  bool pong_due_ = false;
  std::array<std::uint8_t, kMaxClientHead + kMaxControlPayload> pong_out_{};

  std::array<std::uint8_t, kChunk> down_{};
  std::size_t down_pos_ = 0, down_end_ = 0;
  RelayFrameReader reader_ws_;
};

std::shared_ptr<RelayConnection> start_relay_connection(int fd, const SessionToken& token,
                                                        std::shared_ptr<RelayEnv> env, std::function<void()> done) {
  auto c = std::make_shared<RelayConnection>(fd, token, std::move(env), std::move(done));
  c->start();
  return c;
}

void abort_relay_connection(const std::shared_ptr<RelayConnection>& connection) { connection->abort(); }

}  // namespace vl::relay
