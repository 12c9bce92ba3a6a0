#include "relay/tls_engine.h"

#include <openssl/err.h>

#include <algorithm>
#include <cstring>

namespace vl::relay {
namespace {

BIO_METHOD* engine_bio_method(int (*read)(BIO*, char*, int), int (*write)(BIO*, const char*, int),
                              long (*ctrl)(BIO*, int, long, void*)) {
  static BIO_METHOD* method = [&] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "vl relay buffers");
    if (m && (!BIO_meth_set_read(m, read) || !BIO_meth_set_write(m, write) || !BIO_meth_set_ctrl(m, ctrl))) {
      BIO_meth_free(m);
      m = nullptr;
    }
    return m;  // kept for the life of the process
  }();
  return method;
}

}  // namespace

TlsEngine::TlsEngine(SSL_CTX* ctx) {
  BIO_METHOD* method = engine_bio_method(&TlsEngine::bio_read, &TlsEngine::bio_write, &TlsEngine::bio_ctrl);
  SSL* ssl = SSL_new(ctx);
  BIO* bio = method ? BIO_new(method) : nullptr;
  if (!ssl || !bio) {
    SSL_free(ssl);
    BIO_free(bio);
    return;
  }
  BIO_set_data(bio, this);
  BIO_set_init(bio, 1);
  SSL_set_bio(ssl, bio, bio);  // one BIO both ways, owned by ssl
  SSL_set_connect_state(ssl);
  // Several records move out of the input with one read where they can.
  SSL_set_read_ahead(ssl, 1);
  ssl_ = ssl;
}

TlsEngine::~TlsEngine() { SSL_free(ssl_); }

int TlsEngine::bio_read(BIO* bio, char* data, int len) {
  auto* self = static_cast<TlsEngine*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  const std::size_t n = std::min<std::size_t>(std::size_t(std::max(len, 0)), self->in_end_ - self->in_pos_);
  if (n == 0) {
    // Nothing yet means "read more", not the end of the stream.
    BIO_set_retry_read(bio);
    return -1;
  }
  std::memcpy(data, self->in_.data() + self->in_pos_, n);
  self->in_pos_ += n;
  return int(n);
}

int TlsEngine::bio_write(BIO* bio, const char* data, int len) {
  // The output grows as needed, so a write never waits for the peer.
  auto* self = static_cast<TlsEngine*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  if (len <= 0) return 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);  // same type: one memcpy, not a loop
  self->out_.insert(self->out_.end(), bytes, bytes + len);
  return len;
}

long TlsEngine::bio_ctrl(BIO* bio, int cmd, long, void*) {
  auto* self = static_cast<TlsEngine*>(BIO_get_data(bio));
  switch (cmd) {
    case BIO_CTRL_FLUSH:
      return 1;
    case BIO_CTRL_PENDING:
      return long(self->in_end_ - self->in_pos_);
    case BIO_CTRL_WPENDING:
      return long(self->out_.size());
    default:
      return 0;
  }
}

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

std::span<std::uint8_t> TlsEngine::input_space(std::size_t n) {
  if (in_pos_ == in_end_) {
    in_pos_ = in_end_ = 0;
  } else if (in_.size() - in_end_ < n && in_pos_ > 0) {
    // What TLS has not read yet (part of a record) moves to the front.
    std::memmove(in_.data(), in_.data() + in_pos_, in_end_ - in_pos_);
    in_end_ -= in_pos_;
    in_pos_ = 0;
  }
  if (in_.size() - in_end_ < n) in_.resize(in_end_ + n);
  return {in_.data() + in_end_, n};
}

void TlsEngine::received(std::size_t n) { in_end_ += std::min(n, in_.size() - in_end_); }

void TlsEngine::take(std::vector<std::uint8_t>& out) {
  out.clear();
  out.swap(out_);
}

}  // namespace vl::relay
