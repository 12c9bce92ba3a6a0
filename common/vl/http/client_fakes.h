#pragma once
// Fakes of the client's tests: a loopback origin over TLS or plain, a
// CONNECT proxy, a throw-away certificate and the proxy variables of one case.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vl/http/client.h"
#include "vl/http/test_sockets.h"

namespace vl::http::testing {

using namespace std::chrono_literals;

// The port is left at zero, so the kernel picks a free one and test programs running side by side
// do not clash; port_of reads the choice back. Returns -1 when bind or listen fails.
inline int listen_loopback() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 64) != 0) return -1;
  return fd;
}

inline int port_of(int fd) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  return ntohs(sa.sin_port);
}

// Accepts loopback connections, each served on a thread of its own; stop()
// cuts every connection and releases every handler that waits.
class Loopback {
 public:
  using Serve = std::function<void(int fd)>;

  // port_ is read from listen_, so listen_ must stay declared before it. The accept thread starts
  // while a derived class is still being built; a handler runs only once a client connects, and
  // tests take the port from the finished object.
  explicit Loopback(Serve serve) : serve_(std::move(serve)), listen_(listen_loopback()), port_(port_of(listen_)) {
    accept_ = std::thread([this] {
      for (;;) {
        int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        std::lock_guard lock(mu_);
        // stop() has already gone through fds_ by now, so a connection this late would never be
        // shut down; it is closed here instead.
        if (stopping_) {
          ::close(fd);
          return;
        }
        // The descriptor stays in fds_ until stop() closes it. A handler must not close it itself,
        // or stop() could cut an unrelated socket that got the same number.
        fds_.push_back(fd);
        threads_.emplace_back([this, fd] { serve_(fd); });
      }
    });
  }
  virtual ~Loopback() { stop(); }

  int port() const { return port_; }

  // A second call returns at once, so a derived destructor can call it first and the base
  // destructor again.
  void stop() {
    {
      std::lock_guard lock(mu_);
      if (stopping_) return;
      stopping_ = true;
      // shutdown makes a blocked recv return, which brings handlers that wait for bytes to their
      // end.
      for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
    }
    cv_.notify_all();
    ::shutdown(listen_, SHUT_RDWR);
    // The accept thread is joined first because it alone adds to threads_. The joins run without
    // mu_, since a handler may need it to finish. Descriptors are closed last, so no handler reads
    // from a number the kernel has given out again.
    accept_.join();
    for (auto& t : threads_) t.join();
    for (int fd : fds_) ::close(fd);
    ::close(listen_);
  }

  // Waits until pred holds or the server stops; false when it stopped.
  template <class Pred>
  bool wait(Pred pred) {
    std::unique_lock lock(mu_);
    // pred runs with mu_ held: it may read guarded state directly but must not lock mu_ or call
    // change.
    cv_.wait(lock, [&] { return stopping_ || pred(); });
    return !stopping_;
  }
  template <class F>
  void change(F f) {
    {
      // Changing the state under mu_ keeps a waiter from missing it between testing its condition
      // and going to sleep.
      std::lock_guard lock(mu_);
      f();
    }
    cv_.notify_all();
  }

 protected:
  std::mutex mu_;

 private:
  std::condition_variable cv_;
  Serve serve_;
  int listen_;
  int port_;
  bool stopping_ = false;
  std::vector<int> fds_;
  std::thread accept_;
  std::vector<std::thread> threads_;
};

// A throw-away certificate for 127.0.0.1 and localhost, written where the
// client can read it as its CA file.
struct Certificate {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  std::string file;

