// The keys taken from the bytes a raw terminal delivers, also when a sequence comes in two
// reads or never ends.
#include "tools/xmplayer/keys.h"

#include <gtest/gtest.h>

namespace {

// One table row: a label printed when the row fails, the bytes as a single read delivers them, and
// the keys TakeKeys must append for them, in order.
struct Case {
  const char* what;
  std::string bytes;
  std::vector<Key> keys;
};

TEST(XmplayerKeys, BytesReadWhole) {
  const Case cases[] = {
      {"space", " ", {KEY_PAUSE}},
      {"volume and files",
       "+=-_nNpPqQ",
       {KEY_LOUDER, KEY_LOUDER, KEY_SOFTER, KEY_SOFTER, KEY_NEXT_FILE, KEY_NEXT_FILE,
        KEY_PREVIOUS_FILE, KEY_PREVIOUS_FILE, KEY_QUIT, KEY_QUIT}},
      {"arrows (CSI)", "\x1b[C\x1b[D", {KEY_NEXT_ORDER, KEY_PREVIOUS_ORDER}},
      {"arrows (SS3, application mode)", "\x1bOC\x1bOD", {KEY_NEXT_ORDER, KEY_PREVIOUS_ORDER}},
      {"up and down seek", "\x1b[A\x1bOB", {KEY_SEEK_FORWARD, KEY_SEEK_BACK}},
      {"Ctrl+right, Ctrl+up, F5 do nothing", "\x1b[1;5C\x1b[1;5A\x1b[15~", {}},
      {"keys around a sequence", "n\x1b[Cq", {KEY_NEXT_FILE, KEY_NEXT_ORDER, KEY_QUIT}},
      {"other characters do nothing", "xv9\t\r", {}},
      {"Esc alone", "\x1b", {KEY_QUIT}},
      {"Esc before a key", "\x1bn", {KEY_QUIT, KEY_NEXT_FILE}},
  };
  for (const Case& c : cases) {
    std::string bytes = c.bytes;
    std::vector<Key> keys;
    // The true flag says no more bytes will follow, so every byte must be used up, a lone Esc
    // included, which the table expects as KEY_QUIT.
    TakeKeys(bytes, true, keys);
    EXPECT_EQ(keys, c.keys) << c.what;
    EXPECT_EQ(bytes, "") << c.what;
  }
}

TEST(XmplayerKeys, SequenceInTwoReads) {
  // Each prefix is cut where a second read could resume it; keys is not cleared between the two
  // calls, so the KEY_PAUSE from the leading space stays in the expected list.
  for (const std::string first : {"\x1b", "\x1b[", "\x1b[1;5"}) {
    std::string bytes = " " + first;
    std::vector<Key> keys;
    TakeKeys(bytes, false, keys);
    EXPECT_EQ(keys, std::vector<Key>{KEY_PAUSE}) << first.size();
    EXPECT_EQ(bytes, first) << "kept for the next read";
    bytes += first == "\x1b" ? "[D" : "D";
    TakeKeys(bytes, false, keys);
    // Esc [ 1 ; 5 D is a modified left arrow, which like Ctrl+right gives no key, so only the
    // pause remains; the other two prefixes complete to Esc [ D, the previous order.
    const std::vector<Key> expected = first == "\x1b[1;5"
                                          ? std::vector<Key>{KEY_PAUSE}
                                          : std::vector<Key>{KEY_PAUSE, KEY_PREVIOUS_ORDER};
    EXPECT_EQ(keys, expected) << first.size();
    EXPECT_EQ(bytes, "");
  }
}

TEST(XmplayerKeys, SequenceThatNeverEnds) {
  // Nothing more came: a cut-off sequence is dropped, not taken for Esc.
  std::string bytes = "\x1b[1;";
  std::vector<Key> keys;
  // With false the unfinished tail may still wait for more bytes, so no key comes yet; the call
  // with true then drops it without a key.
  TakeKeys(bytes, false, keys);
  EXPECT_TRUE(keys.empty());
  TakeKeys(bytes, true, keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_EQ(bytes, "");
}

}  // namespace
