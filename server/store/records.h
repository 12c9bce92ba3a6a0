/*
 * Plain data with two template hooks: `fields` hands each field with its key to a visitor, and
 * `names` hands a callback the strings that hold account names. A visitor goes deeper by calling
 * `fields` on the nested records it meets, so one call on Store can reach the whole tree. Both
 * hooks pass references, so values can be changed in place. Nothing here locks; Server guards its
 * Store with `mu`.
 */
#pragma once
// The records of the store document, in wire order. A list or map that was
// never filled is nullopt and is written as null.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vs {

using Strings = std::optional<std::vector<std::string>>;

// Every record says which of its fields hold an account's name (`names`), so
// that a name change reaches them all (store/names.h); a record without any
// says so with an empty `names`.
template <class F>
void each_name(Strings& list, F& f) {
  // A list that is nullopt gives no calls and stays nullopt, so it is still written as null after
  // a rename.
  if (list)
    for (auto& name : *list) f(name);
}

struct Track {
  std::string ID, Title, Artist, Album;
  template <class V>
  void fields(V& v) {
    v("ID", ID);
    v("Title", Title);
    v("Artist", Artist);
    v("Album", Album);
  }
  template <class F>
  void names(F&) {}
};

struct Playlist {
  std::string Name;
  Strings IDs;
  template <class V>
  void fields(V& v) {
    v("Name", Name);
    v("IDs", IDs);
  }
  template <class F>
  void names(F&) {}
};

struct Library {
  std::int64_t Revision = 0;
  Strings Artists;
  Strings Likes;
  Strings Albums;
  std::optional<std::vector<Track>> Tracks;
  std::optional<std::vector<Playlist>> Lists;
  // Keyed by strings that the name walk leaves alone: it passes over map keys, and the integer
  // values have no `fields` to enter.
  std::optional<std::map<std::string, std::int64_t>> Privacy;
  template <class V>
  void fields(V& v) {
    v("Revision", Revision);
    v("Artists", Artists);
    v("Likes", Likes);
    v("Albums", Albums);
    v("Tracks", Tracks);
    v("Lists", Lists);
    v("Privacy", Privacy);
  }
  // Empty for this record's own strings; the walk still enters Tracks and Lists through `fields`
  // and asks each item there.
  template <class F>
  void names(F&) {}
};

struct Frame {
  std::string ID;
  double X = 0, Y = 0, Zoom = 0;
  template <class V>
  void fields(V& v) {
    v("ID", ID);
    v("X", X);
    v("Y", Y);
    v("Zoom", Zoom);
  }
  template <class F>
  void names(F&) {}
};

struct Profile {
  std::string Display, Bio, Status, Accent, Background;
  Frame Avatar, Header, Artwork;
  std::int64_t Align = 0, Shape = 0, Size = 0, Shade = 0, Radius = 0;
  bool Visible = false;
  template <class V>
  void fields(V& v) {
    v("Display", Display);
    v("Bio", Bio);
    v("Status", Status);
    v("Accent", Accent);
    v("Background", Background);
    v("Avatar", Avatar);
    v("Header", Header);
    v("Artwork", Artwork);
    v("Align", Align);
    v("Shape", Shape);
    v("Size", Size);
    v("Shade", Shade);
    v("Radius", Radius);
    v("Visible", Visible);
  }
  template <class F>
  void names(F&) {}
};

struct Totals {
  std::int64_t Count = 0, Seconds = 0;
  template <class V>
  void fields(V& v) {
    v("Count", Count);
    v("Seconds", Seconds);
  }
  template <class F>
  void names(F&) {}
};

struct Account {
  std::string Identity, Provider, StorageID, MediaOwner;
  // The type is qualified because the member takes the same name, which would otherwise change
  // what `Profile` means inside this struct.
  vs::Profile Profile;
  Totals Total, Month;
  std::string MonthKey, Name, Mail, Salt, Hash, Recovery;
  vs::Library Library;
  Strings Friends;
  Strings Requests;
  template <class V>
  void fields(V& v) {
    v("Identity", Identity);
    v("Provider", Provider);
    v("StorageID", StorageID);
    v("MediaOwner", MediaOwner);
    v("Profile", Profile);
    v("Total", Total);
    v("Month", Month);
    v("MonthKey", MonthKey);
    v("Name", Name);
    v("Mail", Mail);
    v("Salt", Salt);
    v("Hash", Hash);
    v("Recovery", Recovery);
    v("Library", Library);
    v("Friends", Friends);
    v("Requests", Requests);
  }
  template <class F>
  void names(F& f) {
    // Name repeats the account's key in Store::Users, which this does not reach, so a rename has
    // to move the map entry as well.
    f(Name);
    each_name(Friends, f);
    each_name(Requests, f);
  }
};

struct SharedTrack {
  std::string ID, Title, Artist, Album, Format;
  std::int64_t SampleRate = 0, Bits = 0;
  double duration = 0;
  template <class V>
  void fields(V& v) {
    v("ID", ID);
    v("Title", Title);
    v("Artist", Artist);
    v("Album", Album);
    v("Format", Format);
    v("SampleRate", SampleRate);
    v("Bits", Bits);
    // Lower case, unlike the keys beside it; the string is what goes into the document, so
    // changing its case changes the format.
    v("duration", duration);
  }
  template <class F>
  void names(F&) {}
};

struct Message {
  std::string Name, Text, Room;
  std::int64_t At = 0;
  template <class V>
  void fields(V& v) {
    v("Name", Name);
    v("Text", Text);
    v("Room", Room);
    v("At", At);
  }
  template <class F>
  void names(F& f) {
    // Here Name is an account's name, while in Room and Theme it is the record's own and is left
    // out of `names`.
    f(Name);
  }
};

struct Room {
  std::string Name, Owner;
  Strings Members;
  template <class V>
  void fields(V& v) {
    v("Name", Name);
    v("Owner", Owner);
    v("Members", Members);
  }
  template <class F>
  void names(F& f) {
    f(Owner);
    each_name(Members, f);
  }
};

struct Theme {
  std::string Name, Author, Palette;
  std::int64_t Downloads = 0;
  template <class V>
  void fields(V& v) {
    v("Name", Name);
    v("Author", Author);
    v("Palette", Palette);
    v("Downloads", Downloads);
  }
  template <class F>
  void names(F& f) {
    f(Author);
  }
};

struct Store {
  std::optional<std::vector<SharedTrack>> Shared;
  // The ordering matters: a save steps through this map alongside the last save's pieces and the
  // sorted touched names, and that merge fails without sorted keys.
  std::optional<std::map<std::string, Account>> Users;
  std::optional<std::vector<Message>> Messages;
  std::optional<std::vector<Room>> Rooms;
  std::optional<std::vector<Theme>> Themes;
  template <class V>
  void fields(V& v) {
    // These keys and their order are repeated by hand in server.cpp, where a save joins separately
    // encoded pieces. A list added here also needs a piece there, or saves leave it out, and test
    // builds abort when the bytes differ from a full encoding.
    v("Shared", Shared);
    v("Users", Users);
    v("Messages", Messages);
    v("Rooms", Rooms);
    v("Themes", Themes);
  }
  template <class F>
  void names(F&) {}
};

}  // namespace vs
