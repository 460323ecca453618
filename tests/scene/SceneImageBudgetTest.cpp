// The pixel memory a scene file's images may take: every image's size is
// read from its headers before any is decoded, a load past the budget fails
// whole, and an image entry named by several bitmaps is decoded once.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/ArchiveEntry.h"
#include "core/Iterator.h"
#include "scene/Mesh.h"
#include "scene/MeshFrame.h"
#include "scene/SceneGraphImp.h"
#include "scene/Texture.h"
#include "scene/TextureFragment.h"
#include "tests/scene/BigImageScene.h"
#include "tests/scene/SceneFileSupport.h"
#include "tests/support/HeapPeak.h"

using namespace MRV2;
using namespace MRV2Test;

namespace {

// The pixel bytes of a bitmap, row by row without padding.
std::string PixelBytes(Bitmap* bitmap) {
  std::string out;
  if (bitmap->Lock(nullptr, BitmapLock::kRead) != 0) return out;
  const unsigned char* pixels = bitmap->GetPixels();
  const size_t row = static_cast<size_t>(bitmap->GetBitmapWidth()) * ((bitmap->GetBitsPerPixel() + 7) / 8);
  for (int y = 0; pixels && y < bitmap->GetBitmapHeight(); ++y)
    out.append(reinterpret_cast<const char*>(pixels) + static_cast<ptrdiff_t>(y) * bitmap->GetPitch(), row);
  bitmap->Unlock(nullptr);
  return out;
}

// The bitmaps of the loaded scene's mesh "wall", in texture frame order.
std::vector<Bitmap*> WallBitmaps(SceneGraph* scene) {
  std::vector<Bitmap*> out;
  auto* mesh = KindCastAs<Mesh>(scene->FindByName(Kind::Mesh, "wall"));
  if (!mesh) return out;
  for (Element* frame : FramesOf(mesh))
    for (Element* segment : SegmentsOf(frame))
      for (Element* layer : LayersOf(KindCastAs<FaceSegment>(segment)))
        if (Texture* texture = KindCastAs<TextureFragment>(layer)->GetTexture())
          for (Element* bitmap : FramesOf(texture)) out.push_back(KindCastAs<Bitmap>(bitmap));
  return out;
}

}  // namespace

TEST(SceneImageBudget, ImagesPastTheLoadBudgetFailTheLoadBeforeAnyIsDecoded) {
  SceneCore core;
  fs::path folder = NewFolder("image-budget");
  struct Case {
    const char* what;
    int bitmaps;
    int width, height;
    int result;
  } cases[] = {
      {"three bitmaps naming one 256 x 256 image", 3, 256, 256, 0},
      // The largest ordinary images load whole within the load's memory.
      {"eight bitmaps naming one 4096 x 4096 image", 8, 4096, 4096, 0},
      {"ten bitmaps naming one 6400 x 6400 image", 10, 6400, 6400, 1},
      {"one 16384 x 16383 image", 1, 16384, 16383, 1},
  };
  for (const Case& c : cases) {
    const fs::path file = folder / "scene.mrv";
    WriteSharedImageScene(core.get(), file, c.bitmaps, BlackPng(c.width, c.height));
    auto scene = Make<SceneGraph>(core.get());
    auto* imp = static_cast<SceneGraphImp*>(scene.get());
    scene->SetFileName(file.c_str());
    int result = -1;
    const int64_t peak = PeakHeapGrowth([&] { result = scene->Load(); });
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(imp->LoadOverLimit(), c.result != 0) << c.what;
    if (c.result != 0) {
      // Nothing was decoded, and nothing of the scene is left.
      EXPECT_LT(peak, int64_t{32} << 20) << c.what;
      EXPECT_EQ(scene->GetSceneRoot(), nullptr) << c.what;
      EXPECT_EQ(scene->FindByName(Kind::Mesh, "wall"), nullptr) << c.what;
      continue;
    }
    // The entry is decoded once: the heap holds the bitmaps' pixels and at
    // most one decode's worth besides.
    const int64_t pixels = int64_t{c.width} * c.height * 3;
    EXPECT_LT(peak, (c.bitmaps + 1) * pixels + (int64_t{8} << 20)) << c.what;
    std::vector<Bitmap*> bitmaps = WallBitmaps(scene.get());
    ASSERT_EQ(bitmaps.size(), static_cast<size_t>(c.bitmaps)) << c.what;
    for (Bitmap* bitmap : bitmaps) {
      EXPECT_EQ(bitmap->GetBitmapWidth(), c.width) << c.what;
      EXPECT_EQ(bitmap->GetBitmapHeight(), c.height) << c.what;
      EXPECT_EQ(bitmap->GetBitmapIOStatus(), BitmapIOStatus::kDone) << c.what;
      EXPECT_EQ(PixelBytes(bitmap), PixelBytes(bitmaps.front())) << c.what;
    }
    scene->CleanUp();
  }
}

