/*
 * Keeps two names that together select one subfolder of the cache folder, and a sorted list of the
 * regular files in it. Storing either name runs Update, which makes and rereads the folder once
 * both are set. Look-ups by index read that stored list and do not go to the disk. DeleteFile
 * works on the disk only, so the list changes with the next Update.
 */
#include "viewer/FileManagerImp.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/Core.h"
#include "core/FileFunc.h"
#include "core/SafePath.h"
#include "core/String.h"
#include "core/SystemApp.h"

namespace MRV2 {

int FileManagerImp::Destroy() {
  ReleaseAndClear(mCompany);
  ReleaseAndClear(mProject);
  // Cleared only when the slot holds this object, so destroying another instance leaves the
  // registered one in place.
  if (mCore->GetInstance(Kind::FileManager) == this) mCore->SetInstance(Kind::FileManager, nullptr);
  return ElementBase::Destroy();
}

const char* FileManagerImp::GetCompanyName() { return mCompany ? mCompany->GetText() : nullptr; }
const char* FileManagerImp::GetProjectName() { return mProject ? mProject->GetText() : nullptr; }

int FileManagerImp::SetName(String** slot, const char* text) {
  // Checked before the slot is touched, because CachePath joins the name into a path as it stands.
  if (!IsSafeName(text)) return 1;
  if (AssignString(mCore, slot, text) != 0) return 1;
  Update();
  return 0;
}

int FileManagerImp::SetCompanyName(const char* text) { return SetName(&mCompany, text); }
int FileManagerImp::SetProjectName(const char* text) { return SetName(&mProject, text); }

std::string FileManagerImp::CachePath(const char* name) {
  auto* app = KindCastAs<SystemApp>(mCore->GetInstance(Kind::SystemApp));
  const char* cache = app ? app->GetCacheFolder() : nullptr;
  if (!cache || !*cache || !GetCompanyName() || !GetProjectName()) return "";
  std::string path = cache;
  // With cache folder "c", company "A", project "B" and name "x", the result is "c/A/B/x" whether
  // or not "c" ends in a separator.
  if (path.back() != '/' && path.back() != '\\') path += '/';
  path += GetCompanyName();
  path += '/';
  path += GetProjectName();
  path += '/';
  if (name) path += name;
  return path;
}

int FileManagerImp::Update() {
  const std::string folder = CachePath();
  if (folder.empty()) return 0;
  Ref<FileFunc> files(KindCastAs<FileFunc>(AcquireInstance(mCore, Kind::FileFunc, 0)));
  if (files) files->Release();  // Ref took its own
  if (!files || files->MakeFolders(folder.c_str()) != 0) return 1;
  // Cleared only once the folder exists, so a failed Update keeps the previous list.
  mFiles.clear();
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec)) mFiles.push_back(it->path().filename().string());
  }
  // Directory iteration has no fixed order; sorting gives an index the same meaning after each
  // listing of the same files.
  std::sort(mFiles.begin(), mFiles.end());
  return 0;
}

int FileManagerImp::DeleteFile(const char* name) {
  if (!IsSafeName(name)) return 1;
  const std::string path = CachePath(name);
  if (path.empty()) return 1;
  Ref<FileFunc> files(KindCastAs<FileFunc>(AcquireInstance(mCore, Kind::FileFunc, 0)));
  if (files) files->Release();
  return files && files->Delete(path.c_str()) == 0 ? 0 : 1;
}

const char* FileManagerImp::GetFileNameAtIndex(int index) {
  if (index < 0 || index >= GetFileCount()) return nullptr;
  return mFiles[static_cast<size_t>(index)].c_str();
}

}  // namespace MRV2
