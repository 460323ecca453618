/*
 * Keeps what other code asks about the process and its machine: version numbers, names and folder
 * paths, with the texts in String slots filled through Keep. The constructor takes the command
 * line; Init finds the machine's values and makes a temporary folder for this run. Install folders
 * come from the registry through short-lived SystemConf objects, and the edition and user folders
 * are derived from install folder 0. Destroy removes the temporary folder, so it has to come after
 * the last use of that folder.
 */
#include "core/SystemAppImp.h"

#include <atomic>
#include <cstring>
#include <string>

#include "core/ElementContainer.h"
#include "core/FileFunc.h"
#include "core/FileSystemIterator.h"
#include "core/String.h"
#include "core/SystemConf.h"
#include "platform/File.h"
#include "platform/MessageQueue.h"
#include "platform/Module.h"
#include "platform/RunFolders.h"
#include "platform/System.h"
#include "platform/Thread.h"

namespace MRV2 {

namespace {

// Counts temporary folders tried by all Cores of the process.
std::atomic<uint32_t> gTempFolderCounter{0};

// Root indexes as SystemConf::OpenKey takes them: SystemConfImp::RootKey maps 1 to
// HKEY_CURRENT_USER and 2 to HKEY_LOCAL_MACHINE, so the two places must agree.
constexpr int kCurrentUser = 1;
constexpr int kLocalMachine = 2;
constexpr int kComputerNameBuffer = 15;

const char* TextOf(String* text) { return text ? text->GetText() : nullptr; }

bool EndsWithSeparator(const std::string& path) {
  return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

const char* OSNameFor(int major) {
  if (major <= 3) return "Before Windows 2000";
  switch (major) {
    case 4: return "Windows 2000";
    case 5: return "Windows XP";
    case 6: return "Windows 7";
    case 7: return nullptr;
    default: return "After Windows 7";
  }
}

}  // namespace

SystemAppImp::SystemAppImp(Core* core, ModuleHandle module, const char* commandLine, int showFlag)
    : ElementBase(core), mModule(module) {
  if (showFlag > 0) Keep(&mCommandLine, commandLine);
}

// Each String slot of the class has to be in this list, or its reference leaks. The temporary
// folder is not deleted here but in Destroy, which leaves mHeldTempFolder at -1.
SystemAppImp::~SystemAppImp() {
  for (String** slot : {&mCommandLine, &mInstallFolder[0], &mInstallFolder[1], &mInstallFolder[2], &mEditionFolder,
                        &mUserAppFolder, &mModuleFolder, &mTempFolder, &mDesktopFolder, &mCacheFolder, &mComputerName,
                        &mOSName})
    ReleaseAndClear(*slot);
  ReleaseAndClear(mFiles);
  Platform::LetGoRunFolder(mHeldTempFolder);
}

// Unsigned arithmetic wraps without undefined behaviour. As the factor of k is odd, two counter
// values in the same tick never give the same number. Example: k = 1, t = 0 gives 987654321 +
// 1792814589 = 2780468910, as a signed number -1514498386, so a folder name can contain a minus
// sign.
int SystemAppImp::TempFolderNumber(uint32_t k, uint32_t t) {
  uint32_t n = k * 987654321u + ((t + 418816446u) ^ 0x722A8C43u);
  return static_cast<int>(n);
}

// The version has to be read before the cache folder and the system name, which both depend on
// mOSMajor. A step that fails does not stop the ones after it.
int SystemAppImp::Init() {
  mFiles = AcquireInstanceAs<FileFunc>(mCore);
  Platform::GetOSVersion(&mOSMajor, &mOSMinor);
  UpdateEditionFolders();

  char moduleFile[4096];
  if (Platform::GetModuleFileName(mModule, moduleFile, sizeof(moduleFile)) > 0) {
    std::string folder = moduleFile;
    size_t separator = folder.find_last_of("/\\");
    if (separator != std::string::npos) Keep(&mModuleFolder, folder.substr(0, separator + 1).c_str());
  }

  // Each attempt takes a new counter value, and the sleep lets the tick move on, so the next name
  // differs. When all attempts fail, the service runs without a temporary folder.
  for (int attempt = 0; attempt < kTempFolderAttempts; ++attempt) {
    if (MakeTempFolder() == 0) break;
    Platform::Sleep(1);
  }

  std::string folder;
  if (Platform::GetUserFolder(Platform::UserFolder::Desktop, &folder)) {
    if (!EndsWithSeparator(folder)) folder += '/';
    Keep(&mDesktopFolder, folder.c_str());
  }
  if (mOSMajor >= 6) {
    if (Platform::GetTempPath(&folder)) Keep(&mCacheFolder, folder.c_str());
  } else if (Platform::GetUserFolder(Platform::UserFolder::LocalAppData, &folder)) {
    if (!EndsWithSeparator(folder)) folder += '/';
    Keep(&mCacheFolder, (folder + "Marevo/").c_str());
  }

  char name[kComputerNameBuffer];
  unsigned size = sizeof(name);
  if (Platform::GetComputerName(name, &size)) Keep(&mComputerName, name);
  Keep(&mOSName, OSNameFor(mOSMajor));
  return 0;
}

int SystemAppImp::MakeTempFolder() {
  std::string base;
  if (!Platform::GetTempPath(&base)) return 1;
  uint32_t k = gTempFolderCounter.fetch_add(1) + 1;
  std::string folder = base + "MRV" + std::to_string(TempFolderNumber(k, Platform::TimeGetTime())) + "/";
  // Made here and now, private: an existing folder is never taken over.
  if (Platform::MakeFolder(folder.c_str(), 0700) != Platform::MakeFolderResult::Created) return 1;
  // When the path cannot be stored, the new folder is removed again. The 0 ends the retries in
  // Init, and mMadeTempFolder stays empty, so the cleanup has nothing to do.
  if (Keep(&mTempFolder, folder.c_str()) != 0) {
    Platform::RemoveFolder(folder.c_str());
    ReleaseAndClear(mTempFolder);
    return 0;
  }
  // Set only after this call really created the folder; CleanTempFolder and RemoveTempFolder
  // delete by this path alone.
  mMadeTempFolder = folder;
  mHeldTempFolder = Platform::HoldRunFolder(folder.c_str());
  return 0;
}

int SystemAppImp::CleanTempFolder() {
  // Only the folder made at Init: a folder given with SetTempFolder may
  // hold anything.
  if (mMadeTempFolder.empty() || !mFiles) return 0;
  const char* temp = mMadeTempFolder.c_str();
  Ref<FileSystemIterator> walk(KindCastAs<FileSystemIterator>(mCore->Create(Kind::FileSystemIterator, 0)));
  if (!walk) return 0;
  walk->SetRoot(temp);
  walk->SetMaxDepth(0);
  walk->SetReportFolders(0);
  walk->SetCollect(1);
  walk->Run(nullptr);
  Iterator* results = walk->GetResults(nullptr);
  if (!results) return 0;
  const std::string folder = temp;
  for (results->First(); !results->IsEnd(); results->Next()) {
    auto* name = KindCastAs<String>(static_cast<Element*>(results->GetCurrent()));
    // A backslash in a listed name would read as a separator and reach
    // another file: such names are left alone.
    const char* text = name ? name->GetText() : nullptr;
    if (text && !std::strchr(text, '\\')) mFiles->Delete((folder + text).c_str());
  }
  walk->ReleaseResults(&results);
  return 0;
}

void SystemAppImp::RemoveTempFolder() {
  // Whatever the run left there goes with the folder: hidden files and
  // subfolders too. Links inside are removed, never followed.
  if (!mMadeTempFolder.empty()) Platform::RemoveFolderTree(mMadeTempFolder.c_str());
  Platform::LetGoRunFolder(mHeldTempFolder);
  // Keeps the destructor from letting go of the same hold twice.
  mHeldTempFolder = -1;
}

// CleanTempFolder needs mFiles and mCore, so both steps come before the base call, after which no
// member may be touched.
int SystemAppImp::Destroy() {
  CleanTempFolder();
  RemoveTempFolder();
  return ElementBase::Destroy();
}

int SystemAppImp::ShowError(const char* text, const char* caption) {
  return Platform::MessageBox(text, caption ? caption : "Error", Platform::MB_ICONERROR);
}

int SystemAppImp::ShowInfo(const char* text, const char* caption) {
  return Platform::MessageBox(text, caption ? caption : "Info", Platform::MB_OK);
}

int SystemAppImp::OpenDocument(const char* fileOrUrl) {
  Platform::ShellOpen(fileOrUrl);
  return 0;
}

// With no handles passed, only messages or the timeout end the wait. A negative time waits without
// limit, 0 does not wait, and the platform's result is passed on unchanged.
int SystemAppImp::WaitForMessages(int milliseconds) {
  uint32_t timeout = milliseconds < 0 ? Platform::INFINITE : static_cast<uint32_t>(milliseconds);
  return static_cast<int>(Platform::MsgWaitForMultipleObjects(0, nullptr, false, timeout, Platform::QS_ALLEVENTS));
}

const char* SystemAppImp::GetCommandLine() { return TextOf(mCommandLine); }
int SystemAppImp::SetCommandLine(const char* text) { return Keep(&mCommandLine, text); }
const char* SystemAppImp::GetModuleFolder() { return TextOf(mModuleFolder); }
int SystemAppImp::SetModuleFolder(const char* text) { return Keep(&mModuleFolder, text); }
const char* SystemAppImp::GetComputerName() { return TextOf(mComputerName); }
int SystemAppImp::SetComputerName(const char* text) { return Keep(&mComputerName, text); }
const char* SystemAppImp::GetOSName() { return TextOf(mOSName); }
int SystemAppImp::SetOSName(const char* text) { return Keep(&mOSName, text); }
const char* SystemAppImp::GetEditionFolder() { return TextOf(mEditionFolder); }
// A value set here, or with SetUserAppFolder, lasts only until the next UpdateEditionFolders,
// which SetInstallFolder also triggers.
int SystemAppImp::SetEditionFolder(const char* text) { return Keep(&mEditionFolder, text); }
const char* SystemAppImp::GetUserAppFolder() { return TextOf(mUserAppFolder); }
int SystemAppImp::SetUserAppFolder(const char* text) { return Keep(&mUserAppFolder, text); }
const char* SystemAppImp::GetTempFolder() { return TextOf(mTempFolder); }
int SystemAppImp::SetTempFolder(const char* text) { return Keep(&mTempFolder, text); }
const char* SystemAppImp::GetDesktopFolder() { return TextOf(mDesktopFolder); }
int SystemAppImp::SetDesktopFolder(const char* text) { return Keep(&mDesktopFolder, text); }
const char* SystemAppImp::GetCacheFolder() { return TextOf(mCacheFolder); }
int SystemAppImp::SetCacheFolder(const char* text) { return Keep(&mCacheFolder, text); }

void SystemAppImp::ReadMainFolder(String** slot, bool view64) {
  Ref<SystemConf> conf(KindCastAs<SystemConf>(mCore->Create(Kind::SystemConf, 0)));
  if (!conf) return;
  conf->SetKeyPath("Software\\Marevo");
  for (int root : {kCurrentUser, kLocalMachine}) {
    // Tests the length too, since ReadString can leave a new, empty String in the slot when the
    // value is missing. The current user's value wins, and the machine's is read only when there
    // is none.
    if (*slot && (*slot)->GetLength() > 0) return;
    if (conf->OpenKey(root, true, view64) == 0) conf->ReadString("MV11Main", slot);
  }
}

// Writes the path under both roots. Each root is tried on its own: one that cannot be opened or
// made, for instance for lack of rights, is skipped, and the caller is not told.
void SystemAppImp::WriteMainFolder(const char* path, bool view64) {
  Ref<SystemConf> conf(KindCastAs<SystemConf>(mCore->Create(Kind::SystemConf, 0)));
  Ref<String> text(KindCastAs<String>(mCore->Create(Kind::String, 0)));
  if (!conf || !text || !path) return;
  text->Set(path);
  conf->SetKeyPath("Software\\Marevo");
  for (int root : {kCurrentUser, kLocalMachine}) {
    if (conf->OpenKey(root, false, view64) != 0) {
      // A key that has to be made is made in the default view, then opened
      // again in the view asked for.
      if (conf->CreateKey(root) != 0) continue;
      if (view64 && conf->OpenKey(root, false, true) != 0) continue;
    }
    conf->WriteString("MV11Main", text.get());
  }
}

// Folder 0 is derived from the system's program folder; 1 and 2 are read from the registry in the
// default and the 64-bit view. A non-empty result is kept and returned from then on, while an
// empty one for 1 or 2 is looked up again at the next call.
const char* SystemAppImp::GetInstallFolder(int which) {
  if (which < 0 || which > 2) return nullptr;
  String** slot = &mInstallFolder[which];
  if (*slot && (*slot)->GetLength() > 0) return (*slot)->GetText();
  if (which == 0) {
    if (Ref<SystemConf> conf{KindCastAs<SystemConf>(mCore->Create(Kind::SystemConf, 0))}) {
      conf->SetKeyPath("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\");
      if (conf->OpenKey(kLocalMachine, true, false) == 0) conf->ReadString("ProgramFilesDir", slot);
    }
    // Also when the setting is missing: the folder is then "/Marevo/".
    std::string folder = TextOf(*slot) ? TextOf(*slot) : "";
    if (!EndsWithSeparator(folder)) folder += '/';
    Keep(slot, (folder + "Marevo/").c_str());
  } else {
    ReadMainFolder(slot, which == 2);
  }
  return TextOf(*slot);
}

// Folder 0 is only stored; 1 and 2 are written to the registry as well. A path for folder 0 has to
// end in a separator, because UpdateEditionFolders appends to it directly.
int SystemAppImp::SetInstallFolder(const char* path, int which) {
  if (which >= 0 && which <= 2) Keep(&mInstallFolder[which], path);
  if (which == 1 || which == 2) WriteMainFolder(path, which == 2);
  return UpdateEditionFolders();
}

int SystemAppImp::UpdateEditionFolders() {
  const char* install = GetInstallFolder(0);
  std::string base = install ? install : "";
  Keep(&mEditionFolder, (base + "MarevoBox2011/").c_str());
  std::string data;
  if (Platform::GetUserFolder(Platform::UserFolder::LocalAppData, &data)) {
    if (!EndsWithSeparator(data)) data += '/';
  } else {
    data = base;
  }
  Keep(&mUserAppFolder, (data + "Marevo2011/").c_str());
  return 0;
}

}  // namespace MRV2
