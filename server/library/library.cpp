#include "library/library.h"

#include "library/state.h"
#include "library/valid.h"

namespace vs {
namespace {

constexpr std::string_view kInvalid = "Проверьте данные медиатеки";
constexpr std::string_view kStale = "Медиатека изменилась на другом устройстве. Обновите её.";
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
  // The upload is read and checked before the lock is taken, so that readers
  // and other writers do not wait for it.
  Library lib;
  bool good;
  if (!c.read_and_enter(lib, valid, good)) return;
  // An invalid upload is refused as such even when its revision is stale.
  if (!good) return refuse(c.res, 400, kInvalid);
  Library& stored = c.account->Library;
  if (lib.Revision != stored.Revision) return refuse(c.res, 409, kStale);
  lib.Revision = stored.Revision + 1;
  stored = std::move(lib);
  const std::int64_t revision = stored.Revision;
  if (!c.server.commit_released(c.res, Server::Touched{{c.account->Name}}, c.lock)) return;
  ok(c.res, revision);
}

}  // namespace vs