// A lower budget counts every bitmap naming an entry.
TEST(SceneImageBudget, EachBitmapNamingAnEntryIsCharged) {
  SceneCore core;
  fs::path folder = NewFolder("image-budget-each");
  const fs::path file = folder / "scene.mrv";
  WriteSharedImageScene(core.get(), file, 4, BlackPng(64, 64));
  const int64_t one = 64 * 64 * 3;
  for (const auto& [limit, result] : {std::pair<int64_t, int>{4 * one, 0}, {4 * one - 1, 1}}) {
    auto scene = Make<SceneGraph>(core.get());
    static_cast<SceneGraphImp*>(scene.get())->SetLoadImageLimit(limit);
    scene->SetFileName(file.c_str());
    EXPECT_EQ(scene->Load(), result) << limit;
    EXPECT_EQ(WallBitmaps(scene.get()).size(), result == 0 ? 4u : 0u) << limit;
    scene->CleanUp();
  }
}

// The bytes a scene record and each image entry may unpack to: an entry
// past the load's limit is refused before it is unpacked; a record is
// unpacked only as far as it is read, and what was not read must still
// unpack whole. Each case with its heap's peak growth under the load.
TEST(SceneEntryLimit, EntriesPastTheLimitAreBeyondTheLoadAndRecordsUnpackAsRead) {
  SceneCore core;
  fs::path folder = NewFolder("entry-limit");
  const int64_t limit = int64_t{1} << 20;
  const fs::path file = folder / "scene.mrv";
  // A scene saved as it is, its record then copied with a wrong checksum.
  const fs::path good = folder / "good.mrv";
  WriteSharedImageScene(core.get(), good, 1, BlackPng(16, 16));
  struct Case {
    const char* what;
    std::function<void()> write;
    int result;
    bool beyond;
    int64_t peakBound;
  } cases[] = {
      {"a record of 2 MB of zeros",
       [&] { WriteArchive(core.get(), file, {{"scene.M3D", std::string(size_t{2} << 20, '\0')}}); }, 1, true,
       int64_t{256} << 10},
      {"a record of 900 KB of zeros",
       [&] { WriteArchive(core.get(), file, {{"scene.M3D", std::string(size_t{900} << 10, '\0')}}); }, 1, false,
       int64_t{256} << 10},
      {"an image entry of 2 MB",
       [&] { WriteSharedImageScene(core.get(), file, 1, BlackPng(16, 16) + std::string(size_t{2} << 20, '\0')); }, 1, true,
       int64_t{1} << 20},
      {"a well-formed scene", [&] { fs::copy_file(good, file, fs::copy_options::overwrite_existing); }, 0, false,
       int64_t{8} << 20},
      {"a record whose packed data ends in a wrong checksum",
       [&] {
         fs::copy_file(good, file, fs::copy_options::overwrite_existing);
         auto archive = Make<Archive>(core.get());
         archive->SetMode(Archive::Read);
         ASSERT_EQ(archive->Open(file.c_str()), 0);
         Iterator* it = archive->GetEntries(IteratorType::Read);
         ASSERT_NE(it, nullptr);
         it->First();
         auto* entry = KindCastAs<ArchiveEntry>(static_cast<Element*>(it->GetCurrent()));
         const int64_t last = entry ? int64_t{entry->GetOffset()} + entry->GetSize() - 1 : -1;
         archive->ReleaseEntries(&it);
         archive->Close();
         ASSERT_GT(last, 0);
         std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
         bytes.seekg(last);
         const char old = static_cast<char>(bytes.get());
         bytes.seekp(last);
         bytes.put(static_cast<char>(old ^ 0x55));
       },
       1, false, int64_t{8} << 20},
  };
  for (const Case& c : cases) {
    c.write();
    auto scene = Make<SceneGraph>(core.get());
    auto* imp = static_cast<SceneGraphImp*>(scene.get());
    imp->SetLoadEntryLimit(limit);
    scene->SetFileName(file.c_str());
    int result = -1;
    const int64_t peak = PeakHeapGrowth([&] { result = scene->Load(); });
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(imp->LoadOverLimit(), c.beyond) << c.what;
    EXPECT_LT(peak, c.peakBound) << c.what;
    scene->CleanUp();
  }
}

