// Module preparation over a resource table: the data resource is completed in place, its
// other bytes and the other resources stay as they were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/prepare_module.h"
#include "platform/resources.h"
#include "synth/patch.h"
#include "synth/patch_text.h"
#include "synth/prepare.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Assemble(const std::string& text) {
  Bytes bytes;
  std::string error;
  EXPECT_TRUE(AssemblePatch(text, "test", bytes, error)) << error;
  return bytes;
}

struct Fixture {
  // Two 1-unit Patches (512 samples, 1024 bytes): a tone and a noise burst.
  Bytes tone = Assemble("length 1\nsine frequency=440 amplitude=20000\nend\n");
  Bytes noise = Assemble("length 1\nnoise amplitude=20000\nend\n");
  PatchRef refs[3] = {{tone.data(), static_cast<uint32_t>(tone.size())},
                      {noise.data(), static_cast<uint32_t>(noise.size())},
                      {noise.data(), static_cast<uint32_t>(noise.size())}};
  const uint32_t offsets[4] = {101, 1500, 2601, 0};  // an odd offset; the areas do not touch
  PatchTable table{offsets, refs};
  Bytes module = Bytes(4000);
  Bytes text = {'h', 'i'};
  ResourceEntry entries[2] = {{7, RESOURCE_TYPE_STRING, text.data(), 2},
                              {158, RESOURCE_TYPE_RCDATA, module.data(), 4000}};
  ResourceModule resources{entries, 2};

  Fixture() {
    for (size_t i = 0; i < module.size(); ++i) module[i] = static_cast<uint8_t>(i * 7 + 3);
    for (uint32_t k = 0; k < 3; ++k)
      for (uint32_t i = 0; i < 1024; ++i) module[offsets[k] + i] = 0;
  }
  bool InArea(size_t i) const {
    for (uint32_t k = 0; k < 3; ++k)
      if (i >= offsets[k] && i < offsets[k] + 1024) return true;
    return false;
  }
};

TEST(PrepareModuleResource, CompletesTheResourceInPlaceLikeTheTableRender) {
  Fixture f;
  Bytes expected = f.module;
  SeedNoise(1);
  RenderPatchTable(expected.data(), static_cast<uint32_t>(expected.size()), f.table);
  const Bytes before = f.module;

  SeedNoise(1);
  EXPECT_EQ(PrepareModuleResource(&f.resources, 158, f.table), PREPARE_OK);
  EXPECT_EQ(f.module, expected);
  for (size_t i = 0; i < f.module.size(); ++i)
    if (!f.InArea(i)) {
      ASSERT_EQ(f.module[i], before[i]) << i;
    }
  // Each area got data, and the two entries of the noisy Patch got different noise.
  for (uint32_t k = 0; k < 3; ++k) {
    size_t nonzero = 0;
    for (uint32_t i = 0; i < 1024; ++i) nonzero += f.module[f.offsets[k] + i] != 0;
    EXPECT_GT(nonzero, 512u) << k;
  }
  EXPECT_NE(Bytes(f.module.begin() + 1500, f.module.begin() + 2524),
            Bytes(f.module.begin() + 2601, f.module.begin() + 3625));
  EXPECT_EQ(f.text, (Bytes{'h', 'i'}));
}

TEST(PrepareModuleResource, MissingResourceIsReportedAndChangesNothing) {
  Fixture f;
  const Bytes before = f.module;
  EXPECT_EQ(PrepareModuleResource(&f.resources, 159, f.table), PREPARE_NO_MODULE);
  EXPECT_EQ(PrepareModuleResource(nullptr, 158, f.table), PREPARE_NO_MODULE);
  EXPECT_EQ(f.module, before);
}

}  // namespace
