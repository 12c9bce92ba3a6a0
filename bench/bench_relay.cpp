#include "bench_relay.h"

#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http.hpp>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "relay/handshake.h"
#include "relay/tls_engine.h"
#include "relay/ws_frames.h"

namespace vl::bench {
namespace {

namespace net = boost::asio;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;
using relay::TlsEngine;

constexpr std::size_t kBatch = 256 * 1024;  // one socket read takes at most this
constexpr std::size_t kMessage = 16384;     // the largest message sent down
constexpr std::size_t kSlotHead = 4;        // room for a server frame head of a 126..65535-byte payload
constexpr std::size_t kSlot = kSlotHead + kMessage;
constexpr std::size_t kSlots = kBatch / kMessage;

// The tunnel's frames as they come: masked, binary or continuation payloads
// unmasked in place; a text or close frame ends the tunnel, pings and pongs
// are passed over (nobody pings here).
class MaskedFrameReader {
 public:
  // Appends the payload pieces found in [p, p + n) to out; false once the
  // tunnel has ended or broken the protocol.
  bool take(std::uint8_t* p, std::size_t n, std::vector<net::const_buffer>& out) {
    std::size_t i = 0;
    while (i < n || (in_frame_ && left_ == 0)) {
      if (!in_frame_) {
        head_[head_size_++] = p[i++];
        if (head_size_ < 2) continue;
        const std::uint8_t len7 = head_[1] & 0x7F;
        const std::size_t length_bytes = len7 == 126 ? 2 : len7 == 127 ? 8 : 0;
        if (!(head_[1] & 0x80)) return false;  // a client's frames are masked
        if (head_size_ < 2 + length_bytes + 4) continue;
        std::uint64_t len = len7;
        if (length_bytes > 0) {
          len = 0;
          for (std::size_t k = 0; k < length_bytes; ++k) len = (len << 8) | head_[2 + k];
        }
        std::memcpy(mask_, head_ + 2 + length_bytes, 4);
        op_ = head_[0] & 0x0F;
        if (op_ == relay::kOpText || op_ == relay::kOpClose) return false;
        head_size_ = 0;
        mask_at_ = 0;
        left_ = len;
        in_frame_ = true;
        continue;
      }
      const std::size_t take = std::size_t(std::min<std::uint64_t>(left_, n - i));
      if (op_ == relay::kOpBinary || op_ == relay::kOpContinuation) {
        std::uint8_t turned[4];
        for (std::size_t k = 0; k < 4; ++k) turned[k] = mask_[(mask_at_ + k) & 3];
        relay::apply_mask(p + i, take, turned);
        if (take > 0) out.emplace_back(p + i, take);
      }
      i += take;
      left_ -= take;
      mask_at_ = (mask_at_ + take) & 3;
      if (left_ == 0) in_frame_ = false;
    }
    return true;
  }

 private:
  std::uint8_t head_[relay::kMaxClientHead] = {};
  std::size_t head_size_ = 0;
  bool in_frame_ = false;
  std::uint8_t op_ = 0;
  std::uint64_t left_ = 0;
  std::uint8_t mask_[4] = {};
  std::size_t mask_at_ = 0;
};

// Writes the heads of the final binary messages that carry the n bytes read
// into the slots' payloads; answers the length of the now contiguous frames.
std::size_t frame_slots(std::uint8_t* slots, std::size_t n) {
  std::size_t end = 0;
  for (std::size_t i = 0; n > 0; ++i) {
    const std::size_t len = std::min(n, kMessage);
    std::uint8_t* slot = slots + i * kSlot;
    slot[0] = 0x80 | relay::kOpBinary;
    if (len >= 126) {
      slot[1] = 126;
      slot[2] = std::uint8_t(len >> 8);
      slot[3] = std::uint8_t(len);
      end = i * kSlot + kSlotHead + len;
    } else {  // only the last piece can be this short
      std::memmove(slot + 2, slot + kSlotHead, len);
      slot[1] = std::uint8_t(len);
      end = i * kSlot + 2 + len;
    }
    n -= len;
  }
  return end;
}

struct Session {
  tcp::socket socket;
  tcp::socket target;
  std::uint16_t target_port;
  TlsEngine tls;
  std::unique_ptr<std::uint8_t[]> plain{new std::uint8_t[kBatch]};
  std::vector<std::uint8_t> out;
  MaskedFrameReader frames;
  bool ended = false;

  Session(tcp::socket s, SSL_CTX* ctx, std::uint16_t port)
      : socket(std::move(s)), target(socket.get_executor()), target_port(port), tls(ctx) {
    if (tls.ok()) SSL_set_accept_state(tls.native_handle());
  }

  void end() {
    if (ended) return;
    ended = true;
    boost::system::error_code ec;
    socket.close(ec);
    target.close(ec);
  }

  // Everything TLS has for the tunnel, in one write. Only the way down and
  // the opening write; what reading makes TLS answer (a key update) goes with
  // the next write.
  net::awaitable<void> flush() {
    if (tls.pending() == 0) co_return;
    tls.take(out);
    co_await net::async_write(socket, net::buffer(out), net::use_awaitable);
  }

