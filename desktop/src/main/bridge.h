#pragma once
#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "vl/result.h"

namespace vl::shell {

// How the bridge reads one argument out of the page's object.
enum class ArgKind { text, flag, number, byte, optional_text, optional_quad };

struct ArgSpec {
  const char* key;
  ArgKind kind;
  // Numbers outside this range are refused like a value of the wrong kind.
  double min = -HUGE_VAL;
  double max = HUGE_VAL;
};

// One call as a body sees it: who called and the decoded arguments (every
// declared key present; an absent optional one is null).
struct Call {
  std::string label;
  nlohmann::json args;
};

using Body = std::function<Result<nlohmann::json>(const Call&)>;

// Where a body runs.
enum class RunOn {
  loop,    // the window event loop, before the dispatcher returns
  pool,    // the task pool; bodies of one command may overlap
  serial,  // one worker thread, one body at a time, off the event loop
};

struct CommandSpec {
  const char* name;
  std::vector<ArgSpec> args;
  RunOn runs;
  Body body;
};

// Checks and converts the arguments by the table; the error text is the
// bridge's refusal frame, naming only the first bad argument.
Result<nlohmann::json> decode_args(const CommandSpec& cmd, const nlohmann::json& args);

// The page's way in: finds the command in the table and answers through
// reply exactly once, on the event loop or from a worker thread.
void invoke_handler(const std::string& label, const std::string& name, const std::string& args_json,
                    std::function<void(bool ok, const std::string& json_or_error)> reply);

// The kind's name as the interface file writes it ("text", "text?", ...).
const char* kind_name(ArgKind kind);

}  // namespace vl::shell
