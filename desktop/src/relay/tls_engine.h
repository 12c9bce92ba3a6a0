#pragma once
// TLS for the relay connection over the tunnel's own buffers, so the tunnel
// moves many records with one socket read or write instead of one record per
// system call, and ciphertext is not copied through an extra buffer: TLS
// reads it where the socket read put it and appends what it sends to a
// buffer the tunnel writes from. Pure over memory: the tunnel does the I/O.
#include <openssl/ssl.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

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

  // Room for at least n bytes of ciphertext from the peer; received(k) says
  // that k bytes were put there.
  std::span<std::uint8_t> input_space(std::size_t n);
  void received(std::size_t n);
  // Ciphertext waiting to go to the peer, and handing it over: out gets it,
  // and the engine keeps out's old storage for what comes next.
  std::size_t pending() const { return out_.size(); }
  void take(std::vector<std::uint8_t>& out);

 private:
  static int bio_read(BIO* bio, char* data, int len);
  static int bio_write(BIO* bio, const char* data, int len);
  static long bio_ctrl(BIO* bio, int cmd, long num, void* ptr);
  Step step_of(int result);

  SSL* ssl_ = nullptr;
  std::vector<std::uint8_t> in_;  // ciphertext from the peer: [in_pos_, in_end_) not yet read by TLS
  std::size_t in_pos_ = 0, in_end_ = 0;
  std::vector<std::uint8_t> out_;  // ciphertext for the peer
};

}  // namespace vl::relay
