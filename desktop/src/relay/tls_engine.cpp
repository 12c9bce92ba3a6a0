#include "relay/tls_engine.h"

#include <openssl/err.h>

#include <climits>

namespace vl::relay {

TlsEngine::TlsEngine(SSL_CTX* ctx) {
  SSL* ssl = SSL_new(ctx);
  BIO* in = BIO_new(BIO_s_mem());
  BIO* out = BIO_new(BIO_s_mem());
  if (!ssl || !in || !out) {
    SSL_free(ssl);
    BIO_free(in);
    BIO_free(out);
    return;
  }
  // An empty input buffer means "read more", not the end of the stream.
  BIO_set_mem_eof_return(in, -1);
  BIO_set_mem_eof_return(out, -1);
  SSL_set_bio(ssl, in, out);
  SSL_set_connect_state(ssl);
  // Several records move out of the input buffer with one read where it can.
  SSL_set_read_ahead(ssl, 1);
  ssl_ = ssl;
  in_ = in;
  out_ = out;
}

TlsEngine::~TlsEngine() { SSL_free(ssl_); }

TlsEngine::Step TlsEngine::step_of(int result) {
  switch (SSL_get_error(ssl_, result)) {
    case SSL_ERROR_WANT_READ:
      return Step::want_read;
    case SSL_ERROR_ZERO_RETURN:
      return Step::closed;
    default:
      return Step::failed;
  }
}

TlsEngine::Step TlsEngine::handshake() {
  ERR_clear_error();
  int r = SSL_do_handshake(ssl_);
  return r == 1 ? Step::done : step_of(r);
}

bool TlsEngine::write(std::span<const std::uint8_t> data) {
  // The output buffer grows as needed, so a write never waits for the peer.
  while (!data.empty()) {
    ERR_clear_error();
    std::size_t written = 0;
    if (SSL_write_ex(ssl_, data.data(), data.size(), &written) != 1) return false;
    data = data.subspan(written);
  }
  return true;
}

TlsEngine::Read TlsEngine::read(std::span<std::uint8_t> out) {
  std::size_t total = 0;
  while (total < out.size()) {
    ERR_clear_error();
    std::size_t n = 0;
    int r = SSL_read_ex(ssl_, out.data() + total, out.size() - total, &n);
    if (r != 1) {
      if (total > 0) break;  // what was read goes first; the reason comes with the next call
      return {step_of(r), 0};
    }
    total += n;
  }
  return {Step::done, total};
}

bool TlsEngine::feed(std::span<const std::uint8_t> in) {
  while (!in.empty()) {
    int chunk = int(std::min<std::size_t>(in.size(), INT_MAX));
    int n = BIO_write(in_, in.data(), chunk);
    if (n <= 0) return false;
    in = in.subspan(std::size_t(n));
  }
  return true;
}

std::size_t TlsEngine::pending() const { return BIO_ctrl_pending(out_); }

std::size_t TlsEngine::take(std::span<std::uint8_t> out) {
  int chunk = int(std::min<std::size_t>(out.size(), INT_MAX));
  int n = BIO_read(out_, out.data(), chunk);
  return n > 0 ? std::size_t(n) : 0;
}

}  // namespace vl::relay
