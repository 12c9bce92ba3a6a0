#pragma once
// The whole in-memory state of the server and the durable store document.
//
// Lock order: a domain's own lock (sign-in service) before `mu`; never the
// other way. Everything in `store` and the states marked so in their headers
// is read with `mu` held, shared or exclusive, and changed only with `mu`
// held exclusive. The sessions have a lock of their own, taken after `mu`.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/request.h"
#include "store/lock.h"
#include "store/records.h"
#include "store/sessions.h"
#include "vl/file.h"
#include "vl/result.h"

namespace vs {

// Each domain's in-memory state, defined in its own folder; the server holds
// them without knowing what is inside.
struct PasswordState;
struct SigninState;
struct MediaState;
struct ProfileState;
struct SocialState;
struct LibraryState;
struct SharedState;

inline constexpr std::string_view kSaveFailed = "Не удалось сохранить данные";
// The bearer gate's refusal (401).
inline constexpr std::string_view kSignIn = "Войдите в аккаунт";

// What a change touched, for a cheaper save: only these accounts (by name)
// and lists are encoded again, the rest is taken from the last save.
// Accounts added or removed are found without a hint, by their count: a
// change that adds one account and removes another names both. A hint that
// leaves out a changed record would lose that change (test builds check
// every hinted save against a full one), so give none when unsure.
struct Touched {
  std::vector<std::string> users;
  bool shared = false, messages = false, rooms = false, themes = false;
};

// What a domain keeps over the store (an index, encoded parts), brought up to
// date by every commit, rollback and load. Server lock held.
class Kept {
 public:
  virtual ~Kept() = default;
  // After a change of the store; nullptr: anything may have changed.
  virtual void follow(const Store& store, const Touched* touched) = 0;
  // Whether what is kept equals a rebuild from `store` (test builds ask after every change).
  virtual bool current(const Store& store) const = 0;
};

class Server {
 public:
  Server();  // with every domain's state (main/states.cpp)
  ~Server();

  // The server lock: shared by the routes that only read, exclusive for
  // those that change the store.
  ServerMutex mu;
  Store store;
  Sessions sessions;  // by digest of the session token; a lock of their own

  std::string path;         // store.json
  std::string data_dir;     // folder of store.json
  std::string catalog_dir;  // catalogue folder, fixed at load
  // The store was read from store.json; false when there was none and it
  // started empty (a missing file, or one moved aside, names no recording).
  bool from_file = false;

  std::unique_ptr<PasswordState> password;
  std::unique_ptr<SigninState> signin;
  std::unique_ptr<MediaState> media;
  std::unique_ptr<ProfileState> profile;
  std::unique_ptr<SocialState> social;
  std::unique_ptr<LibraryState> library;
  std::unique_ptr<SharedState> shared;
  // What the domains keep over the store, in the order they follow a change.
  std::vector<Kept*> kept;

  // The account of a name, or nullptr. Lock held (shared will do).
  Account* account(const std::string& name);

  // Bearer gate: the session and account of an Authorization value ("Bearer "
  // and the token, or the bare token). nullptr when there is no live session
  // or its account is gone; an expired session is left for its sweep. Lock held
  // (shared will do).
  Account* signed_in(std::string_view authorization, std::string* session_digest = nullptr);
  // Whether an Authorization value names a live session, with the sessions'
  // own lock alone: a request without one is refused without `mu`.
  bool session_live(std::string_view authorization) const;

  using Touched = vs::Touched;

  // Writes the store durably: a temporary file (0600), flushed, swapped with
  // store.json (or renamed over it), and the folder flushed; the replaced
  // file stays as store.json.spare, the next save's temporary file. Lock
  // held, and no commit under way (at start and in tests).
  vl::Result<void> save();

