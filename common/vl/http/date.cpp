/*
 * Turns Unix seconds into HTTP's date text and back, in GMT. Both ways use English name tables of
 * their own, since the C library's names for days and months can follow the locale. Parsing tries
 * the three layouts in turn, then puts whichever matched through one set of checks.
 */
#include "vl/http/date.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace vl::http {

std::string http_date(std::int64_t unix_seconds) {
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t t = std::time_t(unix_seconds);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday], tm.tm_mday, months[tm.tm_mon],
                tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

bool parse_http_date(std::string_view text, std::int64_t& unix_seconds) {
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::string s(text);
  char wday[16] = {}, mon[4] = {}, zone[4] = {};
  int day = 0, year = 0, h = 0, m = 0, sec = 0, used = 0;
  // An attempt counts only if %n shows that the whole text was used, so trailing characters make
  // it fail.
  bool matched = false;
  // IMF-fixdate: Sun, 06 Nov 1994 08:49:37 GMT
  if (std::sscanf(s.c_str(), "%3s, %2d %3s %4d %2d:%2d:%2d %3s%n", wday, &day, mon, &year, &h, &m, &sec, zone, &used) ==
          8 &&
      used == int(s.size()) && s.size() == 29)
    matched = true;
  // RFC 850: Sunday, 06-Nov-94 08:49:37 GMT
  if (!matched &&
      std::sscanf(s.c_str(), "%15[A-Za-z], %2d-%3s-%2d %2d:%2d:%2d %3s%n", wday, &day, mon, &year, &h, &m, &sec, zone,
                  &used) == 8 &&
      used == int(s.size())) {
    // Two digits are split at 70: 94 gives 1994, 69 gives 2069.
    year += year < 70 ? 2000 : 1900;
    matched = true;
  }
  // asctime: Sun Nov  6 08:49:37 1994
  if (!matched &&
      std::sscanf(s.c_str(), "%3s %3s %2d %2d:%2d:%2d %4d%n", wday, mon, &day, &h, &m, &sec, &year, &used) == 7 &&
      used == int(s.size())) {
    // This form carries no zone, so one is filled in for the check below.
    std::strcpy(zone, "GMT");
    matched = true;
  }
  if (!matched || std::string_view(zone) != "GMT") return false;
  int month = -1;
  for (int i = 0; i < 12; ++i)
    if (std::string_view(mon) == months[i]) month = i;
  // Second 60 lets a leap second through; timegm carries it into the next minute.
  if (month < 0 || day < 1 || day > 31 || h > 23 || m > 59 || sec > 60) return false;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month;
  tm.tm_mday = day;
  tm.tm_hour = h;
  tm.tm_min = m;
  tm.tm_sec = sec;
  unix_seconds = ::timegm(&tm);
  return true;
}

}  // namespace vl::http