  Certificate() {
    key = EVP_EC_gen("P-256");
    cert = X509_new();
    // Versions count from zero, so 2 means X.509 v3, which the extensions below need.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from a minute ago until a day (86400 seconds) from now.
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    // Issuer and subject are the same name and the key signs its own certificate, so this one file
    // is all the client needs to trust.
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                              std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
      // X509_add_ext stores a copy, so the extension is still ours to free.
      X509_add_ext(cert, ext, -1);
      X509_EXTENSION_free(ext);
    }
    // Signed last, because the signature covers everything set above.
    X509_sign(cert, key, EVP_sha256());
    // The process id keeps test programs that run at the same time from overwriting each other's
    // file.
    file = (std::filesystem::temp_directory_path() / ("vl-client-test-" + std::to_string(::getpid()) + ".pem"));
    FILE* f = std::fopen(file.c_str(), "w");
    PEM_write_X509(f, cert);
    std::fclose(f);
  }
  ~Certificate() {
    std::filesystem::remove(file);
    X509_free(cert);
    EVP_PKEY_free(key);
  }
};

// Built on first use and kept until the process exits, when its file is removed. Origins and
// clients must share this one object, or the client would not accept the server.
inline Certificate& certificate() {
  static Certificate c;
  return c;
}

struct Seen {
  std::string method, target, host, body;
  std::map<std::string, std::string> headers;  // lower-case names
};

// A small HTTP/1.1 origin, over TLS or plain, answering by path:
//   /ok              200 "hello"
//   /r/N             a chain of N 302 redirects ending in 200 "end"
//   /to?URL          302 to URL
//   /303             303 to /echo
//   /echo            200 with the method and the body it got
//   /big             200 with 1 MiB
//   /hang-head       no answer until the server stops
//   /hang-body       a head that promises 10 bytes, then 5 of them
//   /drip            a chunked body whose pieces come as the test releases them
class Origin : public Loopback {
 public:
  explicit Origin(bool tls) : Loopback([this](int fd) { serve(fd); }), tls_(tls) {
    ::signal(SIGPIPE, SIG_IGN);  // TLS writes to a client that hung up must not end the test
    if (tls_) {
      ctx_ = SSL_CTX_new(TLS_server_method());
      SSL_CTX_use_certificate(ctx_, certificate().cert);
      SSL_CTX_use_PrivateKey(ctx_, certificate().key);
    }
  }
  // Handlers must be joined before ctx_ is freed and seen_ goes away; the base destructor would do
  // it too late.
  ~Origin() override {
    stop();
    if (ctx_) SSL_CTX_free(ctx_);
  }

