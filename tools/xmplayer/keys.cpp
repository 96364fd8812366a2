// The keys of a raw terminal; see keys.h.
#include "tools/xmplayer/keys.h"

void TakeKeys(std::string& bytes, bool complete, std::vector<Key>& keys) {
  size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c != 0x1B) {
      switch (c) {
        case ' ': keys.push_back(KEY_PAUSE); break;
        case '+':
        case '=': keys.push_back(KEY_LOUDER); break;
        case '-':
        case '_': keys.push_back(KEY_SOFTER); break;
        case 'n':
        case 'N': keys.push_back(KEY_NEXT_FILE); break;
        case 'p':
        case 'P': keys.push_back(KEY_PREVIOUS_FILE); break;
        case 'q':
        case 'Q': keys.push_back(KEY_QUIT); break;
        default: break;
      }
      ++i;
      continue;
    }
    // ESC [ params final (CSI) or ESC O final (SS3); the arrows end in A (up), B (down), C (right)
    // and D (left).
    size_t end = i + 1;
    bool whole = false;
    if (end < bytes.size() && bytes[end] == 'O') {
      ++end;
      whole = end < bytes.size();
    } else if (end < bytes.size() && bytes[end] == '[') {
      ++end;
      while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) >= 0x20 &&
             static_cast<unsigned char>(bytes[end]) <= 0x3F)
        ++end;
      whole = end < bytes.size();
    } else if (end < bytes.size() || complete) {
      keys.push_back(KEY_QUIT);  // Esc alone, or Esc before a key that is not a sequence
      i = end;
      continue;
    }
    if (!whole) {
      if (!complete) break;  // the rest of the sequence may still come
      i = bytes.size();
      break;
    }
    // Only the plain arrows: with parameters (Ctrl+arrow and the like) nothing happens.
    if (end == i + 2) {
      if (bytes[end] == 'C') keys.push_back(KEY_NEXT_ORDER);
      if (bytes[end] == 'D') keys.push_back(KEY_PREVIOUS_ORDER);
      if (bytes[end] == 'A') keys.push_back(KEY_SEEK_FORWARD);
      if (bytes[end] == 'B') keys.push_back(KEY_SEEK_BACK);
    }
    i = end + 1;
  }
  bytes.erase(0, i);
}
