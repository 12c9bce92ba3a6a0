#include "library/library.h"

#include "library/state.h"
#include "library/valid.h"

namespace vs {
namespace {

constexpr std::string_view kInvalid = "Проверьте данные медиатеки";
constexpr std::string_view kStale = "Медиатека изменилась на другом устройстве. Обновите её.";
constexpr std::size_t kReadUnlocked = 16 * 1024;  // body bytes

}  // namespace

// Encoded once per change of the account; readers share it meanwhile.
void library_get(Call& c) {
  auto& kept = c.server.library->answers;
  auto answer = kept.find(c.account);
  if (!answer) {
    answer = std::make_shared<const std::string>(json::write(c.account->Library) + '\n');
    kept.put(c.account, answer);
  }
  ok_encoded(c.res, std::move(answer));
}

void library_put(Call& c) {
  // A large upload is read and checked with the lock let go, so that readers
  // and other writers do not wait for it; the caller is found anew after.
  const bool unlocked = c.req.body.size() > kReadUnlocked;
  if (unlocked) c.lock.unlock();
  Library lib;
  const bool parsed = read(c.req, c.res, lib);
  const bool good = parsed && valid(lib);
  if (unlocked) {
    c.lock.lock();
    if (good && !c.again()) return refuse(c.res, 401, kSignIn);
  }
  if (!parsed) return;
  // An invalid upload is refused as such even when its revision is stale.
  if (!good) return refuse(c.res, 400, kInvalid);
  Library& stored = c.account->Library;
  if (lib.Revision != stored.Revision) return refuse(c.res, 409, kStale);
  lib.Revision = stored.Revision + 1;
  stored = std::move(lib);
  const std::int64_t revision = stored.Revision;
  if (!c.server.commit(c.res, Server::Touched{{c.account->Name}}, c.lock)) return;
  ok(c.res, revision);
}

}  // namespace vs
