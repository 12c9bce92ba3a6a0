#pragma once
// TLS for the relay connection with memory buffers on both sides, so the
// tunnel moves many records with one socket read or write instead of one
// record per system call. Pure over caller buffers: the tunnel does the I/O.
#include <openssl/ssl.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace vl::relay {

class TlsEngine {
 public:
  enum class Step {
    done,       // the operation went through
    want_read,  // more ciphertext from the peer is needed
    closed,     // the peer closed TLS
    failed,     // a TLS failure (a certificate that does not verify included)
  };
  struct Read {
    Step step;
    std::size_t n;  // plaintext bytes given, when step is done
  };

  // A client session of ctx; false from ok() when it could not be made.
  explicit TlsEngine(SSL_CTX* ctx);
  ~TlsEngine();
  TlsEngine(const TlsEngine&) = delete;
  TlsEngine& operator=(const TlsEngine&) = delete;

  bool ok() const { return ssl_ != nullptr; }
  SSL* native_handle() { return ssl_; }

  Step handshake();
  // Encrypts all of data into the outgoing ciphertext.
  bool write(std::span<const std::uint8_t> data);
  // Decrypts as much as is ready, up to out's size.
  Read read(std::span<std::uint8_t> out);

  // Ciphertext read from the peer.
  bool feed(std::span<const std::uint8_t> in);
  // Ciphertext waiting to go to the peer, and taking it out.
  std::size_t pending() const;
  std::size_t take(std::span<std::uint8_t> out);

 private:
  Step step_of(int result);

  SSL* ssl_ = nullptr;
  BIO* in_ = nullptr;   // owned by ssl_
  BIO* out_ = nullptr;  // owned by ssl_
};

}  // namespace vl::relay
