#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "main/services.h"
#include "platform/process.h"
#include "vl/result.h"

namespace vl::shell {

// Checks a VELLOMAR_API value; answers the API base (the value as written
// without its trailing "/") or the refusal text.
Result<std::string> api_from_override(std::string_view value);

// Turns what the server child printed first into the API base.
Result<std::string> api_from_listen_line(const platform::LineRead& read);

// Fixes the API base (starting the local server child where asked), then
// starts the catalogue server.
Result<std::unique_ptr<Services>> resolve_api_base();

}  // namespace vl::shell
