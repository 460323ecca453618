// Scene files whose images take far more memory than the file: a black
// grey PNG packs a 4,096 x 4,096 image into a few kilobytes, and any number
// of bitmaps may name that one image entry, each charged (and holding) its
// pixels when the scene loads.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <vector>

#include "core/Archive.h"
#include "scene/SceneGraph.h"
#include "tests/scene/SceneFileSupport.h"

namespace MRV2Test {

/// An 8-bit grey PNG of width x height black pixels (it decodes to 3 bytes
/// a pixel), made row by row.
inline std::string BlackPng(int width, int height) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t count) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), count);
      },
      nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_GRAY,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  std::vector<png_byte> row(static_cast<size_t>(width), 0);
  for (int y = 0; y < height; ++y) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

/// A scene file whose root "root" holds the mesh "wall", showing count
/// bitmaps all named "big", with png as the one entry "big.M2D".
inline void WriteSharedImageScene(MRV2::Core* core, const fs::path& file, int count, const std::string& png) {
  using namespace MRV2;
  const fs::path saved = file.parent_path() / "saved.mrv";
  {
    auto scene = Make<SceneGraph>(core);
    auto* root = KindCastAs<Node>(scene->CreateElement(Kind::Node, "root"));
    scene->SetSceneRoot(root);
    std::vector<Ref<Bitmap>> bitmaps;
    std::vector<Bitmap*> shown;
    for (int i = 0; i < count; ++i) {
      // Saving keeps one bitmap of a name: each gets its own, all of one
      // length, and the record is then made to name "big" in each.
      bitmaps.push_back(PatternBitmap(core, ("b" + std::to_string(10 + i)).c_str(), 2, 2, 3, static_cast<uint32_t>(i)));
      shown.push_back(bitmaps.back().get());
    }
    AddTexturedMesh(core, scene.get(), "wall", shown);
    scene->SetSaveFileName(saved.c_str());
    ASSERT_EQ(scene->Save(), 0);
  }
  auto archive = Make<Archive>(core);
  archive->SetMode(Archive::Read);
  ASSERT_EQ(archive->Open(saved.c_str()), 0);
  Stream* stream = archive->OpenEntry("saved.M3D");
  ASSERT_NE(stream, nullptr);
  int size = 0;
  stream->GetSize(&size);
  std::string record(static_cast<size_t>(size), '\0');
  stream->Read(record.data(), size);
  archive->CloseReadEntry();
  archive->Close();
  for (int i = 0; i < count; ++i) {
    const size_t at = record.find("b" + std::to_string(10 + i));
    ASSERT_NE(at, std::string::npos);
    record.replace(at, 3, "big");
  }
  WriteArchive(core, file, {{"scene.M3D", record}, {"big.M2D", png}});
}

}  // namespace MRV2Test
