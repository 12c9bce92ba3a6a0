#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vl::platform {

// A served file; the body is shared with whoever keeps it, never copied.
struct Asset {
  std::shared_ptr<const std::string> body;
  std::string content_type;
};
// Looks up an embedded page by its path ("/index.html"); nothing when the table lacks it.
using AssetSource = std::function<std::optional<Asset>(const std::string& path)>;

// The custom scheme that serves the embedded pages; their origin is
// "vlui://localhost". Call once before the first window.
void set_assets(AssetSource source, std::string content_security_policy);
extern const char* const kAppOrigin;

}  // namespace vl::platform
