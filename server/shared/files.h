#pragma once
// The audio files of the shared catalogue in the folder "shared": their
// names, and the sweep at start of the files no entry names.
#include <string>
#include <string_view>

#include "store/server.h"

namespace vs {

// The file name of an entry's audio: the ID without "vl:", and ".flac" or ".mp3".
std::string sharedFileName(const SharedTrack& entry);

// Whether an entry of the list has the audio file of this name. Lock held.
bool sharedListsFile(const Store& store, std::string_view name);

// Clears the folder "shared" of what a process killed mid-change left:
// removes import temporaries, and moves audio files (by the names this
// server gives them) that the list read from store.json does not name into
// "unlisted/<day>" there, for an operator to recover; day folders past
// keeping go. An import moves its file in before the list is saved and a
// removal deletes it after, so a kill between leaves one. Without a store
// file no list names anything, and no audio is moved. At start, before the
// server takes requests.
void sweepShared(Server& s);

}  // namespace vs
