/*
 * Signs tokens with generated keys and passes them to verify_rs256 and sso_identity, next to small
 * checks of the base64url and PKCE helpers. Token cases start from good_claims and usually change
 * one thing, so a wrong result points to one rule. The time is the fixed kNow, passed in as an
 * argument, so no result depends on the clock.
 */
#include "jwt.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <nlohmann/json.hpp>

#include "base64url.h"
#include "form.h"
#include "pkce.h"
#include "providers/sso.h"
#include "vl/settings.h"

namespace vs {
namespace {

using Json = nlohmann::json;

// Holds a generated key pair and the public half as PEM text. Pass it by reference: the destructor
// frees pkey, which a copy would share.
struct Key {
  EVP_PKEY* pkey = nullptr;
  std::string pem;
  explicit Key(const char* type = "RSA") {
    pkey = std::string_view(type) == "RSA" ? EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048})
                                           : EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, pkey);
    char* data = nullptr;
    // This pointer leads into the BIO's own buffer, so the text is copied to pem before the BIO is
    // freed.
    long len = BIO_get_mem_data(bio, &data);
    pem.assign(data, len);
    BIO_free(bio);
  }
  ~Key() { EVP_PKEY_free(pkey); }
  std::string sign(std::string_view input) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    size_t len = 0;
    EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, pkey);
    // With a null buffer the call only reports the largest signature size; the second call signs
    // and sets the real length, which the resize then applies.
    EVP_DigestSign(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(input.data()), input.size());
    std::string sig(len, '\0');
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                   reinterpret_cast<const unsigned char*>(input.data()), input.size());
    sig.resize(len);
    EVP_MD_CTX_free(ctx);
    return sig;
  }
};

const Key& key() {
  // RSA key generation is slow, so one key is made at first use and shared by the tests.
  static Key k;
  return k;
}

std::string encode(const Json& j) { return base64url_encode(j.dump()); }

// alg changes only the header text; the signature is made with the given key and SHA-256 whatever
// it says.
std::string token(const Json& claims, const Key& k = key(), std::string alg = "RS256") {
  std::string input = encode({{"alg", alg}, {"typ", "JWT"}}) + "." + encode(claims);
  return input + "." + base64url_encode(k.sign(input));
}

constexpr double kNow = 1'800'000'000;

Json good_claims() {
  return {{"sub", "u1"},       {"type", "sso"},           {"state", "s1"},  {"preferred_username", "bob"},
          {"exp", kNow + 300}, {"aud", "signin.example"}, {"iss", "issuer"}};
}

const JwtExpect kExpect{"signin.example", "issuer", kNow};

TEST(Base64url, RoundTripsAndRefusesForeignText) {
  // Lengths 0 to 6 cover each remainder modulo 3. The last string needs its explicit length
  // because it holds a zero byte.
  for (const std::string& s :
       std::vector<std::string>{"", "f", "fo", "foo", "foob", "fooba", "foobar", std::string("\xff\xfe\x00", 3)})
    EXPECT_EQ(base64url_decode(base64url_encode(s)), s);
  // The bits of fb ff split into 111110, 111111 and 1111 padded to 111100, which are 62, 63 and
  // 60: "-", "_" and "8", with no "=" added.
  EXPECT_EQ(base64url_encode("\xfb\xff"), "-_8");
  // These hold padding, the "+" and "/" of the standard alphabet, a lone character whose 6 bits
  // cannot fill a byte, and a space.
  for (std::string_view bad : {"Zm9v=", "Zm+v", "Zm9/", "A", "Zm 9v"}) EXPECT_FALSE(base64url_decode(bad)) << bad;
}

