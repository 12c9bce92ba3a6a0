#include "library/state.h"

#include <set>

#include "json/json.h"

namespace vs {

void LibraryState::follow(const Store& store, const Touched* touched) {
  const std::size_t accounts = store.Users ? store.Users->size() : 0;
  // Accounts that came or went may be unnamed, and a gone one's address may
  // be taken by a new one: then nothing kept is trusted.
  bool all = !touched || !store.Users || accounts != accounts_;
  accounts_ = accounts;
  if (!all) {
    for (const std::string& name : touched->users) {
      auto it = store.Users->find(name);
      if (it == store.Users->end()) {
        all = true;
        break;
      }
      answers.drop(&it->second);
    }
  }
  if (all) answers.clear();
}

bool LibraryState::current(const Store& store) const {
  std::set<const Account*> live;
  if (store.Users)
    for (const auto& [_, a] : *store.Users) live.insert(&a);
  bool same = true;
  answers.each([&](const Account* a, const std::string& answer) {
    same = same && live.count(a) && answer == json::write(a->Library) + '\n';
  });
  return same;
}

}  // namespace vs
