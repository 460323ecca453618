/*
 * Judges a path before an image is written there and answers with the first refusal met: the name,
 * then the caller's scene, then the content on disk. The PNG check reuses this without a scene and
 * narrows only an allowed answer.
 */
#include "tools/SnapshotTarget.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "core/Archive.h"
#include "scene/ImageFile.h"

namespace MrvTools {

namespace {

/// True when path names an existing regular file whose first bytes are an
/// archive's.
bool IsContentArchive(const std::string& path) {
  std::error_code error;
  // Tested before opening, since opening a pipe to read could block.
  if (!std::filesystem::is_regular_file(path, error)) return false;
  std::ifstream in(path, std::ios::binary);
  char head[sizeof(MRV2::Archive::kMagic)] = {};
  return in.read(head, sizeof(head)) && std::memcmp(head, MRV2::Archive::kMagic, sizeof(head)) == 0;
}

}  // namespace

SnapshotTarget CheckSnapshotTarget(const std::string& file, const std::string& scene) {
  if (!MRV2::IsImageFileName(file.c_str())) return SnapshotTarget::kNotAnImageName;
  std::error_code error;
  // Compares the files themselves, so links match too; a file not yet made gives false.
  if (!scene.empty() && std::filesystem::equivalent(file, scene, error)) return SnapshotTarget::kTheScene;
  if (IsContentArchive(file)) return SnapshotTarget::kASceneFile;
  return SnapshotTarget::kAllowed;
}

SnapshotTarget CheckPngSnapshotTarget(const std::string& file) {
  const SnapshotTarget target = CheckSnapshotTarget(file, "");
  if (target != SnapshotTarget::kAllowed) return target;
  const std::string png = ".png";
  // The size test keeps the iterator from stepping before the name's start; "A.PNG" passes,
  // "a.jpg" does not.
  const bool named = file.size() >= png.size() &&
                     std::equal(png.begin(), png.end(), file.end() - png.size(),
                                [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
  return named ? target : SnapshotTarget::kNotAPngName;
}

}  // namespace MrvTools
