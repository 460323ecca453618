/*
 * Checks a material through two views of the same data: its packed-colour getters and setters, and
 * the block of floats that BlockOf reaches. Tests write exact floats into the block and read them
 * back as 8-bit channels, or set packed colours and look at the floats they leave. The later tests
 * carry that difference into cloning, copying, comparing and the saved record. Packed colours,
 * clones and comparisons work on 8-bit steps, while CopyFrom and the record keep whole floats.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/Crunch.h"
#include "scene/DeviceRecords.h"
#include "scene/Material.h"
#include "tests/scene/RecordBytes.h"

using namespace MRV2;
using namespace MRV2Test;

namespace {

// Gives a pointer into the material itself, not a copy, so a write through it shows in the next
// getter call. It holds no reference and is usable only while the material lives.
MaterialDeviceRecord* BlockOf(Material* material) {
  return static_cast<MaterialDeviceRecord*>(material->GetInterface(InterfaceId::MaterialDeviceRecord));
}

}  // namespace

TEST(Material, NewMaterialAndItsInterfaces) {
  SceneCore core;
  // Counting starts ahead of the inner block, and the block closes before Delta is read, so the
  // references held inside it are gone by then and a leaked element would show as a nonzero
  // difference.
  LiveElements live;
  {
    auto material = Make<Material>(core.get());
    ASSERT_TRUE(material);
    EXPECT_EQ(material->GetKind(), Kind::Material);
    EXPECT_EQ(material->GetMaterialDiffuseColor(), 0xFFFFFFFFu);
    EXPECT_EQ(material->GetMaterialAmbientColor(), 0xFF000000u);
    EXPECT_EQ(material->GetMaterialSpecularColor(), 0xFFFFFFFFu);
    EXPECT_EQ(material->GetMaterialEmissiveColor(), 0xFF000000u);
    EXPECT_EQ(material->GetMaterialPower(), 0.0f);
    EXPECT_EQ(material->GetMaterialTransparency(), 1.0f);
    EXPECT_FALSE(material->GetMaterialTwoSided());
    EXPECT_FALSE(material->GetMaterialWireframe());
    EXPECT_FALSE(material->GetSpecularEnabled());
    EXPECT_EQ(material->GetArgument(), 0);
    EXPECT_EQ(material->SetArgument(3), 1);
    EXPECT_NE(InterfaceOf<Crunch>(material.get()), nullptr);
    EXPECT_NE(InterfaceOf<IO>(material.get()), nullptr);
    for (int id : {1, 2, 20, 22}) EXPECT_EQ(material->GetInterface(id), nullptr) << id;
    EXPECT_EQ(InterfaceOf<Crunch>(material.get())->GetSaveIndex(), -1);

    // The block is the device layout: diffuse, ambient, specular, emissive,
    // power.
    MaterialDeviceRecord* block = BlockOf(material.get());
    ASSERT_NE(block, nullptr);
    // Channels pack as alpha, red, green, blue from the top byte down, each multiplied by 255 and
    // truncated: 0.5 gives 127 (0x7F), 0.25 gives 63 (0x3F), 1.0 gives 0xFF and alpha 0.0 gives
    // 0x00.
    block->ambient = {0.5f, 0.25f, 1.0f, 0.0f};
    block->power = 7;
    EXPECT_EQ(material->GetMaterialAmbientColor(), 0x007F3FFFu);
    EXPECT_EQ(material->GetMaterialPower(), 7.0f);
  }
  EXPECT_EQ(live.Delta(), 0);
}

TEST(Material, PackedColoursTruncateAndWrap) {
  SceneCore core;
  auto material = Make<Material>(core.get());
  MaterialDeviceRecord* block = BlockOf(material.get());
  struct {
    float channel;
    uint32_t byte;
  } cases[] = {{1.0f, 255}, {0.999f, 254}, {0.5f, 127}, {1.5f, 0x7E}, {0.0f, 0}, {2.0f, 0xFE}};
  // A channel above 1.0 is not clamped; only the low eight bits of the product are expected in its
  // byte. 1.5 x 255 truncates to 382, or 0x17E, which leaves 0x7E, and 2.0 gives 510, or 0x1FE,
  // which leaves 0xFE. Red of one colour and green of another are checked so that two byte
  // positions are covered.
  for (auto c : cases) {
    block->diffuse.r = c.channel;
    block->specular.g = c.channel;
    EXPECT_EQ((material->GetMaterialDiffuseColor() >> 16) & 0xFF, c.byte) << c.channel;
    EXPECT_EQ((material->GetMaterialSpecularColor() >> 8) & 0xFF, c.byte) << c.channel;
  }

  // The diffuse setter ignores the top byte: the transparency stays, and the
  // getter reports alpha 255 whatever the transparency.
  material->SetMaterialTransparency(0.25f);
  material->SetMaterialDiffuseColor(0x80336699u);
  EXPECT_EQ(material->GetMaterialTransparency(), 0.25f);
  EXPECT_EQ(material->GetMaterialDiffuseColor(), 0xFF336699u);
  EXPECT_FLOAT_EQ(block->diffuse.r, 0x33 / 255.0f);

  // The other colours take alpha from the top byte.
  material->SetMaterialEmissiveColor(0x40102030u);
  EXPECT_EQ(material->GetMaterialEmissiveColor(), 0x40102030u);
  EXPECT_FLOAT_EQ(block->emissive.a, 0x40 / 255.0f);
  material->SetMaterialTransparency(3.0f);
  EXPECT_EQ(material->GetMaterialTransparency(), 3.0f) << "unclamped";
}

TEST(Material, EmissiveIsOnlyEverRaised) {
  SceneCore core;
  auto material = Make<Material>(core.get());
  MaterialDeviceRecord* block = BlockOf(material.get());
  block->emissive = {0.5f, 0.1f, 0.9f, 0.3f};
  // Each colour channel becomes the larger of its present value and the given minimum. Green 0xFF
  // is 1.0 and lifts 0.1, while blue 0x00 cannot lower 0.9.
  material->SetMaterialMinEmissive(0xFF40FF00u);  // red 0x40 is below 0.5: kept
  EXPECT_EQ(block->emissive.r, 0.5f);
  EXPECT_FLOAT_EQ(block->emissive.g, 1.0f);
  EXPECT_EQ(block->emissive.b, 0.9f);
  EXPECT_EQ(block->emissive.a, 0.3f) << "alpha stays";

  block->diffuse = {1.0f, 0.2f, 0.5f, 1.0f};
  block->emissive = {0.1f, 0.1f, 0.5f, 1.0f};
  // The minimum here is the diffuse colour times the factor: red 1.0 x 0.5 lifts 0.1 to 0.5, green
  // 0.2 x 0.5 only equals the 0.1 already there, and blue 0.5 x 0.5 = 0.25 stays below 0.5.
  material->RaiseEmissiveFromDiffuse(0.5f);
  EXPECT_EQ(block->emissive.r, 0.5f);
  EXPECT_EQ(block->emissive.g, 0.1f);
  EXPECT_EQ(block->emissive.b, 0.5f);
}

TEST(Material, CloneQuantisesWhileCopyFromIsExact) {
  SceneCore core;
  LiveElements live;
  {
    auto material = Make<Material>(core.get());
    MaterialDeviceRecord* block = BlockOf(material.get());
    *block = {{0.3f, 0.6f, 0.9f, 0.5f}, {0.1f, 0.2f, 0.3f, 0.4f}, {0.7f, 0.7f, 0.7f, 1.0f},
              {0.05f, 0.0f, 1.0f, 1.0f}, 12.5f};
    material->SetMaterialTwoSided(true);
    material->SetSpecularEnabled(true);

    // The clone's colours have been through the packed form, so its floats are multiples of 1/255
    // and need not equal the source's. Transparency and power skip that step and arrive exact.
    Ref<Material> clone(material->Clone());
    ASSERT_TRUE(clone);
    ASSERT_NE(clone.get(), material.get());
    MaterialDeviceRecord* cloned = BlockOf(clone.get());
    EXPECT_FLOAT_EQ(cloned->diffuse.r, 76 / 255.0f) << "0.3 x 255 = 76.5 truncates to 76";
    EXPECT_EQ(cloned->diffuse.a, 0.5f) << "the transparency is set as a float";
    EXPECT_EQ(cloned->power, 12.5f);
    EXPECT_TRUE(clone->GetMaterialTwoSided());
    EXPECT_FALSE(clone->GetMaterialWireframe());
    EXPECT_TRUE(clone->GetSpecularEnabled());
    // Compare cannot see the rounding: 0.3 in the source and 76/255 in the clone both stand for
    // the byte 76.
    EXPECT_EQ(InterfaceOf<Crunch>(clone.get())->Compare(material.get()), 0) << "equal at 8 bits";

    // CopyFrom moves the floats themselves, so the two blocks must match byte for byte. Use it
    // rather than Clone where the exact values matter.
    auto copy = Make<Material>(core.get());
    copy->CopyFrom(material.get());
    EXPECT_EQ(std::memcmp(BlockOf(copy.get()), block, sizeof(MaterialDeviceRecord)), 0);
    EXPECT_TRUE(copy->GetMaterialTwoSided());
    EXPECT_TRUE(copy->GetSpecularEnabled());
    EXPECT_EQ(copy->CopyFrom(nullptr), 0);
  }
  EXPECT_EQ(live.Delta(), 0);
}

TEST(Material, CompareWorksAtEightBitsPerChannel) {
  SceneCore core;
  auto a = Make<Material>(core.get());
  auto b = Make<Material>(core.get());
  struct Case {
    const char* what;
    std::function<void(Material*, Material*)> change;
    int expected;
  } cases[] = {
      {"identical", [](Material*, Material*) {}, 0},
      {"transparency 0.5 and 0.501", [](Material* x, Material* y) {
         x->SetMaterialTransparency(0.5f);
         // 0.5 x 255 = 127.5 and 0.501 x 255 = 127.755 both truncate to 127, so the two count as
         // equal.
         y->SetMaterialTransparency(0.501f);
       }, 0},
      {"transparency 0.5 and 0.503", [](Material* x, Material* y) {
         x->SetMaterialTransparency(0.5f);
         // 0.503 x 255 = 128.265 truncates to 128, one step above 127, which is enough to differ.
         y->SetMaterialTransparency(0.503f);
       }, -1},
      {"diffuse red 0.5 and 0.501 both pack to 127", [](Material* x, Material* y) {
         BlockOf(x)->diffuse.r = 0.5f;
         BlockOf(y)->diffuse.r = 0.501f;
       }, 0},
      {"diffuse red 0.5 and 0.504", [](Material* x, Material* y) {
         BlockOf(x)->diffuse.r = 0.5f;
         // 0.504 x 255 = 128.52 gives 128 against 127.
         BlockOf(y)->diffuse.r = 0.504f;
       }, -1},
      {"ambient alpha", [](Material*, Material* y) { BlockOf(y)->ambient.a = 0.5f; }, -1},
      {"specular blue", [](Material*, Material* y) { BlockOf(y)->specular.b = 0.5f; }, -1},
      {"emissive green", [](Material*, Material* y) { BlockOf(y)->emissive.g = 0.5f; }, -1},
      {"power within the epsilon", [](Material* x, Material* y) {
         x->SetMaterialPower(1.0f);
         // The sum is the next float above 1.0, so the two powers really do differ in memory and
         // only the tolerance makes them equal.
         y->SetMaterialPower(1.0f + 1e-7f);
       }, 0},
      {"power", [](Material*, Material* y) { y->SetMaterialPower(0.001f); }, -1},
      {"two-sided", [](Material*, Material* y) { y->SetMaterialTwoSided(true); }, -1},
      {"wireframe", [](Material*, Material* y) { y->SetMaterialWireframe(true); }, -1},
      {"specular enabled", [](Material*, Material* y) { y->SetSpecularEnabled(true); }, -1},
  };
  for (const Case& c : cases) {
    auto fresh = Make<Material>(core.get());
    // The same two materials serve all the cases, so both go back to the defaults first; otherwise
    // a change from an earlier case could cause the difference the next one expects.
    a->CopyFrom(fresh.get());
    b->CopyFrom(fresh.get());
    c.change(a.get(), b.get());
    EXPECT_EQ(InterfaceOf<Crunch>(a.get())->Compare(b.get()), c.expected) << c.what;
    // The answer must be the same both ways round: -1 means "different" here and gives no
    // ordering.
    EXPECT_EQ(InterfaceOf<Crunch>(b.get())->Compare(a.get()), c.expected) << c.what << " (reversed)";
  }
  EXPECT_EQ(InterfaceOf<Crunch>(a.get())->Compare(nullptr), -1);
  EXPECT_EQ(InterfaceOf<Crunch>(a.get())->CrunchPass(nullptr, 1), 0);
  EXPECT_EQ(InterfaceOf<Crunch>(a.get())->Decrunch(nullptr, 3), 0);
}

TEST(Material, RecordMatchesItsLayout) {
  SceneCore core;
  auto material = Make<Material>(core.get());
  int result = -1;
  // With each flag off the record holds no pairs, just the 17 block floats and the end marks of
  // three empty groups.
  std::vector<unsigned char> fresh = WrittenRecord(core.get(), material.get(), &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(fresh, RecordBytes()
                       .Floats({1, 1, 1, 1, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 1, 0})
                       .Ends(3)
                       .data);
  // 17 floats of 4 bytes make 68, and three end marks of 2 bytes make 74.
  EXPECT_EQ(fresh.size(), 74u);

  // Some of these channels lie above 1.0 and few are multiples of 1/255, so a record that clamped
  // or packed colours would not match.
  MaterialDeviceRecord* block = BlockOf(material.get());
  *block = {{0.1f, 0.2f, 0.3f, 0.4f}, {0.5f, 0.6f, 0.7f, 0.8f}, {0.9f, 1.0f, 1.1f, 1.2f},
            {1.3f, 1.4f, 1.5f, 1.6f}, 20.0f};
  material->SetMaterialTwoSided(true);
  material->SetMaterialWireframe(true);
  // Only flags that are on get a pair: tag 0 is two-sided and tag 2 is wireframe. Specular is off,
  // so its tag 1 is missing and must read back as off.
  std::vector<unsigned char> changed = RecordBytes()
                                           .Floats({0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 1.1f,
                                                    1.2f, 1.3f, 1.4f, 1.5f, 1.6f, 20.0f})
                                           .Pair16(0, 1)
                                           .Pair16(2, 1)
                                           .Ends(3)
                                           .data;
  EXPECT_EQ(WrittenRecord(core.get(), material.get()), changed);

  auto loaded = Make<Material>(core.get());
  int consumed = 0;
  EXPECT_EQ(ReadRecord(core.get(), loaded.get(), changed, &consumed), 0);
  EXPECT_EQ(consumed, static_cast<int>(changed.size()));
  EXPECT_EQ(std::memcmp(BlockOf(loaded.get()), block, sizeof(MaterialDeviceRecord)), 0);
  EXPECT_TRUE(loaded->GetMaterialTwoSided());
  EXPECT_TRUE(loaded->GetMaterialWireframe());
  EXPECT_FALSE(loaded->GetSpecularEnabled());
  EXPECT_TRUE(EveryPrefixIsRefused(core.get(), Kind::Material, changed));
}

TEST(Material, ReadingKeepsFlagValuesAndSkipsUnknownTags) {
  SceneCore core;
  RecordBytes colours;
  colours.Floats({1, 1, 1, 1, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 1, 0});
  RecordBytes record = colours;
  // The pairs come in three groups, 16-bit, 32-bit and float, each with its own end mark. The
  // reader has to step over unknown pairs by the value size of their group, or it would lose its
  // place in what follows.
  record.Pair16(1, 5)            // specular enabled, stored as 5
      .Pair16(0, 0xFFFF)         // two-sided, stored as -1
      .Pair16(9, 1)              // unknown
      .End()
      .Pair32(3, 0x12345678).End()
      .PairFloat(0, 2.5f).End();
  auto material = Make<Material>(core.get());
  int consumed = 0;
  EXPECT_EQ(ReadRecord(core.get(), material.get(), record.data, &consumed), 0);
  // The whole record must be used up, which shows that the unknown pairs were read past and did
  // not stop the reader early.
  EXPECT_EQ(consumed, static_cast<int>(record.data.size()));
  EXPECT_TRUE(material->GetSpecularEnabled());
  // The getter asks for a value above 0 but the writer asks for a nonzero one, so a flag loaded as
  // -1 reads as off and is still saved as 1.
  EXPECT_FALSE(material->GetMaterialTwoSided()) << "a stored -1 is not above 0";
  EXPECT_FALSE(material->GetMaterialWireframe());
  // Written back, any nonzero flag becomes 1.
  EXPECT_EQ(WrittenRecord(core.get(), material.get()), RecordBytes(colours).Pair16(0, 1).Pair16(1, 1).Ends(3).data);
}
