/*
 * Sends each lookup's query through the injected fetch and counts running lookups in one lock-free
 * counter.
 */
#include "media/lookups.h"

#include "vl/form.h"

namespace vs::tracks {

vl::Result<std::string> Lookups::get(const std::string& base, const std::map<std::string, std::string>& query,
                                     std::size_t cap) {
  return fetch_(base + "?" + vl::form_encode({query.begin(), query.end()}), cap);
}

bool Gate::take() {
  int n = used_.load();
  while (n < kSlots)
    if (used_.compare_exchange_weak(n, n + 1)) return true;
  return false;
}

void Gate::give() { used_.fetch_sub(1); }

}  // namespace vs::tracks