namespace {

// The content of a scene file's entry, as the archive unpacks it.
std::string EntryContent(Core* core, const fs::path& file, const char* name) {
  auto archive = Make<Archive>(core);
  archive->SetMode(Archive::Read);
  if (archive->Open(file.c_str()) != 0) return {};
  std::string content;
  if (Stream* stream = archive->OpenEntry(name)) {
    int size = 0;
    stream->GetSize(&size);
    content.resize(static_cast<size_t>(size));
    stream->Read(content.data(), size);
    archive->CloseReadEntry();
  }
  archive->Close();
  return content;
}

// Raises the unpacked size an entry of file states by bytes: the entry then
// unpacks short of it.
void RestateEntry(Core* core, const fs::path& file, const char* name, uint32_t bytes) {
  auto archive = Make<Archive>(core);
  archive->SetMode(Archive::Read);
  ASSERT_EQ(archive->Open(file.c_str()), 0);
  int64_t offset = -1;
  if (Iterator* it = archive->GetEntries(IteratorType::Read)) {
    for (it->First(); !it->IsEnd(); it->Next())
      if (auto* entry = KindCastAs<ArchiveEntry>(static_cast<Element*>(it->GetCurrent()));
          entry && std::string(entry->GetName()) == name)
        offset = entry->GetOffset();
    archive->ReleaseEntries(&it);
  }
  archive->Close();
  ASSERT_GE(offset, 0);
  std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
  unsigned char size[4];
  stream.seekg(offset + 4);
  stream.read(reinterpret_cast<char*>(size), 4);
  uint32_t value = size[0] | size[1] << 8 | size[2] << 16 | static_cast<uint32_t>(size[3]) << 24;
  value += bytes;
  for (int i = 0; i < 4; ++i) size[i] = static_cast<unsigned char>(value >> (8 * i));
  stream.seekp(offset + 4);
  stream.write(reinterpret_cast<const char*>(size), 4);
}

}  // namespace

