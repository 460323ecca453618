/*
 * Checks how a bitmap behaves on its own: its defaults, pixel buffer, locks, format changes,
 * names, record and resource handling. Tests that make bitmaps first set up a SceneCore, declared
 * ahead of them so that it is destroyed last. Side interfaces are reached through InterfaceOf, and
 * state the Bitmap interface does not show, such as the modification count, through the BitmapImp
 * behind it. Size and format lead to a buffer that GetPixels hands out, and a write lock closed by
 * Unlock counts as a change. Automatic names come from one counter shared by all cores, so no test
 * may count on a particular starting name.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/Crunch.h"
#include "core/IO.h"
#include "core/Name.h"
#include "interfaces/VideoDevice.h"
#include "interfaces/VideoDriver.h"
#include "scene/BitmapCopy.h"
#include "scene/BitmapImp.h"
#include "scene/ResourceIO.h"
#include "scene/SceneGraph.h"
#include "tests/scene/BitmapTestSupport.h"
#include "tests/scene/DeviceFakes.h"

using namespace MRV2;
using namespace MRV2Test;

namespace {

const char* NameOf(Bitmap* bitmap) { return InterfaceOf<Name>(bitmap)->GetName(); }

// Gives null for any other implementation of Bitmap; the callers use the result unchecked, so it
// is meant for bitmaps that come from Make.
BitmapImp* ImpOf(Bitmap* bitmap) { return dynamic_cast<BitmapImp*>(bitmap); }


}  // namespace

TEST(Bitmap, NewBitmapDefaults) {
  SceneCore core;
  // Starts counting once the core is up and is read after the inner scope has released the bitmap,
  // so a difference would point at an element left behind.
  LiveElements live;
  {
    auto bitmap = Make<Bitmap>(core.get());
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->GetKind(), Kind::Bitmap);
    EXPECT_EQ(bitmap->GetPixelFormat(), 6);
    // Three bytes a pixel with red in the lowest one, so the bytes lie in memory as R, G, B.
    EXPECT_EQ(bitmap->GetBitsPerPixel(), 24);
    EXPECT_EQ(bitmap->GetRedMask(), 0xFFu);
    EXPECT_EQ(bitmap->GetGreenMask(), 0xFF00u);
    EXPECT_EQ(bitmap->GetBlueMask(), 0xFF0000u);
    EXPECT_EQ(bitmap->GetAlphaMask(), 0u);
    EXPECT_FLOAT_EQ(bitmap->GetBitmapCompression(), 0.2f);
    EXPECT_EQ(bitmap->GetBitmapIOStatus(), 0);
    EXPECT_EQ(bitmap->GetBitmapWidth(), 0);
    EXPECT_EQ(bitmap->GetBitmapHeight(), 0);
    // No buffer exists while a side is 0.
    EXPECT_EQ(bitmap->GetPixels(), nullptr);
    EXPECT_EQ(bitmap->GetFilePath(), nullptr);
    EXPECT_EQ(bitmap->GetArgument(), 0);
    EXPECT_EQ(bitmap->GetBitmapReserved(), 0);
    // Init's write lock and unlock count as the first change.
    EXPECT_EQ(ImpOf(bitmap.get())->GetModificationCount(), 1);
    // An automatic name does not count as a given one, which is why the first file path may still
    // replace it.
    EXPECT_EQ(ImpOf(bitmap.get())->GetNamed(), 0);
    ASSERT_NE(NameOf(bitmap.get()), nullptr);
    EXPECT_EQ(NameOf(bitmap.get())[0], '_');

    // Interfaces by id; without a video device there is no device bitmap.
    EXPECT_NE(bitmap->GetInterface(InterfaceId::Name), nullptr);
    EXPECT_NE(bitmap->GetInterface(InterfaceId::Crunch), nullptr);
    EXPECT_NE(bitmap->GetInterface(InterfaceId::IO), nullptr);
    EXPECT_NE(bitmap->GetInterface(InterfaceId::BitmapCopy), nullptr);
    EXPECT_NE(bitmap->GetInterface(InterfaceId::ResourceIO), nullptr);
    EXPECT_EQ(bitmap->GetInterface(InterfaceId::BitmapDX7), nullptr);
    EXPECT_EQ(bitmap->GetInterface(InterfaceId::Animatable), nullptr);
    EXPECT_EQ(bitmap->BitmapUpdate(), 1);
    EXPECT_EQ(bitmap->UnloadBitmap(), 1);
    EXPECT_EQ(bitmap->GetDeviceTexture(), nullptr);

    // The argument is kept as a signed 16-bit number: 0x10001 loses its high bit and reads 1, and
    // 0xFFFF reads -1.
    EXPECT_EQ(bitmap->SetArgument(0x10001), 0);
    EXPECT_EQ(bitmap->GetArgument(), 1);
    bitmap->SetArgument(0xFFFF);
    EXPECT_EQ(bitmap->GetArgument(), -1);
  }
  EXPECT_EQ(live.Delta(), 0);
}

TEST(Bitmap, DeviceSideWithADeviceThatMakesNoTextures) {
  SceneCore core;
  Ref<VideoDriver> driver(new FakeDriver(core.get()));
  core->SetInstance(Kind::VideoDriver, driver.get());
  auto bitmap = NewBitmap(core.get(), 4, 4, 6);
  // The result tells whether there is a device to work with, not whether a texture came of it: 0
  // here although the texture stays null, 1 once the driver is gone.
  EXPECT_EQ(bitmap->BitmapUpdate(), 0);
  EXPECT_EQ(bitmap->GetDeviceTexture(), nullptr);
  // A device alone does not bring this interface; the bitmap has no device texture to offer.
  EXPECT_EQ(bitmap->GetInterface(InterfaceId::BitmapDX7), nullptr);
  EXPECT_EQ(bitmap->UnloadBitmap(), 0);
  EXPECT_EQ(ImpOf(bitmap.get())->GetDeviceStamp(), 0);
  core->SetInstance(Kind::VideoDriver, nullptr);
  EXPECT_EQ(bitmap->BitmapUpdate(), 1);
}

// The number is written as four base-26 digits with A as 0, so 26 is 0, 0, 1, 0 and gives "_AABA".
// There are 26^4 = 456,976 names, after which they start again at "_AAAA".
TEST(Bitmap, AutomaticNamesCountInBase26) {
  struct Case {
    uint32_t n;
    const char* name;
  } cases[] = {{0, "_AAAA"}, {1, "_AAAB"}, {25, "_AAAZ"}, {26, "_AABA"}, {26 * 26 * 26 * 26 - 1, "_ZZZZ"},
               {26 * 26 * 26 * 26, "_AAAA"}};
  for (const Case& c : cases) {
    // Room for the underscore, four letters and the closing null.
    char name[6];
    BitmapImp::AutomaticName(c.n, name);
    EXPECT_STREQ(name, c.name) << c.n;
  }
  SceneCore core;
  auto first = Make<Bitmap>(core.get());
  auto second = Make<Bitmap>(core.get());
  std::string a = NameOf(first.get());
  std::string b = NameOf(second.get());
  ASSERT_EQ(a.size(), 5u);
  // Consecutive bitmaps take consecutive names (unless the last letter wraps).
  if (a[4] != 'Z') {
    EXPECT_EQ(b, a.substr(0, 4) + static_cast<char>(a[4] + 1));
  }
}

// Every thread has a core of its own, so the names can differ only if the counter is shared
// between cores and advanced atomically. The 4 x 300 = 1,200 names are far fewer than the 456,976
// available, so wrapping round cannot cause a duplicate.
TEST(Bitmap, AutomaticNamesStayUniqueAcrossThreads) {
  constexpr int kThreads = 4;
  constexpr int kEach = 300;
  // Sized before the threads start: each thread then appends only to its own inner list, and no
  // lock is needed.
  std::vector<std::vector<std::string>> names(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &names] {
      SceneCore core;
      for (int i = 0; i < kEach; ++i) {
        auto bitmap = Make<Bitmap>(core.get());
        names[t].push_back(NameOf(bitmap.get()));
      }
    });
  for (auto& thread : threads) thread.join();
  std::set<std::string> all;
  for (auto& list : names) all.insert(list.begin(), list.end());
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
}

TEST(Bitmap, SizeMipLevelAndPixelBuffer) {
  SceneCore core;
  auto bitmap = Make<Bitmap>(core.get());
  bitmap->SetBitmapWidth(3);
  bitmap->SetBitmapHeight(2);
  unsigned char* pixels = bitmap->GetPixels();
  ASSERT_NE(pixels, nullptr);
  // 3 pixels x 3 bytes with no padding up to a multiple of 4; two such rows make the 18 zero bytes
  // checked next.
  EXPECT_EQ(bitmap->GetPitch(), 9);
  EXPECT_EQ(Bytes(pixels, pixels + 18), Bytes(18, 0));

  // The mip level divides the reported size, not the buffer.
  bitmap->SetBitmapWidth(640);
  bitmap->SetBitmapHeight(480);
  // Level 2 halves each side twice: 640 to 160 and 480 to 120. Lock still measures against the
  // full size, so the 640 x 480 rectangle is accepted at this level.
  EXPECT_EQ(bitmap->SetMipLevel(2), 0);
  EXPECT_EQ(bitmap->GetBitmapWidth(), 160);
  EXPECT_EQ(bitmap->GetBitmapHeight(), 120);
  BitmapRect level0{0, 0, 640, 480};
  EXPECT_EQ(bitmap->Lock(&level0, BitmapLock::kRead), 0);
  bitmap->Unlock(nullptr);
  bitmap->SetMipLevel(0);
  EXPECT_EQ(bitmap->SetMipLevelCount(5), 0);
  EXPECT_EQ(bitmap->GetMipLevelCount(), 5);

  // A new size frees the buffer; the next GetPixels makes a fresh one.
  bitmap->SetBitmapWidth(2);
  bitmap->SetBitmapHeight(2);
  Fill(bitmap.get(), Bytes(12, 7));
  // Setting the width it already has frees the buffer as well, so the sevens are lost and zeros
  // come back.
  bitmap->SetBitmapWidth(2);
  EXPECT_EQ(PixelsOf(bitmap.get()), Bytes(12, 0));
}

// The setters take such sizes without complaint, and the refusal shows only as a null from
// GetPixels, which callers have to check. The 100,000 x 1 case would need just 300,000 bytes, so
// there it is the side that is refused and not the total.
TEST(Bitmap, AbsurdSizesGetNoBuffer) {
  SceneCore core;
  struct Case {
    int width, height, format;
  } cases[] = {
      {100000, 1, 6},  // a side beyond the limit
      {30000, 30000, 2},  // 3.6 GB
      {-1, 4, 6},      // a negative width read as a huge one
      {4, -2, 6},
  };
  for (const Case& c : cases) {
    auto bitmap = NewBitmap(core.get(), c.width, c.height, c.format);
    EXPECT_EQ(bitmap->GetPixels(), nullptr) << c.width << "x" << c.height;
  }
}

// Right and bottom are exclusive, so 4 and 3 are allowed on a 4 x 3 bitmap while 5 or 4 are not.
// Left may equal right, but not pass it.
TEST(Bitmap, LockRectanglesOutsideAreRefused) {
  SceneCore core;
  auto bitmap = NewBitmap(core.get(), 4, 3, 2);
  struct Case {
    BitmapRect rect;
    int result;
  } cases[] = {
      {{0, 0, 4, 3}, 0},   {{1, 1, 3, 2}, 0},   {{4, 3, 4, 3}, 0},  // an empty rectangle at the corner
      {{-1, 0, 2, 2}, 1},  {{0, -1, 2, 2}, 1},  {{0, 0, 5, 3}, 1},  {{0, 0, 4, 4}, 1},
      {{3, 0, 2, 3}, 1},   {{0, 2, 4, 1}, 1},   // inverted
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bitmap->Lock(&c.rect, BitmapLock::kRead), c.result)
        << c.rect.left << "," << c.rect.top << "," << c.rect.right << "," << c.rect.bottom;
    // Unlock follows the refused locks too, and must not disturb the next case.
    bitmap->Unlock(nullptr);
  }
  // GetPixels answers the locked rectangle's top-left pixel.
  unsigned char* base = bitmap->GetPixels();
  BitmapRect inner{1, 2, 3, 3};
  ASSERT_EQ(bitmap->Lock(&inner, BitmapLock::kRead), 0);
  // A row is 4 pixels x 4 bytes = 16 bytes, so row 2, column 1 lies 36 bytes into the buffer.
  EXPECT_EQ(bitmap->GetPixels(), base + 2 * 16 + 1 * 4);
  bitmap->Unlock(nullptr);
  EXPECT_EQ(bitmap->GetPixels(), base);
}

// The modification count is how a change to the pixels or to certain settings can be noticed
// later, so reading must leave it alone.
TEST(Bitmap, OnlyWriteLocksCountAsChanges) {
  SceneCore core;
  auto bitmap = NewBitmap(core.get(), 2, 2, 6);
  BitmapImp* imp = ImpOf(bitmap.get());
  int before = imp->GetModificationCount();
  bitmap->Lock(nullptr, BitmapLock::kRead);
  bitmap->Unlock(nullptr);
  EXPECT_EQ(imp->GetModificationCount(), before);
  bitmap->Lock(nullptr, BitmapLock::kWrite);
  bitmap->Unlock(nullptr);
  EXPECT_EQ(imp->GetModificationCount(), before + 1);
  // The write flag is cleared by the unlock: a second unlock changes nothing.
  bitmap->Unlock(nullptr);
  EXPECT_EQ(imp->GetModificationCount(), before + 1);

  // A setter counts only when the value really changes: the second call with true adds nothing.
  bitmap->SetBitmapExternal(true);
  EXPECT_EQ(imp->GetModificationCount(), before + 2);
  bitmap->SetBitmapExternal(true);
  EXPECT_EQ(imp->GetModificationCount(), before + 2);
  EXPECT_TRUE(bitmap->GetBitmapExternal());
}

TEST(Bitmap, LightmapOffsetChangesRedrawTheDisplayedScene) {
  SceneCore core;
  auto scene = Make<SceneGraph>(core.get());
  // The bitmap has no link to a scene; it finds the one to redraw through the core's instance, so
  // the scene must be registered first.
  core->SetInstance(Kind::SceneGraph, scene.get());
  auto bitmap = Make<Bitmap>(core.get());
  BitmapImp* imp = ImpOf(bitmap.get());
  int before = imp->GetModificationCount();

  // Brings the redraw count to a known 0, so that a later 2 can only come from the bitmap.
  scene->RequestRedraw(0, 1);
  bitmap->SetLightmapOffset(0.5f);  // not a light map: stored only
  EXPECT_FLOAT_EQ(bitmap->GetLightmapOffset(), 0.5f);
  EXPECT_EQ(imp->GetModificationCount(), before);
  EXPECT_EQ(scene->GetRedrawCount(), 0);

  bitmap->SetBitmapLightMap(true);
  bitmap->SetLightmapOffset(0.5f);  // no change
  EXPECT_EQ(scene->GetRedrawCount(), 0);
  // Now both conditions hold, a light map and a different value. The count is one above the start,
  // so turning the light map flag on did not count as a change itself.
  bitmap->SetLightmapOffset(0.25f);
  EXPECT_EQ(imp->GetModificationCount(), before + 1);
  EXPECT_EQ(scene->GetRedrawCount(), 2);

  // Loading a resource asks for a redraw too.
  scene->RequestRedraw(0, 1);
  // The load fails with 1, yet the redraw is requested all the same.
  EXPECT_EQ(InterfaceOf<ResourceIO>(bitmap.get())->LoadResource(), 1);  // no file path
  EXPECT_EQ(scene->GetRedrawCount(), 2);
  // Unregisters the scene before it goes out of scope.
  core->SetInstance(Kind::SceneGraph, nullptr);
}

TEST(Bitmap, StoredValues) {
  SceneCore core;
  auto bitmap = Make<Bitmap>(core.get());
  // Compression is capped at 1 but has no lower bound: 1.7 becomes 1, while -50 is kept as given.
  struct Case {
    float in, stored;
  } compressions[] = {{1.7f, 1.0f}, {1.0f, 1.0f}, {0.29f, 0.29f}, {-1.0f, -1.0f}, {-50.0f, -50.0f}};
  for (const Case& c : compressions) {
    bitmap->SetBitmapCompression(c.in);
    EXPECT_FLOAT_EQ(bitmap->GetBitmapCompression(), c.stored) << c.in;
  }
  bitmap->SetBitmapValue(7);
  bitmap->SetBitmapValue2(-3);
  bitmap->SetBitmapIOStatus(42);
  bitmap->SetBitmapMipMap(true);
  bitmap->SetBitmapReserved(9);
  EXPECT_EQ(bitmap->GetBitmapValue(), 7);
  EXPECT_EQ(bitmap->GetBitmapValue2(), -3);
  EXPECT_EQ(bitmap->GetBitmapIOStatus(), 42);
  EXPECT_TRUE(bitmap->GetBitmapMipMap());
  // The reserved value is accepted and dropped, so the 9 set above reads back as 0.
  EXPECT_EQ(bitmap->GetBitmapReserved(), 0);
}

// With pixels, a format change rewrites them and may fail with -1, leaving format, masks, pitch
// and pixels as they were. Without pixels there is nothing to convert, and even a number outside
// the table is stored with result 0.
TEST(Bitmap, SetPixelFormatConvertsOrKeepsEverything) {
  SceneCore core;
  auto bitmap = BitmapOf(core.get(), 2, 1, 6, {10, 20, 30, 40, 50, 60});
  EXPECT_EQ(bitmap->SetPixelFormat(2), 0);
  EXPECT_EQ(bitmap->GetBitsPerPixel(), 32);
  EXPECT_EQ(bitmap->GetAlphaMask(), 0xFF000000u);
  EXPECT_EQ(ImpOf(bitmap.get())->GetHasAlpha(), 1);
  EXPECT_EQ(bitmap->GetPitch(), 8);
  // Format 2 adds a fourth byte, and pixels that had no alpha become opaque with 255.
  EXPECT_EQ(PixelsOf(bitmap.get()), (Bytes{10, 20, 30, 255, 40, 50, 60, 255}));
  EXPECT_EQ(bitmap->SetPixelFormat(7), 0);
  // Format 7 puts blue first and has no alpha, so 10, 20, 30, 255 turns into 30, 20, 10.
  EXPECT_EQ(PixelsOf(bitmap.get()), (Bytes{30, 20, 10, 60, 50, 40}));
  EXPECT_EQ(ImpOf(bitmap.get())->GetHasAlpha(), 0);

  // With pixels, a number outside the table cannot be converted to: the
  // format and the pixels stay.
  EXPECT_EQ(bitmap->SetPixelFormat(22), -1);
  EXPECT_EQ(bitmap->GetPixelFormat(), 7);
  EXPECT_EQ(bitmap->GetBlueMask(), 0xFFu);
  EXPECT_EQ(PixelsOf(bitmap.get()), (Bytes{30, 20, 10, 60, 50, 40}));

  // A conversion whose buffer would pass the size limit fails the same way
  // (20000 x 20000 one-byte pixels fit; four-byte ones would not).
  auto large = NewBitmap(core.get(), 20000, 20000, 20);
  // This call also creates the buffer of 400,000,000 bytes. Without it there would be no pixels,
  // and the change below would just be stored. At four bytes a pixel the new buffer would take
  // 1,600,000,000.
  ASSERT_NE(large->GetPixels(), nullptr);
  EXPECT_EQ(large->SetPixelFormat(2), -1);
  EXPECT_EQ(large->GetPixelFormat(), 20);
  EXPECT_EQ(large->GetBitsPerPixel(), 8);
  EXPECT_NE(large->GetPixels(), nullptr);
  EXPECT_EQ(large->GetPitch(), 20000);

  // Without pixels it is stored with empty masks; code and bits stay.
  auto empty = Make<Bitmap>(core.get());
  // Format 2 is set first so that the 32 bits seen after storing -1 are clearly left over from it,
  // and not the 24 of a new bitmap.
  EXPECT_EQ(empty->SetPixelFormat(2), 0);
  EXPECT_EQ(empty->SetPixelFormat(-1), 0);
  EXPECT_EQ(empty->GetPixelFormat(), -1);
  EXPECT_EQ(empty->GetBitsPerPixel(), 32);
  EXPECT_EQ(empty->GetRedMask() | empty->GetGreenMask() | empty->GetBlueMask() | empty->GetAlphaMask(), 0u);
}

TEST(Bitmap, NamesFollowTheFirstFileUnlessSetExplicitly) {
  SceneCore core;
  auto bitmap = Make<Bitmap>(core.get());
  EXPECT_EQ(bitmap->SetFilePath("/textures/walls/brick.png"), 0);
  EXPECT_STREQ(bitmap->GetFilePath(), "/textures/walls/brick.png");
  // The name is the file's name without folder and extension. A second path replaces the path but
  // not the name.
  EXPECT_STREQ(NameOf(bitmap.get()), "brick");
  EXPECT_EQ(bitmap->SetFilePath("C:\\other\\stone.jpg"), 0);
  EXPECT_STREQ(NameOf(bitmap.get()), "brick");
  EXPECT_STREQ(InterfaceOf<ResourceIO>(bitmap.get())->GetResourcePath(), "C:\\other\\stone.jpg");
  // A null path returns 1 and still clears the path, unlike SetName below, where null returns 1
  // and keeps the old name.
  EXPECT_EQ(bitmap->SetFilePath(nullptr), 1);
  EXPECT_EQ(bitmap->GetFilePath(), nullptr);

  auto named = Make<Bitmap>(core.get());
  auto* name = InterfaceOf<Name>(named.get());
  EXPECT_EQ(name->SetName("Floor"), 0);
  EXPECT_EQ(name->SetName(nullptr), 1);
  EXPECT_STREQ(name->GetName(), "Floor");
  named->SetFilePath("tiles/marble.png");
  EXPECT_STREQ(name->GetName(), "Floor");
}

// Compare says only equal (0) or not (-1) and gives no order to sort by. Whole names count, so
// "Bricks" does not match "Brick", and null matches nothing.
TEST(Bitmap, CompareMatchesNamesWithoutCase) {
  SceneCore core;
  auto a = Make<Bitmap>(core.get());
  auto b = Make<Bitmap>(core.get());
  InterfaceOf<Name>(a.get())->SetName("Brick");
  InterfaceOf<Name>(b.get())->SetName("bRICK");
  auto* crunch = InterfaceOf<Crunch>(a.get());
  EXPECT_EQ(crunch->Compare(b.get()), 0);
  InterfaceOf<Name>(b.get())->SetName("Bricks");
  EXPECT_EQ(crunch->Compare(b.get()), -1);
  EXPECT_EQ(crunch->Compare(nullptr), -1);
  // -1 stands until an index has been set.
  EXPECT_EQ(crunch->GetSaveIndex(), -1);
  crunch->SetSaveIndex(4);
  EXPECT_EQ(crunch->GetSaveIndex(), 4);
}

TEST(Bitmap, RecordRoundTrip) {
  SceneCore core;
  // All flags clear: the index and three end tags.
  {
    auto bitmap = Make<Bitmap>(core.get());
    MemoryFile file(core.get());
    EXPECT_EQ(InterfaceOf<IO>(bitmap.get())->Write(file.stream, nullptr), 0);
    // The index -1 fills the first four bytes. Each of the three tag lists is empty and consists
    // of its end tag 0x7FFF alone, stored low byte first, which makes 10 bytes.
    EXPECT_EQ(file.Content(), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F}));
    EXPECT_EQ(file.Content().size(), static_cast<size_t>(BitmapImp::kSmallestRecordSize));
  }
  auto bitmap = Make<Bitmap>(core.get(), 1);
  bitmap->SetBitmapExternal(true);
  bitmap->SetBitmapLightMap(true);
  bitmap->SetLightmapOffset(-0.25f);
  bitmap->SetPixelFormat(3);  // has alpha
  MemoryFile file(core.get());
  ASSERT_EQ(InterfaceOf<IO>(bitmap.get())->Write(file.stream, nullptr), 0);
  Bytes record = file.Content();
  // Index 4; four entries of 2-byte tag and 2-byte value for the argument, external, light map and
  // alpha; the end of the first list; the empty second list; the offset as tag and 4-byte float;
  // the last end tag. That is 32 bytes.
  EXPECT_EQ(record.size(), 4u + 4 * 4 + 2 + 2 + 6 + 2);

  auto copy = Make<Bitmap>(core.get());
  // Content has read the stream to its end, so it must be rewound before Read.
  file.stream->Seek(0);
  ASSERT_EQ(InterfaceOf<IO>(copy.get())->Read(file.stream, nullptr), 0);
  EXPECT_EQ(copy->GetArgument(), 1);
  EXPECT_TRUE(copy->GetBitmapExternal());
  EXPECT_TRUE(copy->GetBitmapLightMap());
  EXPECT_FALSE(copy->GetBitmapMipMap());
  EXPECT_FLOAT_EQ(copy->GetLightmapOffset(), -0.25f);
  EXPECT_EQ(ImpOf(copy.get())->GetHasAlpha(), 1);
  EXPECT_EQ(ImpOf(copy.get())->GetEntryNameIndex(), -1);

  // Unknown tags are skipped; a record cut short fails.
  Bytes unknown = Concat({LittleEndian32(7), {9, 0, 1, 0, 3, 0, 1, 0, 0xFF, 0x7F}, {5, 0, 1, 2, 3, 4, 0xFF, 0x7F},
                          {0xFF, 0x7F}});
  MemoryFile withUnknown(core.get(), unknown);
  auto third = Make<Bitmap>(core.get());
  EXPECT_EQ(InterfaceOf<IO>(third.get())->Read(withUnknown.stream, nullptr), 0);
  EXPECT_TRUE(third->GetBitmapMipMap());
  EXPECT_EQ(ImpOf(third.get())->GetEntryNameIndex(), 7);
  // The cuts fall inside the index, after the first entry's tag, and one byte short of the last
  // end tag, so even a record with all its values fails when its end is incomplete.
  for (size_t cut : {size_t{2}, size_t{6}, record.size() - 1}) {
    MemoryFile shortRecord(core.get(), Bytes(record.begin(), record.begin() + cut));
    auto target = Make<Bitmap>(core.get());
    EXPECT_EQ(InterfaceOf<IO>(target.get())->Read(shortRecord.stream, nullptr), 1) << cut;
  }
}

// Unloading drops the pixels with the size, value and status that belong to them. The path and the
// pixel format stay.
TEST(Bitmap, UnloadResourceEmptiesTheBitmap) {
  SceneCore core;
  auto bitmap = BitmapOf(core.get(), 2, 2, 6, Bytes(12, 9));
  bitmap->SetBitmapValue(5);
  bitmap->SetBitmapIOStatus(1);
  auto* resource = InterfaceOf<ResourceIO>(bitmap.get());
  EXPECT_EQ(resource->SetResourcePath("x/y.png"), 0);
  EXPECT_EQ(resource->UnloadResource(), 0);
  EXPECT_EQ(bitmap->GetBitmapWidth(), 0);
  EXPECT_EQ(bitmap->GetBitmapHeight(), 0);
  EXPECT_EQ(bitmap->GetBitmapValue(), 0);
  EXPECT_EQ(bitmap->GetBitmapIOStatus(), 0);
  // The pitch goes to 0 with the size, so no old row length outlives the buffer.
  EXPECT_EQ(bitmap->GetPitch(), 0);
  EXPECT_EQ(bitmap->GetPixels(), nullptr);
  EXPECT_EQ(bitmap->GetPixelFormat(), 6);
  EXPECT_STREQ(resource->GetResourcePath(), "x/y.png");
}

// A tie goes to the smaller power: 3 gives 2, 6 gives 4 and 96 gives 64, while 97 already gives
// 128. Anything below 2, including 1 itself, gives 0, so a caller that needs a usable side has to
// treat 1 separately.
TEST(Bitmap, NearestPowerOfTwo) {
  struct Case {
    int n, result;
  } cases[] = {{-5, 0}, {0, 0},    {1, 0},    {2, 2},     {3, 2},      {4, 4},      {5, 4},
               {6, 4},  {7, 8},    {12, 8},   {640, 512}, {800, 1024}, {600, 512},  {5000, 4096},
               {3, 2},  {96, 64},  {97, 128}, {4096, 4096}};
  for (const Case& c : cases) EXPECT_EQ(NearestPowerOfTwo(c.n), c.result) << c.n;
}