  net::awaitable<void> read_more() {
    auto space = tls.input_space(kBatch);
    tls.received(co_await socket.async_read_some(net::buffer(space.data(), space.size()), net::use_awaitable));
  }

  // The plaintext the tunnel sent next, into plain; its length.
  net::awaitable<std::size_t> read_plain(std::size_t at) {
    for (;;) {
      auto got = tls.read({plain.get() + at, kBatch - at});
      if (got.step == TlsEngine::Step::done) co_return got.n;
      if (got.step != TlsEngine::Step::want_read) throw std::runtime_error("tls");
      co_await read_more();
    }
  }

  // Each coroutine holds the session through its own parameter: a coroutine
  // spawned onto another thread starts later, when the caller's hold may be gone.
  net::awaitable<void> open(std::shared_ptr<Session> self) {
    std::size_t have = 0, head_end = 0;
    try {
      if (!tls.ok()) throw std::runtime_error("tls");
      for (;;) {
        TlsEngine::Step step = tls.handshake();
        co_await flush();
        if (step == TlsEngine::Step::done) break;
        if (step != TlsEngine::Step::want_read) throw std::runtime_error("handshake");
        co_await read_more();
      }
      for (;;) {
        if (have == kBatch) throw std::runtime_error("head");
        have += co_await read_plain(have);
        std::string_view text(reinterpret_cast<const char*>(plain.get()), have);
        if (auto at = text.find("\r\n\r\n"); at != std::string_view::npos) {
          head_end = at + 4;
          break;
        }
      }
      http::request_parser<http::empty_body> request;
      boost::system::error_code ec;
      request.put(net::buffer(plain.get(), head_end), ec);
      if (ec || !request.is_header_done()) throw std::runtime_error("head");
      const std::string answer =
          "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
          "Sec-WebSocket-Accept: " +
          relay::websocket_accept(request.get()[http::field::sec_websocket_key]) + "\r\n\r\n";
      if (!tls.write({reinterpret_cast<const std::uint8_t*>(answer.data()), answer.size()}))
        throw std::runtime_error("tls");
      co_await flush();
      co_await target.async_connect(tcp::endpoint(net::ip::address_v4::loopback(), target_port), net::use_awaitable);
      target.set_option(tcp::no_delay(true));
    } catch (const std::exception&) {
      end();
      co_return;
    }
    // Frames sent right behind the opening request are the first input.
    std::memmove(plain.get(), plain.get() + head_end, have - head_end);
    net::co_spawn(socket.get_executor(), to_target(self, have - head_end), net::detached);
    net::co_spawn(socket.get_executor(), to_tunnel(self), net::detached);
  }

  // Up: a read from the tunnel is decrypted whole and its payloads go to the
  // target in one gathering write.
  net::awaitable<void> to_target(std::shared_ptr<Session>, std::size_t early) {
    std::vector<net::const_buffer> payloads;
    try {
      for (std::size_t n = early;; n = co_await read_plain(0)) {
        payloads.clear();
        const bool more = frames.take(plain.get(), n, payloads);
        if (!payloads.empty()) co_await net::async_write(target, payloads, net::use_awaitable);
        if (!more) break;
      }
    } catch (const std::exception&) {
    }
    end();
  }

  // Down: one scattered read from the target lands in the payloads of up to
  // kSlots messages, whose heads fill the gaps; all are encrypted together and
  // sent with one write.
  net::awaitable<void> to_tunnel(std::shared_ptr<Session>) {
    std::unique_ptr<std::uint8_t[]> slots(new std::uint8_t[kSlots * kSlot]);
    std::array<net::mutable_buffer, kSlots> payloads;
    for (std::size_t i = 0; i < kSlots; ++i) payloads[i] = net::buffer(slots.get() + i * kSlot + kSlotHead, kMessage);
    try {
      for (;;) {
        std::size_t n = co_await target.async_read_some(payloads, net::use_awaitable);
        if (!tls.write({slots.get(), frame_slots(slots.get(), n)})) break;
        co_await flush();
      }
    } catch (const std::exception&) {
    }
    end();
  }
};

net::awaitable<void> accept_loop(tcp::acceptor& acceptor, std::vector<net::io_context*> contexts, SSL_CTX* tls,
                                 std::uint16_t target_port) {
  for (std::size_t next = 0;; ++next) {
    net::io_context& io = *contexts[next % contexts.size()];
    tcp::socket s = co_await acceptor.async_accept(io, net::use_awaitable);
    s.set_option(tcp::no_delay(true));
    auto session = std::make_shared<Session>(std::move(s), tls, target_port);
    net::co_spawn(io, session->open(session), net::detached);
  }
}

}  // namespace

void serve_relay(tcp::acceptor& acceptor, std::span<net::io_context* const> contexts, SSL_CTX* tls,
                 std::uint16_t target_port) {
  net::co_spawn(
      acceptor.get_executor(),
      accept_loop(acceptor, std::vector<net::io_context*>(contexts.begin(), contexts.end()), tls, target_port),
      net::detached);
}

}  // namespace vl::bench
