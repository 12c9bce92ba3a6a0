/*
 * Takes a call from the page as a name and JSON text and answers it through a callback. The name
 * is looked up in the command table, the text is parsed, and the call then runs at once on the
 * caller's thread or as a task on one of two worker queues, as its table entry says. Arguments are
 * checked on that same thread just before the body, so a body sees only decoded values. Refusals,
 * body errors and caught exceptions all come back as error text.
 */
#include "main/bridge.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "main/commands.h"

namespace vl::shell {
namespace {

constexpr std::size_t kTaskThreads = 4;

// What the reader got, in the words of its errors.
std::string describe(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case nlohmann::json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case nlohmann::json::value_t::string:
      return "string " + v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string invalid_type(const nlohmann::json& v, const char* expected) {
  return "invalid type: " + describe(v) + ", expected " + expected;
}

// 2.0 is parsed as a float, so it fails here even though its value is whole.
bool is_integer(const nlohmann::json& v) { return v.is_number_integer() || v.is_number_unsigned(); }

// The reason a value does not fit the kind; empty when it fits.
std::string check(ArgKind kind, const nlohmann::json& v) {
  switch (kind) {
    case ArgKind::text:
    case ArgKind::optional_text:
      return v.is_string() ? "" : invalid_type(v, "a string");
    case ArgKind::flag:
      return v.is_boolean() ? "" : invalid_type(v, "a boolean");
    case ArgKind::number:
      return v.is_number() ? "" : invalid_type(v, "f64");
    case ArgKind::byte:
      if (!is_integer(v)) return invalid_type(v, "u8");
      // is_number_integer() holds for unsigned values too, so 300 is refused here; one above the
      // signed 64-bit range reads as negative and is refused as well.
      if (v.is_number_integer() && (v.get<std::int64_t>() < 0 || v.get<std::int64_t>() > 255))
        return "invalid value: " + describe(v) + ", expected u8";
      if (v.is_number_unsigned() && v.get<std::uint64_t>() > 255)
        return "invalid value: " + describe(v) + ", expected u8";
      return "";
    case ArgKind::optional_quad: {
      if (!v.is_array()) return invalid_type(v, "an array of length 4");
      if (v.size() != 4) return "invalid length " + std::to_string(v.size()) + ", expected an array of length 4";
      for (const auto& e : v) {
        if (!is_integer(e)) return invalid_type(e, "i32");
        // An unsigned value is compared as unsigned, since 18446744073709551615 read as signed
        // would be -1 and seem to fit.
        bool fits = e.is_number_unsigned()
                        ? e.get<std::uint64_t>() <= 2147483647u
                        : (e.get<std::int64_t>() >= -2147483648LL && e.get<std::int64_t>() <= 2147483647LL);
        if (!fits) return "invalid value: " + describe(e) + ", expected i32";
      }
      return "";
    }
  }
  return "";
}

// Worker threads for the commands that may wait; created on first use and
// never destroyed, since tasks may outlive main's return.
class TaskPool {
 public:
  static TaskPool& pool() {
    static TaskPool* p = new TaskPool(kTaskThreads);
    return *p;
  }
  // One thread makes the queue order the running order: a task starts only after the one before it
  // has returned.
  static TaskPool& serial() {
    static TaskPool* p = new TaskPool(1);
    return *p;
  }
  void post(std::function<void()> f) {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(f));
    cv_.notify_one();
  }

 private:
  explicit TaskPool(std::size_t threads) {
    // The mutex, condition variable and queue are already constructed when this body runs, so the
    // threads may use them at once.
    for (std::size_t i = 0; i < threads; ++i) std::thread([this] { run(); }).detach();
  }
  void run() {
    for (;;) {
      std::function<void()> f;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return !queue_.empty(); });
        f = std::move(queue_.front());
        queue_.pop_front();
      }
      // Runs outside the lock, so other workers can take tasks meanwhile and this one may post
      // more.
      f();
    }
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
};

