/*
 * Verifies a three-part token in a fixed order: split at the dots, header algorithm, signature,
 * then claims. The claims are not decoded until the signature over them has held. The first failed
 * step ends the check with its own error text, and no key or other state is kept between calls.
 */
#include "jwt.h"

#include <openssl/decoder.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "base64url.h"

namespace vs {
namespace {

using Json = nlohmann::json;

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// A "PUBLIC KEY" or "RSA PUBLIC KEY" block, or a certificate carrying the key.
Pkey load_rsa_key(std::string_view pem) {
  EVP_PKEY* key = nullptr;
  {
    OSSL_DECODER_CTX* dctx =
        OSSL_DECODER_CTX_new_for_pkey(&key, "PEM", nullptr, "RSA", EVP_PKEY_PUBLIC_KEY, nullptr, nullptr);
    if (dctx) {
      auto data = reinterpret_cast<const unsigned char*>(pem.data());
      size_t len = pem.size();
      if (OSSL_DECODER_from_data(dctx, &data, &len) != 1) key = nullptr;
      OSSL_DECODER_CTX_free(dctx);
    }
  }
  // The decoder found no bare public key, so the same text is read again as an X.509 certificate.
  if (!key) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (bio) {
      if (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        // X509_get_pubkey returns its own reference, so the key stays valid after the certificate
        // is freed.
        key = X509_get_pubkey(cert);
        X509_free(cert);
      }
      BIO_free(bio);
    }
  }
  Pkey out(key);
  // The decoder was limited to RSA, but a certificate can carry another kind of key, such as EC.
  if (out && !EVP_PKEY_is_a(out.get(), "RSA")) out.reset();
  return out;
}

bool verify_signature(EVP_PKEY* key, std::string_view signed_part, std::string_view sig) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (!ctx) return false;
  // Both calls are compared with 1 because OpenSSL may report failure as 0 or as a negative
  // number.
  bool good = EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
              EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                               reinterpret_cast<const unsigned char*>(signed_part.data()), signed_part.size()) == 1;
  EVP_MD_CTX_free(ctx);
  return good;
}

std::optional<Json> decode_object(std::string_view segment) {
  auto raw = base64url_decode(segment);
  if (!raw) return std::nullopt;
  // The false argument turns parse exceptions off; bad JSON comes back as a discarded value
  // instead.
  Json j = Json::parse(*raw, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

}  // namespace

vl::Result<JwtClaims> verify_rs256(std::string_view token, std::string_view pem, const JwtExpect& expect) {
  auto d1 = token.find('.');
  if (d1 == std::string_view::npos) return vl::fail("token is malformed");
  auto d2 = token.find('.', d1 + 1);
  if (d2 == std::string_view::npos || token.find('.', d2 + 1) != std::string_view::npos)
    return vl::fail("token is malformed");

  auto header = decode_object(token.substr(0, d1));
  if (!header) return vl::fail("token header is malformed");
  // The algorithm is fixed here, not chosen by the token, so a header naming HS256 or none is
  // refused before a key is loaded.
  auto alg = header->find("alg");
  if (alg == header->end() || !alg->is_string() || alg->get<std::string>() != "RS256")
    return vl::fail("token algorithm is not RS256");

  auto sig = base64url_decode(token.substr(d2 + 1));
  if (!sig) return vl::fail("token signature is malformed");
  Pkey key = load_rsa_key(pem);
  if (!key) return vl::fail("no RSA public key");
  // The signature covers the encoded header and payload as received, with the dot between them, so
  // the original text is passed and not a re-encoded copy.
  if (!verify_signature(key.get(), token.substr(0, d2), *sig)) return vl::fail("token signature is invalid");

  auto claims = decode_object(token.substr(d1 + 1, d2 - d1 - 1));
  if (!claims) return vl::fail("token claims are malformed");

  auto exp = claims->find("exp");
  if (exp == claims->end() || !exp->is_number()) return vl::fail("token has no expiry");
  // Expiry is exclusive: with now at 100, an exp of 100 is refused and 101 passes.
  if (!(expect.now < exp->get<double>())) return vl::fail("token has expired");
  // A null nbf counts as absent, and one equal to now is accepted.
  if (auto nbf = claims->find("nbf"); nbf != claims->end() && !nbf->is_null()) {
    if (!nbf->is_number() || expect.now < nbf->get<double>()) return vl::fail("token is not valid yet");
  }

  bool aud_ok = false;
  if (auto aud = claims->find("aud"); aud != claims->end()) {
    if (aud->is_string()) {
      aud_ok = aud->get<std::string>() == expect.audience;
    } else if (aud->is_array()) {
      for (const auto& a : *aud) {
        // One entry that is not a string refuses the whole token, even after an earlier entry has
        // matched.
        if (!a.is_string()) return vl::fail("token audience is malformed");
        if (a.get<std::string>() == expect.audience) aud_ok = true;
      }
    }
  }
  if (!aud_ok) return vl::fail("token audience is wrong");

  auto iss = claims->find("iss");
  if (iss == claims->end() || !iss->is_string() || iss->get<std::string>() != expect.issuer)
    return vl::fail("token issuer is wrong");

  JwtClaims out;
  // Numbers, lists and other non-string claims are left out, so callers cannot find exp in the
  // result.
  for (auto it = claims->begin(); it != claims->end(); ++it)
    if (it->is_string()) out.emplace(it.key(), it->get<std::string>());
  return out;
}

}  // namespace vs
