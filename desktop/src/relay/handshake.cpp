/*
 * Builds the HTTP request that opens a WebSocket at the relay and judges the answer to it. One key
 * ties the two together: it goes out in the request, and the check recomputes the accept value
 * from it, so the caller must keep the key until the answer is in. Nothing is stored between
 * calls. A failure in the crypto library shows up as an empty string.
 */
#include "relay/handshake.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "vl/ascii.h"

namespace vl::relay {
namespace {

constexpr std::string_view kGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr std::size_t kKeyBytes = 16;

std::string base64(const unsigned char* data, std::size_t n) {
  // Each 3 bytes, or what is left of them, become 4 characters: a 16-byte key gives 4 * 6 = 24, a
  // 20-byte SHA-1 digest 4 * 7 = 28.
  std::string out(4 * ((n + 2) / 3), '\0');
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, int(n));
  out.resize(written < 0 ? 0 : std::size_t(written));
  return out;
}

// Whether a comma-separated header value lists token, in any letter case.
bool lists_token(std::string_view value, std::string_view token) {
  while (!value.empty()) {
    std::size_t comma = value.find(',');
    // Without a further comma, substr takes the whole remainder, so the last entry is compared
    // before the loop ends.
    if (iequals(trim_ows(value.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

std::string new_websocket_key() {
  unsigned char raw[kKeyBytes];
  if (RAND_bytes(raw, sizeof raw) != 1) return {};
  return base64(raw, sizeof raw);
}

std::string websocket_accept(std::string_view key) {
  std::string text(key);
  text += kGuid;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &n, EVP_sha1(), nullptr) != 1) return {};
  return base64(digest, n);
}

// Refusing CR and LF keeps a value from ending its header line and starting another.
// opening_request does not check its token, so this has to be asked first. Bytes from 0x80 up fail
// whether char is signed (below space) or unsigned (above "~").
bool header_value_ok(std::string_view value) {
  for (char c : value)
    if (c != '\t' && (c < ' ' || c > '~')) return false;
  return true;
}

std::string opening_request(const RelayConfig& relay, std::string_view host, std::string_view key,
                            std::string_view token) {
  std::string out;
  out.reserve(256 + host.size());
  out += "GET ";
  out += relay.path;
  out += "?host=";
  out += host;  // the CONNECT grammar leaves only letters, digits, "-" and "."
  out += " HTTP/1.1\r\nHost: ";
  out += relay.host;
  // 443 is the default port of wss, so Host names only a different one.
  if (relay.port != 443) out += ":" + std::to_string(relay.port);
  out += "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: ";
  out += key;
  out += "\r\nauthorization: Bearer ";
  out += token;
  out += "\r\n\r\n";
  return out;
}

bool opening_answer_ok(std::string_view head, std::string_view key) {
  std::size_t eol = head.find("\r\n");
  if (eol == std::string_view::npos) return false;
  std::string_view status = head.substr(0, eol);
  // The first 12 characters must be followed by a space or nothing, which refuses "HTTP/1.1 1010
  // x".
  if (!status.starts_with("HTTP/1.1 101") || (status.size() > 12 && status[12] != ' ')) return false;
  const std::string accept = websocket_accept(key);
  bool upgrade = false, connection = false, accepted = false;
  std::string_view rest = head.substr(eol + 2);
  for (;;) {
    eol = rest.find("\r\n");
    // Text that runs out before the empty line is an incomplete head.
    if (eol == std::string_view::npos) return false;
    std::string_view line = rest.substr(0, eol);
    rest.remove_prefix(eol + 2);
    if (line.empty()) break;
    std::size_t colon = line.find(':');
    // A leading space or tab would continue the previous header; such folding is refused, not
    // joined.
    if (colon == std::string_view::npos || colon == 0 || line[0] == ' ' || line[0] == '\t') return false;
    std::string_view name = line.substr(0, colon);
    std::string_view value = trim_ows(line.substr(colon + 1));
    if (iequals(name, "Upgrade")) {
      // Each Upgrade header must say websocket, whereas Connection may list its token in just one
      // of several headers.
      upgrade = iequals(value, "websocket");
      if (!upgrade) return false;
    } else if (iequals(name, "Connection")) {
      connection = connection || lists_token(value, "upgrade");
    } else if (iequals(name, "Sec-WebSocket-Accept")) {
      if (value != accept) return false;
      accepted = true;
    } else if (iequals(name, "Sec-WebSocket-Protocol") || iequals(name, "Sec-WebSocket-Extensions")) {
      return false;
    }
  }
  // If the digest failed, accept is empty and an empty header value would equal it, hence the last
  // condition.
  return upgrade && connection && accepted && !accept.empty();
}

}  // namespace vl::relay
