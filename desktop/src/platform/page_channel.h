#pragma once
#include <functional>
#include <string>

namespace vl::platform {

// Sends an event to the page of a window; the payload is JSON text and
// reaches the page as data, never as script source.
void emit(const std::string& label, const std::string& event, const std::string& payload_json);
// The same, then `done` on the loop once the page's listeners have finished
// (the promises they return settled), or after limit_ms, whichever is first;
// at once without such a window. `done` runs once.
void emit_and_wait(const std::string& label, const std::string& event, const std::string& payload_json,
                   unsigned limit_ms, std::function<void()> done);

}  // namespace vl::platform
