/*
 * Writes the image files of a scene save into work files first and puts them in place in a later
 * step. Add decides whether a path may be written, starts a replacement and queues it in mFiles;
 * Commit then goes through the queue in the order of adding. The decision can need the bitmap
 * names listed by the scene file on disk, which are read at most once and kept in mListed.
 */
#include "scene/BesideFiles.h"

#include <algorithm>
#include <cstring>

#include "core/Core.h"
#include "scene/SceneGraph.h"

namespace MRV2 {

namespace {

constexpr int64_t kCompareChunk = 16 * 1024;

/// True when the open file holds exactly bytes.
bool HoldsBytes(Platform::File& file, const std::string& bytes) {
  const auto size = static_cast<int64_t>(bytes.size());
  if (file.Size() != size || !file.Seek(0)) return false;
  char buffer[kCompareChunk];
  // A 40000-byte file is compared in chunks of 16384, 16384 and 7232 bytes; a short read counts as
  // a difference.
  for (int64_t at = 0; at < size;) {
    const int64_t chunk = std::min(kCompareChunk, size - at);
    if (file.Read(buffer, chunk) != chunk || std::memcmp(buffer, bytes.data() + at, static_cast<size_t>(chunk)) != 0)
      return false;
    at += chunk;
  }
  return true;
}

/// The bitmap request handler of a scene read only for its list of
/// external bitmaps: it notes the file names asked for.
int NoteFileName(intptr_t userData, Element*, const char* fileName) {
  if (fileName) reinterpret_cast<std::vector<std::string>*>(userData)->emplace_back(fileName);
  return 0;
}

std::string LastPart(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

BesideFiles::BesideFiles(Core* core, std::string sceneFile) : mCore(core), mSceneFile(std::move(sceneFile)) {}

BesideFiles::~BesideFiles() = default;

bool BesideFiles::Add(const std::string& path, const std::string& bytes) {
  if (path.empty() || Platform::SameFile(path.c_str(), mSceneFile.c_str())) return false;
  // An earlier pending version goes first, even if the file on disk turns out to match, since
  // Commit would otherwise put the older bytes over it.
  mFiles.erase(std::remove_if(mFiles.begin(), mFiles.end(), [&](const auto& file) { return file.first == path; }),
               mFiles.end());
  {
    Platform::File existing;
    if (existing.OpenRegularNoFollow(path.c_str()) == Platform::File::OpenResult::Ok && HoldsBytes(existing, bytes))
      return true;
  }
  // The check below holds its own share of content and its own copy of name, so it does not depend
  // on the caller's strings after Add returns.
  auto content = std::make_shared<const std::string>(bytes);
  const std::string name = LastPart(path);
  auto replacement = std::make_unique<Platform::FileReplacement>();
  Platform::File work;
  const auto may = [this, content, name](Platform::File& existing) {
    // Comparing bytes first spares loading the old scene when they match.
    return HoldsBytes(existing, *content) || ListedByOldScene(name);
  };
  if (replacement->BeginChecked(path.c_str(), may, &work) != Platform::FileReplacement::Result::Ok) return false;
  const auto size = static_cast<int64_t>(content->size());
  const bool written = work.Write(content->data(), size) == size;
  work.Close();
  if (!written) return false;
  // A scene may name more images than a process may keep open.
  replacement->LetGo();
  mFiles.emplace_back(path, std::move(replacement));
  return true;
}

bool BesideFiles::Commit() {
  for (auto& file : mFiles)
    if (!file.second->Commit()) {
      mFiles.clear();
      return false;
    }
  mFiles.clear();
  return true;
}

bool BesideFiles::ListedByOldScene(const std::string& name) {
  if (!mListRead) {
    // Set before the attempt, so a load that fails is not repeated; the list is then empty and no
    // name matches.
    mListRead = true;
    Ref<SceneGraph> old(KindCastAs<SceneGraph>(mCore->Create(Kind::SceneGraph, 0)));
    if (old && Platform::PathExists(mSceneFile.c_str())) {
      // Reading the scene asks its handler for each external bitmap's file.
      old->SetBitmapRequestHandler(&NoteFileName, reinterpret_cast<intptr_t>(&mListed));
      old->SetFileName(mSceneFile.c_str());
      if (old->Load() != 0) mListed.clear();
      old->CleanUp();
    }
  }
  return std::find(mListed.begin(), mListed.end(), name) != mListed.end();
}

}  // namespace MRV2
