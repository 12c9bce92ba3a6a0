/*
 * Renders two self-contained HTML pages, one for a link that no longer works and one for a
 * confirmed sign-in with a deep link, a code and a countdown. Each render draws one nonce and
 * writes it both into the policy and onto the inline blocks, so csp and html from the same call
 * must be served together. The message, the link and the code pass through html_escape before they
 * enter the markup.
 */
#include "pages.h"

#include "vl/crypto.h"
#include "vl/form.h"

namespace vs {
namespace {

// This goes into the style element unescaped, so it must not contain a closing style tag.
constexpr std::string_view kStyle = R"(
body{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;background:#060606;color:#f2f2f2;font:16px/1.5 system-ui,-apple-system,"Segoe UI",sans-serif}
.card{max-width:420px;margin:24px;padding:32px;border-radius:18px;background:#121212;border:1px solid #242424;text-align:center}
h1{margin:0 0 12px;font-size:24px}
p{margin:0 0 16px;color:#b8b8b8}
.badge{display:inline-block;margin-bottom:16px;padding:4px 12px;border-radius:999px;background:#10301c;color:#4ade80;font-size:12px;letter-spacing:.08em}
.addr{min-height:1.5em;font:13px/1.5 ui-monospace,monospace;color:#6b6b6b;word-break:break-all}
.open{display:inline-block;margin:8px 0 20px;padding:12px 24px;border-radius:12px;background:#f2f2f2;color:#060606;text-decoration:none;font-weight:600}
.code{font:700 40px/1.2 ui-monospace,"SFMono-Regular",Consolas,monospace;letter-spacing:.12em}
)";

// Call it once per page and reuse the result, since each call gives a new value and the policy has
// to match the tags.
std::string nonce() { return vl::random_token().substr(0, 24); }

// Meant for 0 to 59: 5 gives "05" and 42 gives "42".
std::string two_digits(std::int64_t n) { return (n < 10 ? "0" : "") + std::to_string(n); }

}  // namespace

// Covers the characters that matter in element text and in quoted attributes. It makes one pass
// over the input, so the ampersands it writes are not escaped again. Other bytes, UTF-8 included,
// are copied unchanged.
std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

SignInPage renderGone(std::string_view message) {
  std::string n = nonce();
  SignInPage page;
  page.status = 410;
  // With default-src 'none' and no script-src, this page can run no script. frame-ancestors and
  // base-uri do not fall back to default-src, so they are set separately.
  page.csp = "default-src 'none'; style-src 'nonce-" + n + "'; frame-ancestors 'none'; base-uri 'none'";
  page.html =
      "<!doctype html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>Ссылка недействительна · Vellomar</title>\n<style nonce=\"" +
      n + "\">" + std::string(kStyle) +
      "</style>\n</head>\n<body>\n<main class=\"card\">\n<h1>Ссылка недействительна</h1>\n<p>" + html_escape(message) +
      "</p>\n</main>\n</body>\n</html>\n";
  return page;
}

SignInPage renderDynamicDone(std::string_view id, std::string_view code, std::int64_t seconds) {
  std::string n = nonce();
  // The values are escaped twice for two contexts: form_escape here keeps them inside their query
  // parameters, and html_escape below makes the whole link fit the href attribute. The browser
  // undoes the second when the script reads the link.
  std::string deep_link = "vellomar://login?id=" + vl::form_escape(id) + "&code=" + vl::form_escape(code);
  SignInPage page;
  page.status = 200;
  // Unlike the other page, this one has an inline script, which the browser runs only with the
  // nonce allowed here.
  page.csp = "default-src 'none'; style-src 'nonce-" + n + "'; script-src 'nonce-" + n +
             "'; frame-ancestors 'none'; base-uri 'none'";
  // seconds appears twice: as data-left for the script, and as text shown before the script runs,
  // where 125 gives "2:05". The script's first tick draws the same value at once, so with 2
  // seconds it shows 0:02, then 0:01, and at the third tick replaces the card, removing the code
  // and the link. Each tick also swaps the address bar's path for a random one without loading
  // anything. The link is read at the start and opened after 180 ms, so that step does not need
  // the card to be still there.
  page.html =
      "<!doctype html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>Вход подтверждён · Vellomar</title>\n<style nonce=\"" +
      n + "\">" + std::string(kStyle) + "</style>\n</head>\n<body>\n<main class=\"card\" id=\"card\" data-left=\"" +
      std::to_string(seconds) +
      "\">\n<div class=\"badge\">● СЕССИЯ ПОДТВЕРЖДЕНА</div>\n<h1>Vellomar</h1>\n"
      "<p>Приложение автоматически принимает вход — вернитесь в окно плеера. Эта страница одноразовая.</p>\n"
      "<div class=\"addr\" id=\"addr\"></div>\n"
      "<a class=\"open\" id=\"open\" href=\"" +
      html_escape(deep_link) +
      "\">Открыть Vellomar</a>\n"
      "<p>Резервный код (действует <span id=\"left\">" +
      std::to_string(seconds / 60) + ":" + two_digits(seconds % 60) + "</span>):</p>\n<div class=\"code\">" +
      html_escape(code) + "</div>\n</main>\n<script nonce=\"" + n + R"(">
(function () {
  var card = document.getElementById("card");
  var left = parseInt(card.getAttribute("data-left"), 10) || 0;
  var timer = document.getElementById("left");
  var addr = document.getElementById("addr");
  var link = document.getElementById("open").href;
  function hex(bytes) {
    var b = new Uint8Array(bytes);
    crypto.getRandomValues(b);
    return Array.prototype.map.call(b, function (x) { return (x < 16 ? "0" : "") + x.toString(16); }).join("");
  }
  var interval = 0;
  function tick() {
    if (left <= 0) {
      clearInterval(interval);
      var h = document.createElement("h1");
      h.textContent = "Время входа истекло";
      var p = document.createElement("p");
      p.textContent = "Одноразовая сессия закрыта (10 минут). Запустите вход заново из приложения.";
      card.replaceChildren(h, p);
      return false;
    }
    var s = left % 60;
    timer.textContent = Math.floor(left / 60) + ":" + (s < 10 ? "0" : "") + s;
    left -= 1;
    var address = "/" + hex(8) + "-" + hex(4) + "/";
    addr.textContent = address;
    try { history.replaceState(null, "", address); } catch (e) {}
    return true;
  }
  if (tick()) interval = setInterval(tick, 1000);
  setTimeout(function () { try { location.href = link; } catch (e) {} }, 180);
})();
</script>
</body>
</html>
)";
  return page;
}

}  // namespace vs
