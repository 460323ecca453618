// A bitmap's part in saving and loading a scene: sizes brought to powers of
// two, the String naming its archive entry, and what loading restores.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/String.h"
#include "scene/BitmapImp.h"
#include "scene/SceneGraphImp.h"
#include "tests/scene/RecordTestSupport.h"
#include "tests/scene/SceneFileSupport.h"

using namespace MRV2;
using namespace MRV2Test;

namespace {

/// A bitmap of format 3 filled with one colour.
Ref<Bitmap> Uniform(Core* core, const char* name, int width, int height, uint32_t colour) {
  // The format goes in while the bitmap is still 0 x 0, so there are no pixels to convert and it
  // is simply stored.
  auto bitmap = Make<Bitmap>(core);
  bitmap->SetPixelFormat(3);
  bitmap->SetBitmapWidth(width);
  bitmap->SetBitmapHeight(height);
  if (name) InterfaceOf<Name>(bitmap.get())->SetName(name);
  // A bitmap with a zero side has no buffer to write to, which matters for the 0 x 0 case below.
  if (width > 0 && height > 0) {
    bitmap->Lock(nullptr, BitmapLock::kWrite);
    unsigned char* pixels = bitmap->GetPixels();
    for (int y = 0; y < height; ++y) {
      // The pitch counts bytes, so the row is found on the byte pointer before the cast to 32-bit
      // pixels.
      auto* row = reinterpret_cast<uint32_t*>(pixels + static_cast<ptrdiff_t>(y) * bitmap->GetPitch());
      for (int x = 0; x < width; ++x) row[x] = colour;
    }
    bitmap->Unlock(nullptr);
  }
  return bitmap;
}

}  // namespace

// Each side is rounded by itself: 480 is 32 away from 512 but 224 away from 256, so 640 x 480
// turns square. A side of 1 stays 1, although NearestPowerOfTwo gives 0 for it. An argument of 1
// exempts the bitmap, and a size that does not change is not reported.
TEST(BitmapPasses, SizesBecomePowersOfTwoWhenSaved) {
  SceneCore core;
  struct Case {
    const char* name;
    int width, height, argument;
    int wantWidth, wantHeight;
    const char* text;  // reported, or null
  } cases[] = {
      {"tex", 3, 5, 0, 2, 4, "Resizing tex to 2x4 pixels"},
      {"photo", 640, 480, 0, 512, 512, "Resizing photo to 512x512 pixels"},
      {"strip", 5000, 1, 0, 4096, 1, "Resizing strip to 4096x1 pixels"},
      {"square", 4, 4, 0, 4, 4, nullptr},
      {"surface", 3, 5, 1, 3, 5, nullptr},
      {"empty", 0, 0, 0, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    ProgressLog log;
    auto scene = Make<SceneGraph>(core.get());
    log.Attach(scene.get());
    auto bitmap = Uniform(core.get(), c.name, c.width, c.height, 0x80C04020u);
    bitmap->SetArgument(c.argument);
    static_cast<BitmapImp*>(bitmap.get())->ResizeToPowerOfTwo(scene.get());
    const std::string what = c.name;
    EXPECT_EQ(bitmap->GetBitmapWidth(), c.wantWidth) << what;
    EXPECT_EQ(bitmap->GetBitmapHeight(), c.wantHeight) << what;
    if (c.text) {
      EXPECT_EQ(log.texts, std::vector<std::string>({c.text})) << what;
      std::vector<uint32_t> pixels = PixelWordsOf(bitmap.get());
      ASSERT_EQ(pixels.size(), static_cast<size_t>(c.wantWidth) * c.wantHeight) << what;
      // One colour throughout keeps the check independent of how pixels are blended: mixing equal
      // pixels gives the same pixel.
      for (uint32_t pixel : pixels) EXPECT_EQ(pixel, 0x80C04020u) << what;
    } else {
      EXPECT_TRUE(log.texts.empty()) << what;
    }
  }
}

TEST(BitmapPasses, PassOneRegistersTheEntryNameAndLoadingRestoresIt) {
  SceneCore core;
  auto scene = Make<SceneGraph>(core.get());
  auto bitmap = Uniform(core.get(), "wood", 2, 2, 0xFF000000u);
  auto* crunch = InterfaceOf<Crunch>(bitmap.get());
  // Pass 2 runs first, while the list is still empty, so a String added by the wrong pass would
  // show.
  EXPECT_EQ(crunch->CrunchPass(scene.get(), 2), 0);
  EXPECT_TRUE(ListOf(scene.get(), Kind::String).empty()) << "only pass 1 does anything";
  EXPECT_EQ(crunch->CrunchPass(scene.get(), 1), 0);
  std::vector<Element*> strings = ListOf(scene.get(), Kind::String);
  ASSERT_EQ(strings.size(), 1u);
  EXPECT_STREQ(KindCastAs<String>(strings[0])->GetText(), "wood.M2D");
  auto* imp = static_cast<BitmapImp*>(bitmap.get());
  // The first String has position 0; a bitmap that has not been through pass 1 holds -1 here.
  EXPECT_EQ(imp->GetEntryNameIndex(), 0);
  EXPECT_EQ(imp->GetHasAlpha(), 1);

  // A new bitmap read from the record gets its name, path and alpha
  // channel back before any pixels arrive.
  ByteList record = RecordOf(core.get(), bitmap.get());
  auto loaded = Make<Bitmap>(core.get());
  ASSERT_EQ(LoadRecord(core.get(), loaded.get(), record), 0);
  EXPECT_EQ(loaded->GetAlphaMask(), 0u);
  // The record carries the String's index, not its text, so Decrunch needs the scene whose list
  // still holds that String. Index 0 leads to "wood.M2D", which becomes the path and, without its
  // extension, the name.
  EXPECT_EQ(InterfaceOf<Crunch>(loaded.get())->Decrunch(scene.get(), 3), 0);
  EXPECT_STREQ(NameOf(loaded.get()), "wood");
  EXPECT_STREQ(loaded->GetFilePath(), "wood.M2D");
  EXPECT_EQ(loaded->GetAlphaMask(), 0xFF000000u);
  scene->CleanUp();

  // Without alpha the flag stays clear and the mask untouched.
  auto opaque = Make<Bitmap>(core.get());
  opaque->SetPixelFormat(6);
  InterfaceOf<Crunch>(opaque.get())->CrunchPass(scene.get(), 1);
  EXPECT_EQ(static_cast<BitmapImp*>(opaque.get())->GetHasAlpha(), 0);
  scene->CleanUp();
}