void run_body(const CommandSpec& cmd, const std::string& label, const nlohmann::json& raw,
              const std::function<void(bool, const std::string&)>& reply) {
  auto args = decode_args(cmd, raw);
  if (!args) return reply(false, args.error().text);
  Result<nlohmann::json> answer = fail("");
  // On a worker, an exception leaving the task would end the process, so a std::exception becomes
  // an error reply.
  try {
    answer = cmd.body(Call{label, std::move(*args)});
  } catch (const std::exception& e) {
    answer = fail(e.what());
  }
  if (!answer) return reply(false, answer.error().text);
  // This dump is outside the try, so invalid UTF-8 in the answer is replaced rather than thrown
  // on.
  reply(true, answer->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace

const char* kind_name(ArgKind kind) {
  switch (kind) {
    case ArgKind::text:
      return "text";
    case ArgKind::flag:
      return "flag";
    case ArgKind::number:
      return "number";
    case ArgKind::byte:
      return "byte";
    case ArgKind::optional_text:
      return "text?";
    case ArgKind::optional_quad:
      return "quad?";
  }
  return "";
}

Result<nlohmann::json> decode_args(const CommandSpec& cmd, const nlohmann::json& args) {
  nlohmann::json out = nlohmann::json::object();
  // Walks the table, not the input: undeclared keys are ignored, and the first bad argument in
  // table order decides the error.
  for (const auto& a : cmd.args) {
    auto frame = [&](const std::string& reason) {
      return fail(std::string("invalid args `") + a.key + "` for command `" + cmd.name + "`: " + reason);
    };
    bool optional = a.kind == ArgKind::optional_text || a.kind == ArgKind::optional_quad;
    const nlohmann::json* v = nullptr;
    if (args.is_object()) {
      auto it = args.find(a.key);
      if (it != args.end()) v = &*it;
    }
    // Null counts as absent only for an optional argument; for a required one it goes on to
    // check() and is refused as a wrong type.
    if (!v || (optional && v->is_null())) {
      if (!optional) return frame(std::string("command ") + cmd.name + " missing required key " + a.key);
      out[a.key] = nullptr;
      continue;
    }
    if (auto reason = check(a.kind, *v); !reason.empty()) return frame(reason);
    // Both bounds are allowed: with 1 to 16384, 1 passes and 0.5 is refused.
    if (a.kind == ArgKind::number && (v->get<double>() < a.min || v->get<double>() > a.max)) {
      char range[64];
      std::snprintf(range, sizeof range, "a number from %g to %g", a.min, a.max);
      return frame("invalid value: " + describe(*v) + ", expected " + range);
    }
    out[a.key] = *v;
  }
  return out;
}

void invoke_handler(const std::string& label, const std::string& name, const std::string& args_json,
                    std::function<void(bool ok, const std::string& json_or_error)> reply) {
  const CommandSpec* cmd = nullptr;
  for (const auto& c : command_table())
    if (name == c.name) cmd = &c;
  if (!cmd) return reply(false, "Command " + name + " not found");
  // Parsing without exceptions gives a discarded value on failure, which is distinct from a valid
  // null.
  auto raw = nlohmann::json::parse(args_json, nullptr, false);
  if (raw.is_discarded()) {
    // Text the reader cannot take (a lone surrogate, say): the first argument is refused.
    if (cmd->args.empty())
      raw = nlohmann::json::object();
    else
      return reply(false, std::string("invalid args `") + cmd->args[0].key + "` for command `" + cmd->name +
                              "`: invalid unicode code point");
  }
  if (cmd->runs == RunOn::loop) return run_body(*cmd, label, raw, reply);
  auto& workers = cmd->runs == RunOn::serial ? TaskPool::serial() : TaskPool::pool();
  // cmd points into the table's static storage and outlives the task; label, raw and reply are
  // copied or moved in because the caller's own may be gone by then.
  workers.post([cmd, label, raw = std::move(raw), reply] { run_body(*cmd, label, raw, reply); });
}

}  // namespace vl::shell
