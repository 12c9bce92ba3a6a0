#pragma once
#include <optional>
#include <string>

#include "platform/app_scheme.h"
#include "platform/main_window.h"

namespace vl::shell {

// What the client is built with: identity, the window "main", the page
// policy and the embedded interface.
struct AppContext {
  std::string identifier;
  std::string product;
  std::string version;
  platform::WindowConfig main_window;
  std::string content_security_policy;
};

AppContext build_context();

// A file of the embedded interface by its path ("/index.html").
std::optional<platform::Asset> find_asset(const std::string& path);

}  // namespace vl::shell
