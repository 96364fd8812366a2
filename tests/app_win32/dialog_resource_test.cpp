// The Windows program's resources, read from execmusic.exe as a data file: the dialog
// IDD_MAIN (103) as an extended dialog template, field by field against the template the
// Linux window is built from, and the module IDR_SONG (158) as the song's packed module.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/dialog_template.h"

namespace {

const std::string program = std::string(BINARY_DIR) + "/app/win32/execmusic.exe";

// Reads a template's fields in order: little-endian words, strings of UTF-16 units.
struct Reader {
  const uint8_t* p;
  const uint8_t* start;
  uint16_t Word() {
    uint16_t v = static_cast<uint16_t>(p[0] | p[1] << 8);
    p += 2;
    return v;
  }
  uint32_t Dword() {
    uint32_t low = Word();
    return low | static_cast<uint32_t>(Word()) << 16;
  }
  int16_t Short() { return static_cast<int16_t>(Word()); }
  uint8_t Byte() { return *p++; }
  std::string Text() {  // the characters of this template are all ASCII
    std::string s;
    for (uint16_t c = Word(); c != 0; c = Word()) s += static_cast<char>(c);
    return s;
  }
  void AlignDword() {
    while ((p - start) % 4 != 0) ++p;
  }
};

class ProgramResources : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryExA(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(nullptr, module_) << "cannot load " << program;
  }
  void TearDown() override {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  std::vector<uint8_t> Resource(LPCSTR type, int id) {
    HRSRC found = FindResourceA(module_, MAKEINTRESOURCEA(id), type);
    if (found == nullptr) return {};
    const uint8_t* data = static_cast<const uint8_t*>(LockResource(LoadResource(module_, found)));
    return std::vector<uint8_t>(data, data + SizeofResource(module_, found));
  }
  HMODULE module_ = nullptr;
};

TEST_F(ProgramResources, DialogIsTheExtendedTemplateOfTheMainWindow) {
  std::vector<uint8_t> bytes = Resource(MAKEINTRESOURCEA(5), IDD_MAIN);  // RT_DIALOG
  ASSERT_FALSE(bytes.empty());
  Reader r{bytes.data(), bytes.data()};
  EXPECT_EQ(1, r.Word());       // version
  EXPECT_EQ(0xFFFF, r.Word());  // extended template
  EXPECT_EQ(0u, r.Dword());     // help id
  EXPECT_EQ(mainDialog.exStyle, r.Dword());
  EXPECT_EQ(mainDialog.style, r.Dword());
  const uint16_t count = r.Word();
  EXPECT_EQ(mainDialog.controlCount, count);
  EXPECT_EQ(mainDialog.x, r.Short());
  EXPECT_EQ(mainDialog.y, r.Short());
  EXPECT_EQ(mainDialog.cx, r.Short());
  EXPECT_EQ(mainDialog.cy, r.Short());
  EXPECT_EQ(0, r.Word());  // no menu
  EXPECT_EQ(0, r.Word());  // the default dialog class
  const std::string caption = r.Text();
  EXPECT_NE(std::string::npos, caption.find(CAPTION_SEPARATOR)) << caption;  // title - composer
  EXPECT_EQ(mainDialog.pointSize, r.Word());
  EXPECT_EQ(0, r.Word());  // weight
  EXPECT_EQ(0, r.Byte());  // not italic
  EXPECT_EQ(0, r.Byte());  // character set
  EXPECT_EQ(mainDialog.fontName, r.Text());

  for (uint16_t i = 0; i < count && i < mainDialog.controlCount; ++i) {
    SCOPED_TRACE("control " + std::to_string(i + 1));
    const DialogControl& e = mainDialog.controls[i];
    r.AlignDword();
    EXPECT_EQ(0u, r.Dword());  // help id
    EXPECT_EQ(e.exStyle, r.Dword());
    EXPECT_EQ(e.style, r.Dword());
    EXPECT_EQ(e.x, r.Short());
    EXPECT_EQ(e.y, r.Short());
    EXPECT_EQ(e.cx, r.Short());
    EXPECT_EQ(e.cy, r.Short());
    EXPECT_EQ(e.id, static_cast<int32_t>(r.Dword()));
    EXPECT_EQ(0xFFFF, r.Word());
    EXPECT_EQ(e.controlClass == CONTROL_BUTTON ? 0x80 : 0x82, r.Word());  // the class atoms
    const std::string text = r.Text();
    if (e.text != nullptr) {
      EXPECT_EQ(e.text, text);
    } else {
      EXPECT_FALSE(text.empty());  // the song's texts
    }
    EXPECT_EQ(0, r.Word());  // no creation data
  }
  EXPECT_LE(static_cast<size_t>(r.p - bytes.data()), bytes.size());
}

TEST_F(ProgramResources, SongIsTheDataResourceHoldingThePackedModule) {
  std::vector<uint8_t> song = Resource(MAKEINTRESOURCEA(10), 158);  // RT_RCDATA
  std::ifstream file(std::string(BINARY_DIR) + "/resources/song_packed.xm", std::ios::binary);
  std::vector<uint8_t> packed((std::istreambuf_iterator<char>(file)),
                              std::istreambuf_iterator<char>());
  ASSERT_FALSE(packed.empty());
  EXPECT_TRUE(song == packed);
}

}  // namespace
