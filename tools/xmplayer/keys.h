// The keys xmplayer reads from a terminal in raw mode: single characters and the arrows'
// escape sequences, taken out of the bytes read so far.
#pragma once
#include <string>
#include <vector>

enum Key {
  KEY_PAUSE,
  KEY_PREVIOUS_ORDER,
  KEY_NEXT_ORDER,
  KEY_SEEK_BACK,
  KEY_SEEK_FORWARD,
  KEY_LOUDER,
  KEY_SOFTER,
  KEY_PREVIOUS_FILE,
  KEY_NEXT_FILE,
  KEY_QUIT
};

// Appends the keys in `bytes` to `keys` and removes what it took. An escape sequence cut
// off at the end stays in `bytes` for the next read, unless `complete` says nothing more
// came: then a lone Esc is the Esc key (quit) and a cut-off sequence is dropped. Other keys
// and sequences are ignored.
void TakeKeys(std::string& bytes, bool complete, std::vector<Key>& keys);