// The pair is the S256 example of RFC 7636.
TEST(Pkce, ChallengeMatchesTheKnownExample) {
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(Jwt, AcceptsAGoodTokenAndGivesItsStringClaims) {
  auto claims = verify_rs256(token(good_claims()), key().pem, kExpect);
  ASSERT_TRUE(claims) << claims.error().text;
  EXPECT_EQ(claims->at("sub"), "u1");
  EXPECT_EQ(claims->at("preferred_username"), "bob");
  // exp is a number, so it is checked but not handed on.
  EXPECT_FALSE(claims->contains("exp"));

  Json listed = good_claims();
  listed["aud"] = {"other", "signin.example"};
  EXPECT_TRUE(verify_rs256(token(listed), key().pem, kExpect));
}

TEST(Jwt, RefusesBadTokens) {
  auto with = [](const char* k, Json v) {
    Json c = good_claims();
    c[k] = std::move(v);
    return token(c);
  };
  auto without = [](const char* k) {
    Json c = good_claims();
    c.erase(k);
    return token(c);
  };
  std::string good = token(good_claims());
  std::string head_body = good.substr(0, good.rfind('.'));
  // The public key used as an HMAC secret: the classic algorithm confusion.
  std::string hs_input = encode({{"alg", "HS256"}, {"typ", "JWT"}}) + "." + encode(good_claims());
  unsigned char mac[32];
  unsigned int mac_len = 0;
  HMAC(EVP_sha256(), key().pem.data(), static_cast<int>(key().pem.size()),
       reinterpret_cast<const unsigned char*>(hs_input.data()), hs_input.size(), mac, &mac_len);
  // The HMAC is correct for this text, so the refusal has to come from the algorithm check.
  std::string hs = hs_input + "." + base64url_encode(std::string_view(reinterpret_cast<char*>(mac), mac_len));
  // The closing dot leaves an empty third part, so the token passes the dot count and is refused
  // for its algorithm.
  std::string none = encode({{"alg", "none"}}) + "." + encode(good_claims()) + ".";
  Key other;
  Json changed = good_claims();
  changed["sub"] = "admin";
  Json future_nbf = good_claims();
  future_nbf["nbf"] = kNow + 60;

  struct Case {
    const char* name;
    std::string token;
  } cases[] = {
      {"HS256 with the public key as secret", hs},
      {"alg none", none},
      {"another key", token(good_claims(), other)},
      {"payload changed after signing",
       good.substr(0, good.find('.')) + "." + encode(changed) + good.substr(good.rfind('.'))},
      {"signature cut", head_body + "." + good.substr(good.rfind('.') + 1, 20)},
      {"two parts", head_body},
      {"four parts", good + ".x"},
      {"no exp", without("exp")},
      {"exp passed", with("exp", kNow - 1)},
      {"exp is now", with("exp", kNow)},
      {"exp as text", with("exp", std::to_string(kNow + 300))},
      {"nbf ahead", token(future_nbf)},
      {"no aud", without("aud")},
      {"foreign aud", with("aud", "evil.example")},
      {"aud list without us", with("aud", Json::array({"a", "b"}))},
      {"no iss", without("iss")},
      {"foreign iss", with("iss", "other")},
      {"not a token", "garbage"},
  };
  for (const auto& c : cases) EXPECT_FALSE(verify_rs256(c.token, key().pem, kExpect)) << c.name;

  EXPECT_FALSE(verify_rs256(good, "", kExpect)) << "no key";
  // The temporary Key lives until the end of the full expression, so the view of its pem stays
  // valid during the call.
  EXPECT_FALSE(verify_rs256(good, Key("EC").pem, kExpect)) << "not an RSA key";
}

TEST(Sso, ChecksSubjectTypeAndState) {
  // The expected audience is derived from the configured sign-in address, so the test holds for
  // whatever host is set.
  const std::string aud = signin::host_of(signin::public_address());
  auto claims = [&](const char* k, Json v) {
    Json c = good_claims();
    c["aud"] = aud;
    c["iss"] = vl::settings::sso_issuer();
    // The override comes after the defaults, so it can replace any of them; a null k leaves the
    // claims good.
    if (k) c[k] = std::move(v);
    return token(c);
  };

  auto ok = sso_identity(claims(nullptr, nullptr), "s1", key().pem, kNow);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->id, "u1");
  EXPECT_EQ(ok->name, "bob");
  // A numeric name is dropped from the string claims, and the identity is still accepted with an
  // empty name.
  auto unnamed = sso_identity(claims("preferred_username", 5), "s1", key().pem, kNow);
  ASSERT_TRUE(unnamed);
  EXPECT_EQ(unnamed->name, "");

  EXPECT_FALSE(sso_identity(claims(nullptr, nullptr), "s2", key().pem, kNow)) << "another attempt";
  EXPECT_FALSE(sso_identity(claims("type", "user"), "s1", key().pem, kNow));
  EXPECT_FALSE(sso_identity(claims("sub", ""), "s1", key().pem, kNow));
  EXPECT_FALSE(sso_identity(claims("sub", 7), "s1", key().pem, kNow));
  // The list does contain "s1", but a state that is not a string never reaches the string claims.
  EXPECT_FALSE(sso_identity(claims("state", Json::array({"s1"})), "s1", key().pem, kNow));
}

}  // namespace
}  // namespace vs
