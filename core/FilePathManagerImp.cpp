/*
 * Resolves a path text to a base folder or URL followed by the rest of the text. ResolvePath
 * stores the text in its own FilePath, looks for a known prefix, then for a drive, and last falls
 * back to the default location, so a prefix wins over a drive. The answer lives in mPath when the
 * text is kept and in mResolved when a base was put before it. Init must succeed before
 * ResolvePath, which uses mPath without a test.
 */
#include "core/FilePathManagerImp.h"

#include "core/Core.h"
#include "core/FileManager.h"
#include "core/FilePath.h"
#include "core/Host.h"
#include "core/ModuleContainer.h"
#include "core/SafePath.h"
#include "core/String.h"
#include "core/StringUtil.h"
#include "core/SystemApp.h"

namespace MRV2 {

namespace {

enum Location { CurrentLocation = 0, DesktopLocation = 1, TempLocation = 2, CacheLocation = 3 };

std::string TextOr(const char* text) { return text ? std::string(text) : std::string(); }

}  // namespace

FilePathManagerImp::~FilePathManagerImp() {
  ReleaseAndClear(mPath);
  ReleaseAndClear(mStringUtil);
}

int FilePathManagerImp::Init() {
  mPath = KindCastAs<FilePath>(mCore->Create(Kind::FilePath, 0));
  if (!mPath) return 1;
  mPath->AddRef();
  return 0;
}

std::string FilePathManagerImp::CurrentBase(SystemApp* system) {
  auto* container = KindCastAs<ModuleContainer>(mCore->GetInstance(Kind::ModuleContainer));
  if (Host* host = container ? container->GetHost() : nullptr) {
    Ref<String> base(KindCastAs<String>(mCore->Create(Kind::String, 0)));
    if (base) {
      host->GetStringProperty("baseurl", base.get());
      // GetStringProperty leaves the String alone when the property is missing, so the length test
      // covers both a missing and an empty base URL.
      if (base->GetLength() > 0) return base->GetText();
    }
  }
  return TextOr(system->GetModuleFolder());
}

std::string FilePathManagerImp::UserBase(SystemApp* system) {
  std::string base = TextOr(system->GetCacheFolder());
  if (auto* files = KindCastAs<FileManager>(mCore->GetInstance(Kind::FileManager))) {
    // Each name becomes one folder of its own, or none.
    const char* company = files->GetCompanyName();
    // With the cache folder "/c/" and the names "a" and "b" the base is "/c/a/b/"; if "a" is
    // refused it is "/c/b/".
    if (IsSafeName(company)) base += std::string(company) + "/";
    const char* project = files->GetProjectName();
    if (IsSafeName(project)) base += std::string(project) + "/";
  }
  return base;
}

const char* FilePathManagerImp::ResolvePath(const char* text) {
  mPath->SetPath(text);
  const char* given = mPath->GetPath();
  auto* system = KindCastAs<SystemApp>(mCore->GetInstance(Kind::SystemApp));
  if (!mStringUtil) mStringUtil = AcquireInstanceAs<StringUtil>(mCore);
  if (!system || !mStringUtil || !given) return given;

  const char* rest = given;
  std::string base;
  if (mStringUtil->ConsumePrefix(&rest, "<CURRDIR>") == 0) {
    base = CurrentBase(system);
  } else if (mStringUtil->ConsumePrefix(&rest, "<DESKTOP>") == 0) {
    base = TextOr(system->GetDesktopFolder());
  } else if (mStringUtil->ConsumePrefix(&rest, "<TEMPDIR>") == 0) {
    base = TextOr(system->GetTempFolder());
  } else if (mStringUtil->ConsumePrefix(&rest, "<USERDIR>") == 0) {
    base = UserBase(system);
  } else if (mPath->GetDrive()) {
    return given;  // absolute paths and URLs stay as they are
  } else {
    switch (mDefaultLocation) {
      case CurrentLocation: base = CurrentBase(system); break;
      case TempLocation: base = TextOr(system->GetTempFolder()); break;
      case CacheLocation: base = TextOr(system->GetCacheFolder()); break;
      default: base = TextOr(system->GetDesktopFolder()); break;
    }
  }
  // No separator is added, so a base folder has to end with one: "/tmp/x/" and "a.txt" give
  // "/tmp/x/a.txt".
  mResolved = base + rest;
  // A local folder keeps what is placed in it: ".." or links that lead out
  // of it are refused.
  if (!base.empty() && base[0] == '/' && !IsPathUnder(mResolved.c_str(), base.c_str())) return nullptr;
  return mResolved.c_str();
}

}  // namespace MRV2