  // With "localhost" the URL reaches the same listener under another name, which gives tests a
  // second host on one port.
  std::string base(const char* host = "127.0.0.1") const {
    return std::string(tls_ ? "https://" : "http://") + host + ":" + std::to_string(port());
  }
  std::vector<Seen> seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }
  // released_ only grows and counts for the origin's whole life: after four calls, a further /drip
  // is sent without waiting.
  void release_piece() {
    change([&] { ++released_; });
  }

 private:
  // ssl is null on a plain connection. Either kind of read gives zero or less at the end or on an
  // error, so serve needs one test for both.
  struct Io {
    int fd;
    SSL* ssl;
    long read(char* buf, int n) { return ssl ? SSL_read(ssl, buf, n) : ::recv(fd, buf, std::size_t(n), 0); }
    void write(const std::string& s) {
      if (ssl)
        SSL_write(ssl, s.data(), int(s.size()));
      else
        ::send(fd, s.data(), s.size(), MSG_NOSIGNAL);
    }
  };

  // extra holds whole header lines, each with its CRLF; the blank line that ends the head is added
  // here. The exact Content-Length lets the client find the body's end and reuse the connection.
  static std::string answer(int status, const std::string& body, const std::string& extra = "") {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
           extra + "\r\n" + body;
  }

  // Serves one connection, request after request, until the client hangs up or respond returns
  // false. Bytes read beyond one request stay in the buffer and begin the next.
  void serve(int fd) {
    SSL* ssl = nullptr;
    if (tls_) {
      ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, fd);
      if (SSL_accept(ssl) != 1) {
        SSL_free(ssl);
        return;
      }
    }
    Io io{fd, ssl};
    std::string in;
    char buf[16384];
    for (;;) {
      std::size_t end;
      while ((end = in.find("\r\n\r\n")) == std::string::npos) {
        long n = io.read(buf, sizeof buf);
        if (n <= 0) goto done;
        in.append(buf, std::size_t(n));
      }
      Seen s;
      // Keeps the CRLF of the last header, so every line ends in one. For "GET /ok HTTP/1.1",
      // "Host: h" and the blank line, end is 25: head takes 27 bytes, 29 are erased, and the
      // header loop runs from 18 to 27 and stops.
      std::string head = in.substr(0, end + 2);
      in.erase(0, end + 4);
      std::size_t sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
      s.method = head.substr(0, sp1);
      s.target = head.substr(sp1 + 1, sp2 - sp1 - 1);
      for (std::size_t at = head.find("\r\n") + 2; at < head.size();) {
        std::size_t eol = head.find("\r\n", at);
        std::string line = head.substr(at, eol - at);
        at = eol + 2;
        std::size_t colon = line.find(':');
        std::string name = line.substr(0, colon);
        for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
        s.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
      }
      s.host = s.headers["host"];
      // Only Content-Length announces a request body; without it the body counts as empty.
      std::size_t length = s.headers.count("content-length") ? std::stoul(s.headers["content-length"]) : 0;
      while (in.size() < length) {
        long n = io.read(buf, sizeof buf);
        if (n <= 0) goto done;
        in.append(buf, std::size_t(n));
      }
      s.body = in.substr(0, length);
      in.erase(0, length);
      {
        // Recorded before the answer goes out, so a test that holds its answer finds the request
        // in seen().
        std::lock_guard lock(mu_);
        seen_.push_back(s);
      }
      if (!respond(io, s)) break;
    }
  done:
    if (ssl) SSL_free(ssl);
  }

  // False when the connection is to end.
  bool respond(Io& io, const Seen& s) {
    const std::string& t = s.target;
    if (t == "/ok") {
      io.write(answer(200, "hello", "X-Tag: final\r\n"));
    } else if (t.starts_with("/r/")) {
      // /r/2 leads to /r/1 and then to /r/0, which is the 200: N redirects cost N + 1 requests.
      // X-Tag tells a hop's head from the final one.
      int n = std::stoi(t.substr(3));
      if (n == 0)
        io.write(answer(200, "end", "X-Tag: final\r\n"));
      else
        io.write(answer(302, "moved", "X-Tag: hop\r\nLocation: /r/" + std::to_string(n - 1) + "\r\n"));
    } else if (t.starts_with("/to?")) {
      io.write(answer(302, "moved", "Location: " + t.substr(4) + "\r\n"));
    } else if (t == "/303") {
      io.write(answer(303, "", "Location: /echo\r\n"));
    } else if (t == "/echo") {
      io.write(answer(200, s.method + " " + s.body));
    } else if (t == "/big") {
      io.write(answer(200, std::string(1 << 20, 'b')));
    } else if (t == "/hang-head") {
      // The condition never holds, so the handler sleeps until stop() and only the client's own
      // limits or its cancel can end the exchange.
      wait([] { return false; });
      return false;
    } else if (t == "/hang-body") {
      io.write("HTTP/1.1 200 X\r\nContent-Length: 10\r\n\r\n12345");
      wait([] { return false; });
      return false;
    } else if (t == "/drip") {
      io.write("HTTP/1.1 200 X\r\nTransfer-Encoding: chunked\r\n\r\n");
      for (int i = 0; i < kPieces; ++i) {
        // Piece i goes out once i + 1 releases were made. The chunk size of 6 fits "piece" and one
        // digit, so kPieces must not exceed 10.
        if (!wait([&] { return released_ > i; })) return false;
        io.write("6\r\npiece" + std::to_string(i) + "\r\n");
      }
      io.write("0\r\n\r\n");
    } else {
      io.write(answer(404, ""));
    }
    return true;
  }

 public:
  static constexpr int kPieces = 4;

 private:
  bool tls_;
  SSL_CTX* ctx_ = nullptr;
  std::vector<Seen> seen_;
  int released_ = 0;
};