  // Called with `lock` (holding `mu`) after every change of `store`; gives
  // true once a save holding the change is on disk. Changes that arrive while
  // a save is being written share the next one, and `lock` is released while
  // the changed records are encoded (readers keep reading meanwhile) and while
  // the file is written, so other requests never wait for the disk (they may
  // see the change before it is durable). On a failed save the store goes
  // back to the last good save (or the start), every change that save held or
  // that came after it is answered 500 "Не удалось сохранить данные", and it
  // gives false; the caller then writes nothing more. `lock` is held again on
  // return and records looked up before may be gone: find them anew. Change
  // sessions only after it gave true.
  bool commit(Response& res, const Touched& touched, std::unique_lock<ServerMutex>& lock);
  // The same when anything may have changed (a rename): everything is encoded again.
  bool commit(Response& res, std::unique_lock<ServerMutex>& lock);
  // The same, giving with `lock` let go, for a caller that needs nothing the
  // lock guards afterwards: a change that waits for another's save is then
  // told it is saved without taking the lock exclusive again.
  bool commit_released(Response& res, const Touched& touched, std::unique_lock<ServerMutex>& lock);

 private:
  friend vl::Result<std::unique_ptr<Server>> load(const std::string& path);

 public:
  using Fragment = std::shared_ptr<const std::string>;
  // The store as last saved (or loaded), encoded piece by piece.
  struct Fragments {
    Fragment shared, messages, rooms, themes;
    std::map<std::string, Fragment> users;  // each with its key: "name":{...}
    bool users_null = false;
  };

 private:
  // What a save changes in `saved_`: swapping it in leaves the replaced
  // pieces in its place, so swapping again undoes it.
  struct Change {
    bool whole = false;  // `all` replaces everything
    Fragments all;
    Fragment shared, messages, rooms, themes;             // null: unchanged
    std::vector<std::pair<std::string, Fragment>> users;  // null: no such account
  };

  Fragments saved_;  // while a save is written: what it writes
  Change retired_;   // what the last save replaced: the next save frees it without the lock

  // Shared saves. At most one writer at a time (`writing_`); it writes
  // without `mu`, holding `disk_` (lock order: `mu` before `disk_`).
  std::mutex disk_;                                            // the writes of store.json
  std::vector<std::string_view> write_views_;                  // the pieces of a write, in order (`disk_`)
  vl::Closer closer_;                                          // closes the files saves replaced
  std::condition_variable_any settled_;                        // with `mu`: a save finished
  std::mutex settle_mu_;                                       // taken after `mu`
  std::condition_variable settle_cv_;                          // with `settle_mu_`: a save finished
  std::uint64_t settles_ = 0;                                  // saves finished; written under `mu` and `settle_mu_`
  std::uint64_t changed_ = 0;                                  // changes committed so far
  std::uint64_t durable_ = 0;                                  // changes known to be on disk
  std::vector<std::pair<std::uint64_t, std::uint64_t>> lost_;  // changes undone, as ranges
  Touched unsaved_;                                            // what the changes not yet written touched
  bool unsaved_all_ = false;                                   // one of them may have changed anything
  bool unsaved_accounts_ = false;                              // one of them added or removed an account, maybe unnamed
  std::size_t accounts_seen_ = 0;                              // accounts at the last commit
  bool writing_ = false;                                       // a save is under way
  bool save_each_ = false;  // VELLOMAR_SAVE_EACH=1: one save per change, under the lock

  void encode_pieces(const Touched* touched, Fragments& next) const;
  // The pieces the unsaved changes replaced; `walk`: compare every account too.
  Change encode_change(const Touched* touched, bool walk) const;
  void swap_in(Change& change);
  std::size_t accounts() const;
  vl::Result<void> write_file(const Fragments& pieces);  // `disk_` held
  bool commit_any(Response& res, const Touched* touched, std::unique_lock<ServerMutex>& lock, bool release);
  // Brings what the domains keep over `store` up to date with the change
  // being committed; nullptr: anything may have changed.
  void follow(const Touched* touched);
  bool lost(std::uint64_t change) const;
  void roll_back();
};

// Makes the server state from store.json at `path`: a missing file is an empty
// store; a file that cannot be read or parsed is an error.
vl::Result<std::unique_ptr<Server>> load(const std::string& path);

}  // namespace vs
