#pragma once
#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "providers/provider.h"
#include "vl/result.h"

namespace vs {

// One browser sign-in attempt, in memory only.
struct attempt {
  std::string preferred;  // user name the provider reported
  std::string provider;   // "discord" or "sso"
  std::string proof;      // digest of the proof handed to the client
  std::string secret;     // slug secret
  std::string cookie;     // digest of the sign-in cookie's value
  std::string subject;    // provider's user id, set once the provider step succeeded
  std::string verifier;   // PKCE verifier, then the plain one-time code for the confirmation page
  std::string otp;        // digest of the attempt id followed by the one-time code
  std::string viewSlug;   // slug of the confirmation page
  std::int64_t createdSec = 0;
  std::int64_t expires = 0;  // Unix milliseconds
  int guesses = 0;
  bool started = false;
  bool used = false;
  bool viewed = false;
  bool failed = false;
  std::vector<std::string> links;  // link slugs handed out for it
};

struct SignInTicket {
  std::string id;
  std::string proof;
  std::string slug;
  std::string url;
  std::int64_t expires = 0;
  template <class V>
  void fields(V& v) {
    v("id", id);
    v("proof", proof);
    v("slug", slug);
    v("url", url);
    v("expires", expires);
  }
};

struct SignInLink {
  std::string slug;
  std::string url;
  std::int64_t expires = 0;
  template <class V>
  void fields(V& v) {
    v("slug", slug);
    v("url", url);
    v("expires", expires);
  }
};

struct SignInWaiting {
  bool waiting = true;
  std::int64_t expires = 0;
  template <class V>
  void fields(V& v) {
    v("waiting", waiting);
    v("expires", expires);
  }
};

// A refusal of the sign-in: plain text, or the 410 page when page is set.
struct SignInRefusal {
  int status = 0;
  std::string text;
  bool page = false;
};

template <class T>
using SignInOutcome = std::expected<T, SignInRefusal>;

// What a finish request comes to when it is not refused.
struct FinishResult {
  bool waiting = true;
  std::int64_t expires = 0;  // when waiting
  std::string provider;      // when done
  std::string subject;
  std::string preferred;
};

// What the browser gets for a slug address or a direct start.
struct BrowserStep {
  enum Kind { gone, redirect, confirm } kind = gone;
  std::string text;          // gone: the message
  std::string location;      // redirect: the provider's address
  std::string cookie;        // redirect: the sign-in cookie's value
  std::string id;            // confirm: the attempt id
  std::string code;          // confirm: the one-time code
  std::int64_t seconds = 0;  // confirm: whole seconds left, at least 1
};

// The provider call a return asks for, made without the sign-in lock.
struct ProviderCall {
  std::string provider;
  std::string verifier;
};

inline constexpr std::string_view kSignInCookie = "__Host-vl-music";

// Slug of a secret and a number: digest of "gate:<secret>:<number>", 16 digits,
// "-", 8 digits.
std::string dynamicSlug(std::string_view secret, std::int64_t number);

// The sign-in service: live attempts, used slugs and the slugs it handed out.
// Every method needs mu held by the caller. Lock order: mu, then the server lock.
class SignInService {
 public:
  static constexpr std::size_t kMaxAttempts = 2000;
  static constexpr std::int64_t kLifetimeMs = 10 * 60 * 1000;
  static constexpr int kMaxGuesses = 5;
  static constexpr std::uint64_t kCodeRange = 100'000'000;

  std::mutex mu;

  // Drops expired attempts and slugs whose block has ended.
  void cleanup(std::int64_t now);

  SignInOutcome<SignInTicket> start(std::string_view provider, bool sso_on, std::int64_t now);
  SignInOutcome<SignInLink> link(std::string_view id, std::string_view proof, std::int64_t now);
  SignInOutcome<FinishResult> finish(std::string_view id, std::string_view proof, std::string_view code,
                                     std::int64_t now);

  BrowserStep open_slug(std::string_view slug, std::int64_t now);
  BrowserStep open_direct(std::string_view id, std::int64_t now);

  // First half of a provider return: the checks before the provider is asked.
  SignInOutcome<ProviderCall> begin_return(std::string_view path, std::string_view state,
                                           const std::optional<std::string>& cookie, std::string_view iss,
                                           std::int64_t now);
  // Second half, with what the provider said: the address of the confirmation page.
  SignInOutcome<std::string> end_return(std::string_view state, const vl::Result<ProviderUser>& user);

  std::size_t live() const { return tickets_.size(); }
  const attempt* find(std::string_view id) const;

 private:
  BrowserStep startRedirect(const std::string& id, attempt& a);
  void remove(const std::string& id);
  void burn(const std::string& slug, std::int64_t until);

  std::unordered_map<std::string, attempt> tickets_;
  std::unordered_map<std::string, std::int64_t> burned_;
  // Slugs are found by lookup among those handed out, never by recomputing
  // candidates, so an unknown slug costs one map lookup.
  std::unordered_map<std::string, std::string> links_;  // link slug -> attempt id
  std::unordered_map<std::string, std::string> views_;  // confirmation slug -> attempt id
  // Expiry order, so a cleanup touches only what has expired.
  std::multimap<std::int64_t, std::string> attempt_order_;
  std::multimap<std::int64_t, std::string> burn_order_;
};

}  // namespace vs
