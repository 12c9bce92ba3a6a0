#pragma once
#include <string>

namespace vl::platform {

// Sends an event to the page of a window; the payload is JSON text and
// reaches the page as data, never as script source.
void emit(const std::string& label, const std::string& event, const std::string& payload_json);

}  // namespace vl::platform