// One budget for the whole load, charged what its entries unpack: an image
// entry is decoded as it unpacks and nothing past the image is unpacked; a
// section the reader skips is unpacked into scratch and not kept; a record
// or an image entry that unpacks short of the size it states loads (the
// content is what unpacks); bytes the budget cannot cover fail the load as
// beyond its limits. Each case with its heap's peak growth under the load.
TEST(SceneLoadBudget, EntriesAreChargedWhatTheyUnpackAndKeepNoMore) {
  SceneCore core;
  fs::path folder = NewFolder("load-budget");
  const fs::path file = folder / "scene.mrv";
  const fs::path good = folder / "good.mrv";
  WriteSharedImageScene(core.get(), good, 1, BlackPng(16, 16));
  const std::string record = EntryContent(core.get(), good, "scene.M3D");
  const std::string png = EntryContent(core.get(), good, "big.M2D");
  ASSERT_GT(record.size(), 2u);
  constexpr size_t kPadding = size_t{16} << 20;
  // The record with a section no reader knows, of kPadding zeros, before its
  // end tag.
  std::string skipped = record.substr(0, record.size() - 2);
  const uint32_t end = static_cast<uint32_t>(skipped.size() + 6 + kPadding);
  skipped += std::string{'\xE8', '\x03'} + std::string(reinterpret_cast<const char*>(&end), 4) +
             std::string(kPadding, '\0') + record.substr(record.size() - 2);
  struct Case {
    const char* what;
    std::function<void()> write;
    int64_t unpackedCap;
    int result;
    bool beyond;
    int64_t peakBound;
    int64_t mostUnpacked;
  } cases[] = {
      {"an image entry padded after its image",
       [&] { WriteArchive(core.get(), file, {{"scene.M3D", record}, {"big.M2D", png + std::string(kPadding, '\0')}}); },
       LoadLimits::kUnpackedBytes, 0, false, int64_t{2} << 20, int64_t{1} << 20},
      {"a section the reader skips",
       [&] { WriteArchive(core.get(), file, {{"scene.M3D", skipped}, {"big.M2D", png}}); }, LoadLimits::kUnpackedBytes,
       0, false, int64_t{2} << 20, int64_t{17} << 20},
      {"a section skipped past the budget",
       [&] { WriteArchive(core.get(), file, {{"scene.M3D", skipped}, {"big.M2D", png}}); }, int64_t{8} << 20, 1, true,
       int64_t{2} << 20, int64_t{8} << 20},
      {"a record that unpacks short of its size",
       [&] {
         fs::copy_file(good, file, fs::copy_options::overwrite_existing);
         RestateEntry(core.get(), file, "scene.M3D", 1000);
       },
       LoadLimits::kUnpackedBytes, 0, false, int64_t{2} << 20, int64_t{1} << 20},
      {"an image entry that unpacks short of its size",
       [&] {
         fs::copy_file(good, file, fs::copy_options::overwrite_existing);
         RestateEntry(core.get(), file, "big.M2D", 1000);
       },
       LoadLimits::kUnpackedBytes, 0, false, int64_t{2} << 20, int64_t{1} << 20},
  };
  for (const Case& c : cases) {
    c.write();
    auto scene = Make<SceneGraph>(core.get());
    auto* imp = static_cast<SceneGraphImp*>(scene.get());
    imp->GetLoadBudget().SetCap(LoadBudget::kUnpackedBytes, c.unpackedCap);
    scene->SetFileName(file.c_str());
    int result = -1;
    const int64_t peak = PeakHeapGrowth([&] { result = scene->Load(); });
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(imp->LoadOverLimit(), c.beyond) << c.what;
    EXPECT_LT(peak, c.peakBound) << c.what;
    const LoadBudget& budget = imp->GetLoadBudget();
    EXPECT_LE(budget.Cap(LoadBudget::kUnpackedBytes) - budget.Left(LoadBudget::kUnpackedBytes), c.mostUnpacked)
        << c.what;
    if (result == 0) {
      std::vector<Bitmap*> bitmaps = WallBitmaps(scene.get());
      ASSERT_EQ(bitmaps.size(), 1u) << c.what;
      EXPECT_EQ(bitmaps[0]->GetBitmapIOStatus(), BitmapIOStatus::kDone) << c.what;
      EXPECT_EQ(PixelBytes(bitmaps[0]), std::string(16 * 16 * 3, '\0')) << c.what;
    }
    scene->CleanUp();
  }
}

// Pixels count in the load's memory with everything else: images within
// their own cap but past what the load may still take are refused before
// any is decoded.
TEST(SceneLoadBudget, PixelsCountInTheLoadsMemory) {
  SceneCore core;
  fs::path folder = NewFolder("image-budget-memory");
  const fs::path file = folder / "scene.mrv";
  WriteSharedImageScene(core.get(), file, 4, BlackPng(512, 512));
  const int64_t pixels = 4 * 512 * 512 * 3;
  int64_t taken = 0;
  {
    auto scene = Make<SceneGraph>(core.get());
    scene->SetFileName(file.c_str());
    ASSERT_EQ(scene->Load(), 0);
    taken = static_cast<SceneGraphImp*>(scene.get())->GetLoadBudget().Taken(LoadBudget::kLoadBytes);
    EXPECT_GE(taken, pixels);
    scene->CleanUp();
  }
  for (const auto& [limit, result] : {std::pair<int64_t, int>{taken, 0}, {taken - pixels / 2, 1}}) {
    auto scene = Make<SceneGraph>(core.get());
    auto* imp = static_cast<SceneGraphImp*>(scene.get());
    imp->GetLoadBudget().SetCap(LoadBudget::kLoadBytes, limit);
    scene->SetFileName(file.c_str());
    int loaded = -1;
    const int64_t peak = PeakHeapGrowth([&] { loaded = scene->Load(); });
    EXPECT_EQ(loaded, result) << limit;
    EXPECT_EQ(imp->LoadOverLimit(), result != 0) << limit;
    if (result != 0) EXPECT_LT(peak, pixels / 2) << "nothing was decoded";
    scene->CleanUp();
  }
}
