#include "relay/tunnel.h"

#include <arpa/inet.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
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
#include "relay/frame_mask.h"
#include "relay/handshake.h"
#include "relay/tls_engine.h"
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
// The largest message the tunnel sends: what the relay takes.
constexpr std::size_t kMessage = 16384;
// How much one read from either side takes at most.
constexpr std::size_t kBatch = 256 * 1024;
constexpr std::size_t kMessagesPerBatch = (kBatch + kMessage - 1) / kMessage;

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
        relay_(strand_),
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
    tls_.emplace(env_->tls.native_handle());
    if (!tls_->ok()) return fail_open();
    arm_timer(kOpenLimit, [](RelayConnection& c) {
      c.open_expired_ = true;
      c.resolver_.cancel();
      boost::system::error_code ignored;
      c.relay_.close(ignored);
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
    boost::system::error_code ec;
    relay_.close(ec);
    const tcp::endpoint& ep = endpoints_[i];
    // Close-on-exec from the start: a program the client starts must not hold the relay connection.
    int fd = ::socket(ep.protocol().family(), SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) return fail_open();
    relay_.assign(ep.protocol(), fd, ec);
    if (ec) {
      ::close(fd);
      return fail_open();
    }
    relay_.async_connect(ep, [self = shared_from_this(), i](boost::system::error_code ec) {
      if (self->closed_) return;
      if (self->open_expired_) return self->fail_open();
      if (ec) return self->try_endpoint(i + 1);
      self->handshake();
    });
  }

  void handshake() {
    SSL* ssl = tls_->native_handle();
    const std::string& host = env_->relay->host;
    boost::system::error_code ec;
    asio::ip::make_address(host, ec);
    if (!ec) {
      X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str());
    } else {
      SSL_set_tlsext_host_name(ssl, host.c_str());
      SSL_set1_host(ssl, host.c_str());
    }
    drive_handshake();
  }

  void drive_handshake() {
    TlsEngine::Step step = tls_->handshake();
    if (step == TlsEngine::Step::failed || step == TlsEngine::Step::closed) return fail_open();
    opening_out(step == TlsEngine::Step::done ? &RelayConnection::send_opening : &RelayConnection::wait_handshake);
  }

  void wait_handshake() { opening_in(&RelayConnection::drive_handshake); }

  // While opening: sends what TLS has for the relay, then goes on with next.
  void opening_out(void (RelayConnection::*next)()) {
    if (tls_->pending() == 0) return (this->*next)();
    tls_->take(relay_out_);
    asio::async_write(relay_, asio::buffer(relay_out_),
                      [self = shared_from_this(), next](boost::system::error_code ec, std::size_t) {
                        if (self->closed_) return;
                        if (ec || self->open_expired_) return self->fail_open();
                        ((*self).*next)();
                      });
  }

  // While opening: reads what the relay sent into TLS, then goes on with next.
  void opening_in(void (RelayConnection::*next)()) {
    auto space = tls_->input_space(kBatch);
    relay_.async_read_some(asio::buffer(space.data(), space.size()),
                           [self = shared_from_this(), next](boost::system::error_code ec, std::size_t n) {
                             if (self->closed_) return;
                             if (ec || self->open_expired_) return self->fail_open();
                             self->tls_->received(n);
                             ((*self).*next)();
                           });
  }

  void send_opening() {
    std::string key = new_websocket_key();
    if (key.empty()) return fail_open();
    request_ = opening_request(*env_->relay, host_, key, token_.view());
    accept_key_ = std::move(key);
    bool written = tls_->write({reinterpret_cast<const std::uint8_t*>(request_.data()), request_.size()});
    wipe_text(request_);
    if (!written) return fail_open();
    answer_.resize(kMaxAnswerHead);
    opening_out(&RelayConnection::read_answer);
  }

  void read_answer() {
    auto got =
        tls_->read({reinterpret_cast<std::uint8_t*>(answer_.data()) + answer_size_, answer_.size() - answer_size_});
    if (got.step == TlsEngine::Step::want_read) return opening_in(&RelayConnection::read_answer);
    if (got.step != TlsEngine::Step::done) return fail_open();
    std::size_t from = answer_size_ >= 3 ? answer_size_ - 3 : 0;
    answer_size_ += got.n;
    std::string_view head(answer_.data(), answer_size_);
    std::size_t end = head.find("\r\n\r\n", from);
    if (end == std::string_view::npos) {
      if (answer_size_ == answer_.size()) return fail_open();
      return read_answer();
    }
    end += 4;
    if (!opening_answer_ok(head.substr(0, end), accept_key_)) return fail_open();
    // Frames the relay sent right behind its answer are the tunnel's first input.
    down_.reset(new std::uint8_t[kBatch]);
    std::memcpy(down_.get(), answer_.data() + end, answer_size_ - end);
    down_end_ = answer_size_ - end;
    answer_ = std::string();
    cancel_timer();
    if (open_expired_) return fail_open();
    answer_client();
  }

  void fail_open() {
    boost::system::error_code ignored;
    relay_.close(ignored);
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
  //
  // Both directions run at once, each in batches: a read of up to kBatch
  // bytes from the client goes out as messages of at most kMessage bytes,
  // encrypted together and sent with one write; a read from the relay is
  // decrypted whole and its payloads go to the client with one gathering
  // write. Neither side is read again before what came from it has been
  // handed on (one batch may wait behind the relay write in flight), so a
  // slow reader holds back only its own tunnel.

  void start_tunnel() {
    up_in_.reset(new std::uint8_t[kBatch]);
    up_plain_.reset(new std::uint8_t[kBatch + kMessagesPerBatch * kMaxClientHead]);
    // A client that did not wait for the answer keeps what it sent behind its head.
    if (std::string_view early = head_.rest(); !early.empty()) {
      std::memcpy(up_in_.get(), early.data(), early.size());
      frame_up(early.size());
    } else {
      read_client();
    }
    pump_down();
  }

  void read_client() {
    client_.async_read_some(asio::buffer(up_in_.get(), kBatch),
                            [self = shared_from_this()](boost::system::error_code ec, std::size_t n) {
                              if (self->closed_) return;
                              if (ec || n == 0) return self->finish();
                              self->frame_up(n);
                            });
  }

  // The n bytes just read, as final masked binary messages of at most
  // kMessage bytes each, into TLS; the client is read again once the relay
  // write has taken them.
  void frame_up(std::size_t n) {
    std::size_t out = 0;
    for (std::size_t at = 0; at < n; at += kMessage) {
      const std::size_t len = std::min(kMessage, n - at);
      std::uint8_t mask[4];
      if (!new_frame_mask(mask)) return finish();
      out += client_frame_head(kOpBinary, len, mask, up_plain_.get() + out);
      mask_copy(up_in_.get() + at, len, mask, up_plain_.get() + out);
      out += len;
    }
    if (!tls_->write({up_plain_.get(), out})) return finish();
    flush_relay();
    if (tls_->pending() == 0)
      read_client();
    else
      up_waiting_ = true;
  }

  // One write at a time on the relay, of everything TLS has for it.
  void flush_relay() {
    if (relay_writing_ || closed_ || tls_->pending() == 0) return;
    tls_->take(relay_out_);
    relay_writing_ = true;
    asio::async_write(relay_, asio::buffer(relay_out_),
                      [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                        if (self->closed_) return;
                        self->relay_writing_ = false;
                        if (ec) return self->finish();
                        self->flush_relay();
                        if (self->up_waiting_ && self->tls_->pending() == 0) {
                          self->up_waiting_ = false;
                          self->read_client();
                        }
                      });
  }

  void read_relay() {
    auto space = tls_->input_space(kBatch);
    relay_.async_read_some(asio::buffer(space.data(), space.size()),
                           [self = shared_from_this()](boost::system::error_code ec, std::size_t n) {
                             if (self->closed_) return;
                             if (ec) return self->finish();
                             self->tls_->received(n);
                             self->pump_down();
                           });
  }

  // Takes the relay's frames out of what has been decrypted; the payloads of
  // a batch go to the client whole before more is decrypted or read.
  void pump_down() {
    for (;;) {
      gather_.clear();
      bool ended = false;
      while (down_pos_ < down_end_ && !ended) {
        std::size_t used = 0;
        auto item =
            reader_ws_.next(std::span<const std::uint8_t>(down_.get() + down_pos_, down_end_ - down_pos_), used);
        down_pos_ += used;
        switch (item.kind) {
          case RelayFrameReader::Kind::more:
          case RelayFrameReader::Kind::pong:
            break;
          case RelayFrameReader::Kind::data:
            gather_.emplace_back(item.data.data(), item.data.size());
            break;
          case RelayFrameReader::Kind::ping:
            if (!send_pong()) return finish();
            break;
          case RelayFrameReader::Kind::end:
          case RelayFrameReader::Kind::error:
            ended = true;
            break;
        }
      }
      if (!gather_.empty()) {
        // What came before the end is still delivered.
        asio::async_write(client_, gather_,
                          [self = shared_from_this(), ended](boost::system::error_code ec, std::size_t) {
                            if (self->closed_) return;
                            if (ec || ended) return self->finish();
                            self->pump_down();
                          });
        return;
      }
      if (ended) return finish();
      down_pos_ = down_end_ = 0;
      auto got = tls_->read({down_.get(), kBatch});
      // Reading may have made TLS answer something (a key update).
      flush_relay();
      if (got.step == TlsEngine::Step::done) {
        down_end_ = got.n;
        continue;
      }
      if (got.step == TlsEngine::Step::want_read) return read_relay();
      return finish();
    }
  }

  // A pong with the ping's payload, at once behind what is already queued.
  bool send_pong() {
    auto payload = reader_ws_.payload();
    std::uint8_t frame[kMaxClientHead + kMaxControlPayload];
    std::uint8_t mask[4];
    if (!new_frame_mask(mask)) return false;
    std::size_t h = client_frame_head(kOpPong, payload.size(), mask, frame);
    mask_copy(payload.data(), payload.size(), mask, frame + h);
    if (!tls_->write({frame, h + payload.size()})) return false;
    flush_relay();
    return true;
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
    relay_.close(ignored);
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
  tcp::socket relay_;
  std::optional<TlsEngine> tls_;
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

  // Buffers are made when their phase begins, so a refused connection costs little.
  std::unique_ptr<std::uint8_t[]> up_in_;     // read from the client
  std::unique_ptr<std::uint8_t[]> up_plain_;  // those bytes as messages
  bool up_waiting_ = false;                   // the client is read once the relay write has taken the last batch
  std::vector<std::uint8_t> relay_out_;       // ciphertext being written to the relay
  bool relay_writing_ = false;

  std::unique_ptr<std::uint8_t[]> down_;  // decrypted from the relay
  std::size_t down_pos_ = 0, down_end_ = 0;
  RelayFrameReader reader_ws_;
  std::vector<asio::const_buffer> gather_;
};

std::shared_ptr<RelayConnection> start_relay_connection(int fd, const SessionToken& token,
                                                        std::shared_ptr<RelayEnv> env, std::function<void()> done) {
  auto c = std::make_shared<RelayConnection>(fd, token, std::move(env), std::move(done));
  c->start();
  return c;
}

void abort_relay_connection(const std::shared_ptr<RelayConnection>& connection) { connection->abort(); }

}  // namespace vl::relay