// A CONNECT proxy that tunnels to loopback ports and refuses one port.
class ConnectProxy : public Loopback {
 public:
  ConnectProxy() : Loopback([this](int fd) { serve(fd); }) {}
  ~ConnectProxy() override { stop(); }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port()); }
  std::vector<std::string> targets() {
    std::lock_guard lock(mu_);
    return targets_;
  }
  void refuse_port(int port) { refused_ = port; }

 private:
  void serve(int fd) {
    std::string head;
    char c;
    // Read byte by byte so that nothing after the head is taken: those bytes belong to the tunnel.
    while (!head.ends_with("\r\n\r\n")) {
      if (::recv(fd, &c, 1, 0) != 1) return;
      head += c;
    }
    std::string line = head.substr(0, head.find("\r\n"));
    std::string target = line.substr(line.find(' ') + 1);
    target = target.substr(0, target.find(' '));
    {
      std::lock_guard lock(mu_);
      // Recorded before the tunnel is tried, so a refused request counts too.
      targets_.push_back(line.substr(0, line.find(' ')) + " " + target);
    }
    // Only the port is used; the tunnel goes to loopback whatever host was named.
    int port = std::stoi(target.substr(target.rfind(':') + 1));
    int up = port == refused_ ? -1 : connect_loopback(port);
    if (up < 0) {
      std::string no = "HTTP/1.1 403 Forbidden\r\nConnection: close\r\n\r\n";
      ::send(fd, no.data(), no.size(), MSG_NOSIGNAL);
      return;
    }
    std::string yes = "HTTP/1.1 200 Connection Established\r\n\r\n";
    ::send(fd, yes.data(), yes.size(), MSG_NOSIGNAL);
    // Entry i is one end and 1 - i the other, so one loop carries both directions. The poll has no
    // time limit; stop() ends it by shutting down fd, after which recv returns 0.
    pollfd p[2] = {{fd, POLLIN, 0}, {up, POLLIN, 0}};
    char buf[16384];
    while (::poll(p, 2, -1) > 0) {
      for (int i = 0; i < 2; ++i) {
        if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t n = ::recv(p[i].fd, buf, sizeof buf, 0);
        if (n <= 0 || ::send(p[1 - i].fd, buf, std::size_t(n), MSG_NOSIGNAL) != n) {
          ::close(up);
          return;
        }
      }
    }
    ::close(up);
  }

  std::vector<std::string> targets_;
  // Atomic because handlers read it without mu_ while a test sets it; -1 matches no port.
  std::atomic<int> refused_{-1};
};

inline ClientRequest get(std::string url, std::size_t cap = SIZE_MAX) {
  ClientRequest r;
  r.url = std::move(url);
  r.cap = cap;
  return r;
}

// Other options keep their defaults: https only, no redirects followed, no proxy.
inline ClientOptions options_for_tests() {
  ClientOptions o;
  o.ca_file = certificate().file;
  o.exchange = 20s;  // a hung test ends instead of hanging the suite
  return o;
}

// Sets or clears the proxy variables for one case and restores them after.
class Environment {
 public:
  explicit Environment(std::map<std::string, std::string> vars) : vars_(std::move(vars)) {
    // All are cleared first, so the machine's own settings cannot reach a case. HTTP_PROXY is left
    // out because libcurl reads that variable in lower case only.
    for (const char* name :
         {"https_proxy", "HTTPS_PROXY", "http_proxy", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      if (const char* v = std::getenv(name)) saved_[name] = v;
      ::unsetenv(name);
    }
    for (const auto& [k, v] : vars_) ::setenv(k.c_str(), v.c_str(), 1);
  }
  ~Environment() {
    // Unset first, then restore: a name in both maps ends with its old value.
    for (const auto& [k, v] : vars_) ::unsetenv(k.c_str());
    for (const auto& [k, v] : saved_) ::setenv(k.c_str(), v.c_str(), 1);
  }

 private:
  std::map<std::string, std::string> vars_, saved_;
};

}  // namespace vl::http::testing
