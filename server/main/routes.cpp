/*
 * Maps a request to the row that says what gate it passes, how much body it may send and which
 * function answers it. route_of scans the constant table from the top, testing the method bit and
 * then Match::takes, so order decides between overlapping rows. The /catalog rows keyed on
 * "shared" must stay above the media row for /catalog, and the upload row above the two wider
 * ones. Ungated rows fill the plain slot, gated rows the locked one.
 */
#include "main/routes.h"

#include "identity/password.h"
#include "identity/signin.h"
#include "library/library.h"
#include "main/front.h"
#include "media/media.h"
#include "profile/asset.h"
#include "profile/card.h"
#include "profile/profile.h"
#include "shared/import.h"
#include "shared/route.h"
#include "social/social.h"

namespace vs {
namespace {

using std::chrono::seconds;

constexpr std::string_view kNoRoute = "Нет такого запроса";
constexpr std::string_view kPublicAuth = "Используйте вход Vellomar";
// The default body limit, also given to rows for reading methods; routes_test.cpp expects it to
// equal 2 MiB (2u << 20).
constexpr std::uint64_t kJson = kMaxBodyBytes;
// Upload bodies may take this long once their head has been admitted.
constexpr seconds kUploadBodyTime{180};

// media and assetRoute say whether they took a request; their rows take only
// what they take.
void media_route(Server& s, const Request& req, Response& res) { media(s, req, res); }
void asset_route(Server& s, const Request& req, Response& res) { assetRoute(s, req, res); }

// Password sign-in is the service's own in public mode.
void password_route(Call& c) {
  // Asked on each request, so the rows stay in the table in public mode and answer 403. Without
  // them a sign-in would fall to the last row, whose account gate answers 401 to a caller with no
  // session.
  if (public_mode()) return refuse(c.res, 403, kPublicAuth);
  auth(c);
}

// Runs behind the account gate, so an unknown address gives 401 without a live session and this
// 404 only with one.
void no_route(Call& c) { refuse(c.res, 404, kNoRoute); }

constexpr Match exact(std::string_view path) { return {Match::kExact, path, {}, {}}; }
// The test is on plain characters, not path segments, so the closing slash belongs in the
// argument: "/music/" takes "/music/attempt" but not "/music".
constexpr Match prefix(std::string_view path) { return {Match::kPrefix, path, {}, {}}; }

// Rows that list kGet alone leave HEAD out: HEAD /library goes to the last row.
constexpr std::uint8_t kRead = kGet | kHead;
// Route::at_once: a reader short enough for the I/O thread while the lock is free.
constexpr bool kAtOnce = true;

// Sign-in, the shared catalogue, media and profile media carry their own
// checks; the account routes stand behind the bearer gate.
constexpr Route kRoutes[] = {
    // name, methods, match, gate,
    //   body limit, body time, quick, head, plain / locked[, hold]
    {"identity", kAnyMethod, prefix("/music/"), Gate::kNone,  //
     kJson, seconds(0), nullptr, nullptr, identity, nullptr},
    {"identity",
     kAnyMethod,
     {Match::kSlug, {}, {}, {}},
     Gate::kNone,  //
     kJson,
     seconds(0),
     nullptr,
     nullptr,
     identity,
     nullptr},
    {"sharedRoute",
     kPost,
     {Match::kQueryKey, "/catalog", "shared", "upload"},
     Gate::kNone,  //
     kSharedUploadBytes,
     kUploadBodyTime,
     nullptr,
     sharedHead,
     sharedRoute,
     nullptr},
    // Every other action of the shared catalogue takes no body; reading
    // requests keep the default body policy, as everywhere.
    {"sharedRoute",
     kRead,
     {Match::kQueryKey, "/catalog", "shared", {}},
     Gate::kNone,  //
     kJson,
     seconds(0),
     nullptr,
     nullptr,
     sharedRoute,
     nullptr},
    {"sharedRoute",
     kAnyMethod,
     {Match::kQueryKey, "/catalog", "shared", {}},
     Gate::kNone,  //
     0,
     seconds(0),
     nullptr,
     nullptr,
     sharedRoute,
     nullptr},
    {"media", kRead, prefix("/media/tracks/"), Gate::kNone,  //
     kJson, seconds(0), media_quick, nullptr, media_route, nullptr},
    {"media", kRead, exact("/catalog"), Gate::kNone,  //
     kJson, seconds(0), media_quick, nullptr, media_route, nullptr},
    {"media", kRead, exact("/enrich"), Gate::kNone,  //
     kJson, seconds(0), nullptr, nullptr, media_route, nullptr},
    {"media", kRead, exact("/commons"), Gate::kNone,  //
     kJson, seconds(0), nullptr, nullptr, media_route, nullptr},
    {"assetRoute", kRead, prefix("/media/profiles/"), Gate::kNone,  //
     kJson, seconds(0), nullptr, nullptr, asset_route, nullptr},
    {"assetRoute", kPost, exact("/upload"), Gate::kNone,  //
     profile::kMaxUploadBytes, kUploadBodyTime, nullptr, uploadHead, asset_route, nullptr},
    {"auth", kPost, exact("/login"), Gate::kLock,  //
     kJson, seconds(0), nullptr, nullptr, nullptr, password_route, Hold::kBodyFirst},
    {"auth", kPost, exact("/register"), Gate::kLock,  //
     kJson, seconds(0), nullptr, nullptr, nullptr, password_route, Hold::kBodyFirst},
    {"auth", kPost, exact("/recover"), Gate::kLock,  //
     kJson, seconds(0), nullptr, nullptr, nullptr, password_route, Hold::kBodyFirst},
    {"GET library", kGet, exact("/library"), Gate::kAccount,  //
     kJson, seconds(0), nullptr, nullptr, nullptr, library_get, Hold::kShared, kAtOnce},
    {"PUT library", kPut, exact("/library"), Gate::kAccount,  //
     kJson, seconds(0), nullptr, nullptr, nullptr, library_put, Hold::kBodyFirst},
    {"POST logout", kPost, exact("/logout"), Gate::kAccount,  //
     kJson, seconds(0), nullptr, nullptr, nullptr, logout, Hold::kShared},
    {"GET username", kGet, exact("/username"), Gate::kAccount,  //
     kJson, seconds(0), nullptr, nullptr, nullptr, username_get, Hold::kShared, kAtOnce},
    {"POST username", kPost, exact("/username"), Gate::kAccount,  //
     kJson, seconds(0), nullptr, nullptr, nullptr, username_post},
    {"POST account", kPost, exact("/account"), Gate::kAccount,  //
     kJson, seconds(0), nullptr, nullptr, nullptr, account_post, Hold::kShared},
    {"GET social", kGet, exact("/social"), Gate::kAccount,  //
     kJson, seconds(0), nullptr, nullptr, nullptr, social_get, Hold::kShared, kAtOnce},
    {"POST social", kPost, exact("/social"), Gate::kAccount,  //
     kJson, seconds(0), nullptr, nullptr, nullptr, social_post, Hold::kBodyFirst},
    {"GET profile", kGet, exact("/profile"), Gate::kAccount,  //
     kJson, seconds(0), nullptr, nullptr, nullptr, profile_get, Hold::kShared, kAtOnce},
    {"PUT profile", kPut, exact("/profile"), Gate::kAccount,  //
     kJson, seconds(0), nullptr, nullptr, nullptr, profile_put, Hold::kBodyFirst},
    {"no route",
     kAnyMethod,
     {Match::kAll, {}, {}, {}},
     Gate::kAccount,  //
     kJson,
     seconds(0),
     nullptr,
     nullptr,
     nullptr,
     no_route,
     Hold::kShared},
};

}  // namespace

// Compares case-sensitively: "post" becomes kOther, just like PATCH, and only kAnyMethod rows
// accept that bit. The result is never zero, so the last row can take any method.
std::uint8_t method_bit(std::string_view m) {
  if (m == "GET") return kGet;
  if (m == "HEAD") return kHead;
  if (m == "POST") return kPost;
  if (m == "PUT") return kPut;
  if (m == "DELETE") return kDelete;
  return kOther;
}

// Looks at path and query only; route_of has already checked the method.
bool Match::takes(const Request& req) const {
  switch (kind) {
    case kExact:
      return req.path == path;
    case kPrefix:
      return req.path.starts_with(path);
    case kSlug:
      return slug_path(req.path);
    case kQueryKey:
      // Presence is enough here, so "/catalog?q=x&shared" matches although the key has no value.
      if (req.path != path || !req.query.has(key)) return false;
      // An empty row value accepts any query value. Otherwise the first one counts:
      // "shared=list&shared=upload" reads as "list", misses the upload row and lands on the row
      // with a zero body limit.
      return value.empty() || req.query.get(key) == value;
    case kAll:
      return true;
  }
  // Reached only if kind holds none of the named values; such a row takes nothing.
  return false;
}

// The span views static storage, so it and its rows stay valid for the life of the program.
std::span<const Route> routes() { return kRoutes; }

// The reference points into the static table and may be kept. For POST /catalog?shared=upload the
// bit is 4: both identity rows allow the method but fail on the path, and the third row matches.
const Route& route_of(const Request& req) {
  const std::uint8_t bit = method_bit(req.method);
  for (const Route& r : kRoutes)
    if ((r.methods & bit) && r.match.takes(req)) return r;
  // The loop already ends at the last row, which takes any method and path; this return gives the
  // same gated row should nothing match.
  return kRoutes[std::size(kRoutes) - 1];
}

}  // namespace vs
