// libFuzzer: the reader of a results page's initial data never crashes,
// finds the marker exactly when the page holds it, and reads one value
// without looking past its end: what follows it cannot change the result.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "catalog/sources/youtube_initial_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // An odd first byte puts the marker in front, so most inputs reach the
  // value reader.
  std::string page(data[0] & 1 ? vl::catalog::kYouTubeDataMarker : "");
  page.append(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto got = vl::catalog::find_initial_data(page);
  bool marked = page.find(vl::catalog::kYouTubeDataMarker) != std::string::npos;
  if (marked != (got.status != vl::catalog::InitialData::Status::no_marker)) std::abort();
  if (got.status != vl::catalog::InitialData::Status::found) return 0;
  // A control byte ends every JSON token, so the same value must be read.
  auto longer = vl::catalog::find_initial_data(page + "\x01]}\"" + std::string(vl::catalog::kYouTubeDataMarker));
  if (longer.status != vl::catalog::InitialData::Status::found || longer.value != got.value) std::abort();
  return 0;
}
