#include "setup/Installer.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <strings.h>
#include <unistd.h>

#include "core/Archive.h"
#include "core/BinaryStream.h"
#include "core/CoreImp.h"
#include "core/FileFunc.h"
#include "core/FilePath.h"
#include "core/Registry.h"
#include "core/Stream.h"
#include "core/String.h"
#include "core/SystemApp.h"
#include "platform/File.h"
#include "platform/FolderWalk.h"
#include "platform/Interrupt.h"
#include "platform/ModuleLoader.h"
#include "platform/Registry.h"
#include "platform/System.h"
#include "platform/Thread.h"
#include "platform/UserNamespace.h"
#include "setup/InstallerNames.h"
#include "setup/ProgressBar.h"
#include "setup/Resources.h"

namespace MRV2 {

using namespace Setup;

namespace {

constexpr int kTicksPerPhase = 30;
constexpr int kPhaseCount = 3;

// The control library's registration entry points (HRESULT results).
using RegisterServerFunction = int32_t (*)();

constexpr const char* kPluginExports[] = {"NP_GetEntryPoints", "NP_Initialize", "NP_Shutdown"};
constexpr const char* kControlExports[] = {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer",
                                           "DllUnregisterServer"};

void Report(const char* format, const char* a = "", const char* b = "") {
  std::fprintf(stderr, "mv2011setup: ");
  std::fprintf(stderr, format, a, b);
  std::fputc('\n', stderr);
}

// The Core's file service, with a reference for the caller.
Ref<FileFunc> FilesOf(Core* core) { return Ref<FileFunc>::Adopt(AcquireInstanceAs<FileFunc>(core)); }

SystemApp* SystemOf(Core* core) { return core ? KindCastAs<SystemApp>(core->GetInstance(Kind::SystemApp)) : nullptr; }

// The folder part of path, with its trailing '/'.
std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string FileNameOf(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void (*gLibraryLoadHook)(const char*) = nullptr;

// The whole content of the archive's entry in *bytes; false with a message
// when it cannot be read.
bool ReadEntry(Archive* archive, const char* entry, std::string* bytes) {
  bytes->clear();
  Stream* stream = archive ? archive->OpenEntry(entry) : nullptr;
  int size = 0;
  bool whole = stream && stream->GetSize(&size) == 0 && size >= 0;
  if (whole) {
    try {
      bytes->resize(static_cast<size_t>(size));
      whole = size == 0 || stream->Read(bytes->data(), size) == size;
    } catch (const std::bad_alloc&) {
      whole = false;
    }
  }
  if (stream) archive->CloseReadEntry();
  if (!whole) {
    Report("cannot read %s from the archive", entry);
    std::string().swap(*bytes);
  }
  return whole;
}

// Loads the library held in bytes, to be installed at path, and checks it
// exports every name. 0, kInstallExtractFailed when no copy can be made, or
// kInstallNotLoadable with a message. It is loaded from a private copy of
// its bytes in memory, never from a file in the install folder: the
// folder's owner (root installing into another user's folder) could put a
// library of their own at any name there between its writing and its
// loading. The copy is also never the file put in place: a library that
// stays loaded would otherwise be found again by its file when the
// installed one is loaded.
int CheckLibrary(const std::string& bytes, const char* path, const char* const* exports, int exportCount,
                 const char* shownName) {
  std::string error;
  Platform::HMODULE module = nullptr;
  {
    Platform::LibraryCopy copy(shownName);
    if (!copy.Append(bytes.data(), bytes.size(), &error)) {
      Report("the new %s cannot be checked: %s", shownName, error.c_str());
      return kInstallExtractFailed;
    }
    if (gLibraryLoadHook) gLibraryLoadHook(path);
    module = copy.Load(&error);
  }
  if (!module) {
    Report("the new %s cannot be loaded: %s", shownName, error.c_str());
    return kInstallNotLoadable;
  }
  int result = kInstallOk;
  for (int i = 0; i < exportCount && result == kInstallOk; ++i) {
    if (!Platform::GetProcAddress(module, exports[i])) {
      Report("the new %s does not export %s", shownName, exports[i]);
      result = kInstallNotLoadable;
    }
  }
  Platform::FreeLibrary(module);
  return result;
}

// Calls DllRegisterServer (register true) or DllUnregisterServer of the
// library placed at its final path. Its HRESULT, or -1 when the library
// cannot be loaded or lacks the entry point. The library is loaded only
// while that path is still the very file put there (this user's own file,
// holding the bytes that were checked), through the descriptor it was
// checked on: what runs is never a file the folder's owner put at its name.
int32_t CallRegisterServer(const LibraryPlacement& placement, bool registerIt) {
  std::string error;
  const char* path = placement.finalPath.c_str();
  if (gLibraryLoadHook) gLibraryLoadHook(path);
  Platform::HMODULE module =
      Platform::LoadLibraryIfSame(path, placement.bytes.data(), placement.bytes.size(), &error);
  if (!module) {
    Report("%s cannot be loaded: %s", path, error.c_str());
    return -1;
  }
  auto function = reinterpret_cast<RegisterServerFunction>(
      Platform::GetProcAddress(module, registerIt ? "DllRegisterServer" : "DllUnregisterServer"));
  int32_t result = function ? function() : -1;
  Platform::FreeLibrary(module);
  return result;
}

// The install folder for a library: made when missing (remembered in
// changes), refused when its name is taken by something else.
int PrepareFolder(InstallerState* state, FileFunc* files, const char* path) {
  InstallChanges& changes = state->changes;
  std::string folder = FolderOf(path);
  if (folder.empty()) return kInstallFolderTaken;
  std::string bare = folder.substr(0, folder.size() - 1);
  if (files->Exists(bare.c_str()) == 0) {
    if (!Platform::IsFolder(bare.c_str())) {
      Report("the install folder %s is taken by a file", bare.c_str());
      state->stopNow = true;
      return kInstallFolderTaken;
    }
    return kInstallOk;
  }
  if (files->MakeFolders(path) != 0) {
    Report("the install folder %s cannot be made", bare.c_str());
    return kInstallFailed;
  }
  if (changes.folder.empty() || changes.folder == folder) {
    changes.folder = folder;
    changes.madeFolder = true;
  }
  return kInstallOk;
}

// Loads entry once to check it, extracts it next to path under a hidden
// name, then moves an old copy aside and renames the new one into place.
int PlaceLibrary(InstallerState* state, FileFunc* files, const char* path, const char* entry,
                 const char* const* exports, int exportCount, LibraryPlacement* placement) {
  *placement = LibraryPlacement{};
  int result = PrepareFolder(state, files, path);
  if (result != kInstallOk) return result;
  std::string folder = FolderOf(path);
  std::string name = FileNameOf(path);
  placement->finalPath = path;
  placement->newPath = folder + "." + name + ".new";
  placement->backupPath = folder + "." + name + ".old";

  if (!ReadEntry(state->archive, entry, &placement->bytes)) return kInstallExtractFailed;
  result = CheckLibrary(placement->bytes, path, exports, exportCount, name.c_str());
  if (result == kInstallNotLoadable) state->stopNow = true;
  if (result != kInstallOk) return result;
  files->Delete(placement->newPath.c_str());
  if (!state->archive || state->archive->ExtractEntry(placement->newPath.c_str(), entry) != 0) {
    Report("cannot extract %s to %s", entry, placement->newPath.c_str());
    files->Delete(placement->newPath.c_str());
    return kInstallExtractFailed;
  }
  if (files->Exists(path) == 0) {
    files->Delete(placement->backupPath.c_str());
    if (files->Rename(path, placement->backupPath.c_str()) != 0) {
      Report("cannot move the old %s aside", path);
      files->Delete(placement->newPath.c_str());
      return kInstallFailed;
    }
    placement->movedOld = true;
  }
  if (files->Rename(placement->newPath.c_str(), path) != 0) {
    Report("cannot put the new library in place at %s", path);
    if (placement->movedOld && files->Rename(placement->backupPath.c_str(), path) == 0) placement->movedOld = false;
    files->Delete(placement->newPath.c_str());
    return kInstallStillThere;
  }
  placement->placed = true;
  return kInstallOk;
}

// Puts the old copy back (or removes a new one that had none).
void UndoPlacement(FileFunc* files, LibraryPlacement* placement) {
  if (placement->finalPath.empty()) return;
  if (placement->placed) files->Delete(placement->finalPath.c_str());
  if (placement->movedOld && files->Rename(placement->backupPath.c_str(), placement->finalPath.c_str()) != 0)
    Report("cannot put the old %s back (it stays at %s)", placement->finalPath.c_str(),
           placement->backupPath.c_str());
  files->Delete(placement->newPath.c_str());
  *placement = LibraryPlacement{};
}

// Ends a successful install: the backups are no longer needed.
void CommitPlacement(FileFunc* files, LibraryPlacement* placement) {
  if (placement->movedOld) files->Delete(placement->backupPath.c_str());
  *placement = LibraryPlacement{};
}

// Records a value of key before it is written.
void SaveValue(RegistryUndo* undo, const std::string& key, const char* name) {
  if (!undo) return;
  SavedRegistryValue saved;
  saved.key = key;
  saved.name = name;
  Platform::HKEY handle{};
  if (Platform::RegOpenKeyEx(Platform::HKEY_CURRENT_USER, key.c_str(), 0, Platform::KEY_READ, &handle) == 0) {
    uint32_t size = 0;
    if (Platform::RegQueryValueEx(handle, name, &saved.type, nullptr, &size) == 0) {
      saved.data.resize(size);
      if (Platform::RegQueryValueEx(handle, name, &saved.type, saved.data.data(), &size) == 0) {
        saved.data.resize(size);
        saved.existed = true;
      }
    }
    Platform::RegCloseKey(handle);
  }
  undo->values.push_back(std::move(saved));
}

bool KeyExists(const std::string& key) {
  Platform::HKEY handle{};
  if (Platform::RegOpenKeyEx(Platform::HKEY_CURRENT_USER, key.c_str(), 0, Platform::KEY_READ, &handle) != 0)
    return false;
  Platform::RegCloseKey(handle);
  return true;
}

// ": " and why the last registry write failed on its file, or "".
std::string RegistryFailure() {
  const std::string& reason = Platform::RegistryWriteFailure();
  return reason.empty() ? std::string() : ": " + reason;
}

// Opens key below HKEY_CURRENT_USER, creating it (and noting the keys it
// makes, parents first) when missing, and writes the named text values.
int WriteKey(const std::string& key, const char* const (*values)[2], int count, RegistryUndo* undo) {
  if (undo) {
    // Every missing key along the path is made by this write.
    for (size_t at = key.find('\\'); ; at = key.find('\\', at + 1)) {
      std::string part = at == std::string::npos ? key : key.substr(0, at);
      if (!KeyExists(part)) undo->createdKeys.push_back(part);
      if (at == std::string::npos) break;
    }
  }
  RegistryKey registryKey;
  registryKey.SetRoot(Platform::HKEY_CURRENT_USER);
  if (registryKey.Open(key.c_str()) != 0) {
    if (registryKey.CreateKey(key.c_str()) != 0 || registryKey.Open(key.c_str()) != 0) {
      Report("cannot make the registry key HKEY_CURRENT_USER\\%s%s", key.c_str(), RegistryFailure().c_str());
      return kInstallRegistryFailed;
    }
  }
  for (int i = 0; i < count; ++i) {
    SaveValue(undo, key, values[i][0]);
    std::string name = std::string("^") + values[i][0];
    if (registryKey.WriteValue(name.c_str(), values[i][1]) != 0) {
      const std::string where = key + RegistryFailure();
      Report("cannot write the registry value %s of %s", values[i][0], where.c_str());
      return kInstallRegistryFailed;
    }
  }
  return kInstallOk;
}

}  // namespace

const CreatorTable& InstallerCreators() {
  static const CreatorTable table = [] {
    CreatorTable all;
    RegisterCoreKinds(all);
    CreatorTable chosen;
    for (int kind : {0, 2, 3, 4, 5, 8, 9, 10, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 112, 118, 119})
      chosen.entries[kind] = all.entries[kind];
    return chosen;
  }();
  return table;
}

namespace {

// Narrows the new Core's factory before its system service is made.
Element* MakeInstallerSystemApp(Core* core, ModuleHandle module, const char* commandLine, int showFlag) {
  Imp(core)->Creators() = InstallerCreators();
  return MakeSystemApp(core, module, commandLine, showFlag);
}

}  // namespace

Core* StartInstallerCore(ModuleHandle instance, const char* commandLine, int show) {
  return StartCoreWith(instance, commandLine, show, nullptr, &MakeInstallerSystemApp);
}

namespace {

// The resource's bytes when it exists and holds at least minimumSize of
// them; false with a message otherwise.
bool FindLargeEnoughResource(const char* name, const char* type, int minimumSize, const void** data, size_t* size) {
  if (!FindResource(name, type, data, size)) {
    Report("the program holds no resource %s of type %s", name, type);
    return false;
  }
  if (*size < static_cast<size_t>(minimumSize) || *size > 0x7FFFFFFF) {
    Report("the resource %s is too short to be an archive", name);
    return false;
  }
  return true;
}

void (*gArchiveWrittenHook)() = nullptr;
void (*gArchiveOpenHook)(const char*) = nullptr;

// Writes the archive resource to path with a shared lock on it kept in
// *lock. The bytes go to a hidden sibling locked from the moment it is
// made; it takes the archive's name still locked and its lock turns shared
// on the same descriptor, so no other run ever finds this archive unlocked
// while this run lasts. 0, or 1 with a message.
int WriteLockedArchive(const char* path, Platform::File* lock) {
  lock->Close();
  Platform::DeleteFile(path);  // this run's own copy of an earlier try
  const void* data = nullptr;
  size_t size = 0;
  if (!FindLargeEnoughResource(kArchiveResourceName, kArchiveResourceType, kArchiveMinimumSize, &data, &size))
    return 1;
  Platform::File work;
  const std::string workPath = Platform::CreateSiblingTempFile(path, &work);
  if (workPath.empty()) {
    Report("cannot write the temporary file %s", path);
    return 1;
  }
  if (work.Write(data, static_cast<int64_t>(size)) != static_cast<int64_t>(size)) {
    Report("the resource %s could not be written whole", kArchiveResourceName);
    Platform::DeleteFile(workPath.c_str());
    return 1;
  }
  if (gArchiveWrittenHook) gArchiveWrittenHook();
  if (!Platform::RenameNoReplace(workPath.c_str(), path)) {
    Report("cannot put the temporary file %s in place", path);
    Platform::DeleteFile(workPath.c_str());
    return 1;
  }
  // A cleaner that won the lock while it changed has deleted the archive.
  if (!work.ShareLock() || !work.IsAt(path)) {
    Report("the temporary file %s was taken away", path);
    if (work.IsAt(path)) Platform::DeleteFile(path);
    work.Close();
    return 1;
  }
  *lock = std::move(work);
  return 0;
}

// Deletes file when no one holds a lock on it; true when it was deleted.
// The name is removed while this process holds the file alone, and only
// when it still names the file that was locked. The lock is never taken
// through a link.
bool DeleteWhenUnlocked(const std::string& file) {
  Platform::File probe;
  if (probe.OpenPlainNoFollow(file.c_str(), false) != Platform::File::OpenResult::Ok) return false;
  return probe.IsAt(file.c_str()) && Platform::DeleteFile(file.c_str());
}

}  // namespace

void SetArchiveWrittenHook(void (*hook)()) { gArchiveWrittenHook = hook; }

void SetArchiveOpenHook(void (*hook)(const char* archivePath)) { gArchiveOpenHook = hook; }

void SetLibraryLoadHook(void (*hook)(const char* installPath)) { gLibraryLoadHook = hook; }

void RemoveStaleArchives() {
  std::string root;
  if (!Platform::GetTempPath(&root)) return;
  Platform::FolderReader runs;
  if (!runs.Open(root.c_str())) return;
  const std::string hiddenPrefix = std::string(".") + kArchiveTempFile + ".";
  Platform::FolderEntry run;
  while (runs.Next(&run)) {
    if (!run.isFolder || run.isLink) continue;
    const std::string folder = root + run.name + "/";
    // The archive, and the hidden copy of a run killed while writing it.
    std::vector<std::string> archives;
    Platform::FolderReader files;
    Platform::FolderEntry file;
    if (!files.Open(folder.c_str())) continue;
    while (files.Next(&file)) {
      if (file.isFolder || file.isLink) continue;
      if (file.name == kArchiveTempFile || file.name.rfind(hiddenPrefix, 0) == 0) archives.push_back(folder + file.name);
    }
    files.Close();
    bool deleted = false;
    for (const std::string& archive : archives) deleted = DeleteWhenUnlocked(archive) || deleted;
    if (deleted) Platform::RemoveFolder(folder.c_str());  // only when empty now
  }
}

int WriteResourceToStream(Stream* stream, const char* name, const char* type, int minimumSize) {
  const void* data = nullptr;
  size_t size = 0;
  if (!FindLargeEnoughResource(name, type, minimumSize, &data, &size)) return 1;
  if (!stream || stream->Write(data, static_cast<int>(size)) != static_cast<int>(size)) {
    Report("the resource %s could not be written whole", name);
    return 1;
  }
  return 0;
}

int WriteResourceToFile(Core* core, const char* path, const char* name, const char* type, int minimumSize) {
  Ref<BinaryStream> file(core ? KindCastAs<BinaryStream>(core->Create(Kind::BinaryStream, 0)) : nullptr);
  Stream* stream = InterfaceOf<Stream>(file.get());
  if (!stream || file->SetPath(path) != 0) return 1;
  stream->SetMode(2);
  if (stream->Open() != 0) {
    Report("cannot write the temporary file %s", path);
    return 1;
  }
  int result = WriteResourceToStream(stream, name, type, minimumSize);
  stream->Close();
  return result;
}

int RegisterNpapiPlugin(const char* path, RegistryUndo* undo) {
  Core* core = CurrentCore();
  Ref<String> description(core ? KindCastAs<String>(core->Create(Kind::String, 0)) : nullptr);
  if (!description || !path) return kInstallRegistryFailed;
  description->Set(kProductName);
  description->Append(" - ");
  description->Append(kVersion);
  const std::string key = kPluginKey;
  const char* const pluginValues[][2] = {{"Description", description->GetText()},
                                         {"Path", path},
                                         {"ProductName", kProductName},
                                         {"Vendor", kVendorName},
                                         {"Version", kVersion}};
  const char* const mimeValues[][2] = {{"Description", kMimeDescription}, {"Suffixes", kSuffix}};
  const char* const suffixValues[][2] = {{kSuffix, ""}};
  int result = WriteKey(key, pluginValues, 5, undo);
  if (result == kInstallOk)
    result = WriteKey(key + "\\MimeTypes\\" + kMimeType, mimeValues, 2, undo);
  if (result == kInstallOk) result = WriteKey(key + "\\Suffixes", suffixValues, 1, undo);
  return result;
}

void UndoRegistry(RegistryUndo* undo) {
  for (auto value = undo->values.rbegin(); value != undo->values.rend(); ++value) {
    Platform::HKEY handle{};
    if (Platform::RegOpenKeyEx(Platform::HKEY_CURRENT_USER, value->key.c_str(), 0, Platform::KEY_ALL_ACCESS,
                               &handle) != 0)
      continue;
    long result = value->existed ? Platform::RegSetValueEx(handle, value->name.c_str(), value->type,
                                                           value->data.data(),
                                                           static_cast<uint32_t>(value->data.size()))
                                 : Platform::RegDeleteValue(handle, value->name.c_str());
    if (result != 0 && !(result == Platform::ERROR_FILE_NOT_FOUND && !value->existed))
      Report("cannot put back the registry value %s of %s", value->name.c_str(), value->key.c_str());
    Platform::RegCloseKey(handle);
  }
  for (auto key = undo->createdKeys.rbegin(); key != undo->createdKeys.rend(); ++key)
    Platform::RegDeleteKey(Platform::HKEY_CURRENT_USER, key->c_str());
  *undo = RegistryUndo{};
}

namespace {

// Reads subkey (or value) index of an open key into name (and type and
// data). ERROR_SUCCESS, ERROR_NO_MORE_ITEMS past the last, or the failure.
// A short name buffer grows to the longest name a key can hold; a short
// data buffer to the size the registry reports.
long EnumEntry(Platform::HKEY handle, uint32_t index, bool value, std::string* name, uint32_t* type = nullptr,
               std::vector<unsigned char>* data = nullptr) {
  constexpr size_t kLongestName = 16384;  // a value name's limit, terminator included; key names are shorter
  std::vector<char> text(256);
  if (data && data->empty()) data->resize(256);
  // The data may grow between two calls; a few tries are enough for a key
  // no one is writing.
  for (int attempt = 0; attempt < 8; ++attempt) {
    uint32_t size = static_cast<uint32_t>(text.size());
    uint32_t dataSize = data ? static_cast<uint32_t>(data->size()) : 0;
    const long code = value ? Platform::RegEnumValue(handle, index, text.data(), &size, type,
                                                     data ? data->data() : nullptr, data ? &dataSize : nullptr)
                            : Platform::RegEnumKeyEx(handle, index, text.data(), &size);
    if (code == Platform::ERROR_MORE_DATA) {
      bool grown = false;
      if (text.size() < kLongestName) {
        text.resize(kLongestName);
        grown = true;
      }
      if (data && dataSize > data->size()) {
        data->resize(dataSize);
        grown = true;
      }
      if (!grown) return code;
      continue;
    }
    if (code != Platform::ERROR_SUCCESS) return code;
    name->assign(text.data(), size);
    if (data) data->resize(dataSize);
    return code;
  }
  return Platform::ERROR_MORE_DATA;
}

// True when key holds no subkeys and no values. The classes key always
// answers as present; empty, it stands for no key at all.
bool KeyIsEmpty(const std::string& key) {
  Platform::HKEY handle{};
  if (Platform::RegOpenKeyEx(Platform::HKEY_CURRENT_USER, key.c_str(), 0, Platform::KEY_READ, &handle) != 0)
    return true;
  std::string name;
  // A key that cannot be read counts as holding something.
  const bool empty = EnumEntry(handle, 0, false, &name) == Platform::ERROR_NO_MORE_ITEMS &&
                     EnumEntry(handle, 0, true, &name) == Platform::ERROR_NO_MORE_ITEMS;
  Platform::RegCloseKey(handle);
  return empty;
}

// Records key and everything below it (keys parents first); false when
// something could not be read.
bool SaveTree(const std::string& key, RegistryTreeUndo* undo, int depth) {
  Platform::HKEY handle{};
  if (Platform::RegOpenKeyEx(Platform::HKEY_CURRENT_USER, key.c_str(), 0, Platform::KEY_READ, &handle) != 0)
    return true;  // nothing there
  undo->keys.push_back(key);
  bool whole = depth < 32;
  std::vector<std::string> children;
  std::string name;
  for (uint32_t i = 0; whole; ++i) {
    const long code = EnumEntry(handle, i, false, &name);
    if (code == Platform::ERROR_NO_MORE_ITEMS) break;
    if (code != Platform::ERROR_SUCCESS) whole = false;
    else children.push_back(name);
  }
  for (uint32_t i = 0; whole; ++i) {
    SavedRegistryValue saved;
    saved.key = key;
    saved.existed = true;
    const long code = EnumEntry(handle, i, true, &saved.name, &saved.type, &saved.data);
    if (code == Platform::ERROR_NO_MORE_ITEMS) break;
    if (code != Platform::ERROR_SUCCESS) whole = false;
    else undo->values.push_back(std::move(saved));
  }
  Platform::RegCloseKey(handle);
  for (const std::string& child : children) whole = SaveTree(key + "\\" + child, undo, depth + 1) && whole;
  return whole;
}

}  // namespace

bool SaveRegistryTrees(const std::vector<std::string>& roots, RegistryTreeUndo* undo) {
  *undo = RegistryTreeUndo{};
  undo->roots = roots;
  bool whole = true;
  for (const std::string& root : roots) {
    for (size_t at = root.find('\\');; at = root.find('\\', at + 1)) {
      std::string part = at == std::string::npos ? root : root.substr(0, at);
      if ((!KeyExists(part) || (part == "Software\\Classes" && KeyIsEmpty(part))) &&
          std::find(undo->missingKeys.begin(), undo->missingKeys.end(), part) == undo->missingKeys.end())
        undo->missingKeys.push_back(part);
      if (at == std::string::npos) break;
    }
    whole = SaveTree(root, undo, 0) && whole;
  }
  return whole;
}

void RestoreRegistryTrees(RegistryTreeUndo* undo) {
  for (const std::string& root : undo->roots) {
    long code = Platform::RegDeleteTree(Platform::HKEY_CURRENT_USER, root.c_str());
    if (code != 0 && code != Platform::ERROR_FILE_NOT_FOUND)
      Report("cannot remove the registry key %s to put it back", root.c_str());
  }
  for (const std::string& key : undo->keys) {
    Platform::HKEY handle{};
    if (Platform::RegCreateKey(Platform::HKEY_CURRENT_USER, key.c_str(), &handle) != 0) {
      Report("cannot put back the registry key %s", key.c_str());
      continue;
    }
    Platform::RegCloseKey(handle);
  }
  for (const SavedRegistryValue& value : undo->values) {
    Platform::HKEY handle{};
    long code = Platform::RegOpenKeyEx(Platform::HKEY_CURRENT_USER, value.key.c_str(), 0, Platform::KEY_ALL_ACCESS,
                                       &handle);
    if (code == 0) {
      code = Platform::RegSetValueEx(handle, value.name.c_str(), value.type, value.data.data(),
                                     static_cast<uint32_t>(value.data.size()));
      Platform::RegCloseKey(handle);
    }
    if (code != 0) Report("cannot put back the registry value %s of %s", value.name.c_str(), value.key.c_str());
  }
  // Keys that were missing go again once nothing else is below them.
  for (auto key = undo->missingKeys.rbegin(); key != undo->missingKeys.rend(); ++key)
    Platform::RegDeleteKey(Platform::HKEY_CURRENT_USER, key->c_str());
  *undo = RegistryTreeUndo{};
}

std::vector<std::string> ControlRegistryRoots() {
  std::vector<std::string> roots;
  for (const char* key : kControlClassKeys) roots.push_back(std::string("Software\\Classes\\") + key);
  return roots;
}

/// Sets *path to file in the user's application folder and *files to the
/// file service; kInstallOk, or the code that says what is missing.
int UserAppFile(Core* core, const char* file, Ref<FilePath>* path, Ref<FileFunc>* files) {
  SystemApp* app = SystemOf(core);
  if (!app) return kInstallFailed;
  *path = Ref<FilePath>(KindCastAs<FilePath>(core->Create(Kind::FilePath, 0)));
  *files = FilesOf(core);
  if (!*path || !*files || !app->GetUserAppFolder()) return kInstallNoElements;
  (*path)->SetPath(app->GetUserAppFolder());
  (*path)->SetFileName(file);
  return kInstallOk;
}

int InstallNpapiPlugin(InstallerState* state) {
  Ref<FilePath> path;
  Ref<FileFunc> files;
  int result = UserAppFile(state->core, kPluginFile, &path, &files);
  if (result != kInstallOk) return result;
  result = PlaceLibrary(state, files.get(), path->GetPath(), kPluginEntry, kPluginExports,
                        static_cast<int>(std::size(kPluginExports)), &state->changes.plugin);
  // The plug-in is not loaded again here.
  std::string().swap(state->changes.plugin.bytes);
  if (result != kInstallOk) return result;
  return RegisterNpapiPlugin(path->GetPath(), &state->changes.pluginKeys);
}

int InstallActiveXPlugin(InstallerState* state) {
  Ref<FilePath> path;
  Ref<FileFunc> files;
  int result = UserAppFile(state->core, kControlFile, &path, &files);
  if (result != kInstallOk) return result;
  result = PlaceLibrary(state, files.get(), path->GetPath(), kControlEntry, kControlExports,
                        static_cast<int>(std::size(kControlExports)), &state->changes.control);
  if (result != kInstallOk) return result;
  if (!SaveRegistryTrees(ControlRegistryRoots(), &state->changes.controlKeys)) {
    Report("cannot read the control's registry keys to keep them");
    return kInstallRegistryFailed;
  }
  state->changes.controlRegistered = true;
  int32_t hresult = CallRegisterServer(state->changes.control, true);
  if (hresult < 0) {
    char code[16];
    std::snprintf(code, sizeof(code), "0x%08X", static_cast<unsigned>(hresult));
    Report("DllRegisterServer of the new %s failed (%s)", kControlFile, code);
    state->stopNow = true;
    return kInstallRegisterServerFailed;
  }
  return kInstallOk;
}

void UndoPhase(InstallerState* state, int phase) {
  Ref<FileFunc> files = FilesOf(state->core);
  if (!files) return;
  InstallChanges& changes = state->changes;
  if (phase == 1) {
    UndoRegistry(&changes.pluginKeys);
    UndoPlacement(files.get(), &changes.plugin);
  } else if (phase == 2) {
    LibraryPlacement& control = changes.control;
    // The new control takes away what it registered, then its keys are put
    // back exactly as they were: an old registration (wherever its library
    // is) comes back as it was, and keys that were missing go again.
    if (changes.controlRegistered && control.placed) CallRegisterServer(control, false);
    if (changes.controlRegistered) RestoreRegistryTrees(&changes.controlKeys);
    UndoPlacement(files.get(), &control);
    changes.controlRegistered = false;
  }
}

int TakeInstallLock(InstallerState* state, const char* folder) {
  Ref<FileFunc> files = FilesOf(state->core);
  if (!files || !folder || !*folder) return kInstallFailed;
  std::string base = folder;
  if (base.back() != '/' && base.back() != '\\') base += '/';
  const std::string bare = base.substr(0, base.size() - 1);
  // The folder is reached by path from here on: for root installing into a
  // user's folders, a link on the way that another user may swap would lead
  // the install wherever that user wants. Such a link is refused. A user
  // installing for themselves is led only where they may write anyway:
  // their way is not walked (as the registry's).
  if (Platform::MayChangeOthersFiles()) {
    std::string link;
    const int reached = Platform::OpenFolderTree(bare.c_str(), Platform::FolderTrust::OwnLinks, &link);
    if (reached >= 0) {
      close(reached);
    } else if (errno == ELOOP && !link.empty()) {
      Report("cannot lock the install folder %s: %s is a link another user may change", bare.c_str(), link.c_str());
      return kInstallFailed;
    }
  }
  // A file in the folder's place stops every run at its first library, with
  // nothing changed: there is nothing to guard.
  if (Platform::PathExists(bare.c_str()) && !Platform::IsFolder(bare.c_str())) return kInstallOk;
  const std::string lockPath = base + kInstallLockFile;
  // A run that is ending deletes the lock file before it lets go of it, and
  // may remove the folder after: a lock won on a file that no longer has
  // the name, or a folder gone between the steps, is tried again.
  for (int attempt = 0; attempt < 8; ++attempt) {
    bool made = false;
    if (!Platform::IsFolder(bare.c_str())) {
      files->MakeFolders(bare.c_str());  // the folders above it
      const Platform::MakeFolderResult result = Platform::MakeFolder(bare.c_str());
      if (result == Platform::MakeFolderResult::Failed) continue;
      made = result == Platform::MakeFolderResult::Created;
    }
    // The lock file is never followed through a link: whatever stands in
    // its place, and whatever that leads to, stays as it is.
    Platform::File lock;
    const Platform::File::OpenResult opened = lock.OpenPlainNoFollow(lockPath.c_str(), true);
    if (opened == Platform::File::OpenResult::SharingConflict) {
      Report("another installation is running");
      return kInstallBusy;
    }
    const char* found = opened == Platform::File::OpenResult::Ok ? nullptr
                                                                 : Platform::DescribeNonPlainEntry(lockPath.c_str());
    if (found) {
      const std::string reason = lockPath + " is " + found + ", not a plain file";
      Report("cannot lock the install folder %s: %s", bare.c_str(), reason.c_str());
      return kInstallFailed;
    }
    if (opened != Platform::File::OpenResult::Ok || !lock.IsAt(lockPath.c_str())) continue;
    state->installLock = std::move(lock);
    state->installLockPath = lockPath;
    state->madeInstallFolder = made;
    return kInstallOk;
  }
  Report("cannot lock the install folder %s", bare.c_str());
  return kInstallFailed;
}

void ReleaseInstallLock(InstallerState* state, bool failed) {
  if (!state || !state->installLock.IsOpen()) return;
  // The name goes while the lock is still held, so a run that opened the
  // file meanwhile finds its lock on a file without a name and starts over.
  Platform::DeleteFile(state->installLockPath.c_str());
  state->installLock.Close();
  if (failed && state->madeInstallFolder) {
    const std::string folder = state->installLockPath.substr(0, state->installLockPath.find_last_of('/'));
    Platform::RemoveFolder(folder.c_str());  // only when empty
  }
  state->installLockPath.clear();
  state->madeInstallFolder = false;
}

namespace {

// True when entry is the name of a work file that extracting a library to
// the hidden copy copyName makes: ".", copyName, ".", twelve hex digits and
// ".tmp" (short names are never cut).
bool IsWorkFileOf(const std::string& entry, const std::string& copyName) {
  const std::string head = "." + copyName + ".";
  constexpr size_t kDigits = 12;
  constexpr const char* kTail = ".tmp";
  if (entry.size() != head.size() + kDigits + std::strlen(kTail) || entry.compare(0, head.size(), head) != 0 ||
      entry.compare(head.size() + kDigits, std::string::npos, kTail) != 0)
    return false;
  for (size_t i = head.size(); i < head.size() + kDigits; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(entry[i])) || std::isupper(static_cast<unsigned char>(entry[i])))
      return false;
  return true;
}

}  // namespace

void CleanInstallLeftovers(Core* core, const char* folder) {
  Ref<FileFunc> files = FilesOf(core);
  if (!files || !folder || !*folder) return;
  std::string base = folder;
  if (base.back() != '/') base += '/';
  // The work files of extractions a second signal cut short.
  std::vector<std::string> workFiles;
  Platform::FolderReader listing;
  if (listing.Open(base.c_str())) {
    Platform::FolderEntry entry;
    while (listing.Next(&entry)) {
      if (!entry.isHidden || entry.isFolder || entry.isLink) continue;
      for (const char* name : {kPluginFile, kControlFile})
        for (const char* copy : {".new", ".check"})
          if (IsWorkFileOf(entry.name, std::string(".") + name + copy)) workFiles.push_back(base + entry.name);
    }
    listing.Close();
  }
  for (const std::string& work : workFiles) files->Delete(work.c_str());
  for (const char* name : {kPluginFile, kControlFile}) {
    std::string finalPath = base + name;
    std::string newPath = base + "." + name + ".new";
    std::string backupPath = base + "." + name + ".old";
    files->Delete(newPath.c_str());
    files->Delete((base + "." + name + ".check").c_str());
    if (files->Exists(backupPath.c_str()) == 0) {
      if (files->Exists(finalPath.c_str()) != 0)
        files->Rename(backupPath.c_str(), finalPath.c_str());
      else
        files->Delete(backupPath.c_str());
    }
  }
}

namespace {

// Phase 0: the archive resource into the per-run folder, opened and
// checked for both entries.
int OpenArchivePhase(InstallerState* state) {
  Core* core = state->core;
  SystemApp* app = SystemOf(core);
  const char* tempFolder = app ? app->GetTempFolder() : nullptr;
  if (!tempFolder) {
    Report("no temporary folder for %s", kArchiveTempFile);
    state->stopNow = true;
    return kInstallFailed;
  }
  state->archivePath->Set(tempFolder);
  state->archivePath->Append(kArchiveTempFile);
  if (WriteLockedArchive(state->archivePath->GetText(), &state->archiveLock) != 0) {
    state->stopNow = true;
    return kInstallFailed;
  }
  if (state->archive) {
    state->archive->Close();
    ReleaseAndClear(state->archive);
  }
  Archive* archive = KindCastAs<Archive>(core->Create(Kind::Archive, 0));
  if (!archive) return kInstallNoElements;
  archive->AddRef();
  state->archive = archive;
  archive->SetMode(1);
  if (gArchiveOpenHook) gArchiveOpenHook(state->archivePath->GetText());
  if (archive->Open(state->archivePath->GetText()) != 0) {
    Report("the archive %s cannot be opened", state->archivePath->GetText());
    return kInstallFailed;
  }
  for (const char* entry : {kPluginEntry, kControlEntry}) {
    if (archive->HasEntry(entry) != 0) {
      Report("the archive has no entry %s", entry);
      state->stopNow = true;
      return kInstallFailed;
    }
  }
  return kInstallOk;
}

int RunPhase(InstallerState* state, int phase) {
  switch (phase) {
    case 0: return OpenArchivePhase(state);
    case 1: return InstallNpapiPlugin(state);
    case 2: return InstallActiveXPlugin(state);
    default: return kInstallFailed;
  }
}

// Everything done so far is undone, newest first; a folder this run made
// goes when it is empty again.
void RollBack(InstallerState* state) {
  UndoPhase(state, 2);
  UndoPhase(state, 1);
  InstallChanges& changes = state->changes;
  // The keys put back one by one may stand in another order, and a file
  // emptied of them stays where there was none: the file itself goes back
  // as it was, unless someone else changed its keys meanwhile.
  if (changes.registryFile.taken) {
    const long code = Platform::RestoreRegistryFile(Platform::HKEY_CURRENT_USER, changes.registryFile);
    if (code == Platform::ERROR_ACCESS_DENIED)
      Report("the registry changed while installing: its keys were put back, the other changes kept");
    else if (code != Platform::ERROR_SUCCESS)
      Report("cannot put the registry file back as it was%s", RegistryFailure().c_str());
  }
  if (changes.madeFolder) {
    Ref<FileFunc> files = FilesOf(state->core);
    if (files) files->RemoveFolder(changes.folder.c_str());
  }
  changes = InstallChanges{};
}

void Commit(InstallerState* state) {
  Ref<FileFunc> files = FilesOf(state->core);
  if (!files) return;
  CommitPlacement(files.get(), &state->changes.plugin);
  CommitPlacement(files.get(), &state->changes.control);
  state->changes = InstallChanges{};
}

}  // namespace

int RunInstall(InstallerState* state) {
  if (!state || !state->core) return 1;
  Core* core = state->core;
  SystemApp* app = SystemOf(core);
  if (!app) return 1;
  // One install at a time: the lock covers the clean-up of an earlier run's
  // leftovers and everything after it.
  const char* userFolder = app->GetUserAppFolder();
  if (userFolder && TakeInstallLock(state, userFolder) != kInstallOk) return 1;
  if (!state->archivePath) {
    state->archivePath = KindCastAs<String>(core->Create(Kind::String, 0));
    if (!state->archivePath) {
      ReleaseInstallLock(state, true);
      return 1;
    }
    state->archivePath->AddRef();
  }
  if (userFolder) CleanInstallLeftovers(core, userFolder);
  RemoveStaleArchives();
  Platform::CopyRegistryFile(Platform::HKEY_CURRENT_USER, &state->changes.registryFile);

  std::unique_ptr<ProgressBarImp> ownBar;
  ProgressBar* bar = state->progress;
  if (!bar) {
    ownBar.reset(new (std::nothrow) ProgressBarImp());
    bar = ownBar.get();
  }
  if (bar) bar->Open(kTitle, kStartText);

  bool done[kPhaseCount] = {};
  int failures[kPhaseCount] = {};
  bool failed = false;
  const InstallOptions& options = state->options;
  for (int tick = 0;;) {
    int phase = tick / kTicksPerPhase;
    int step = tick % kTicksPerPhase;
    if (phase != state->shownPhase) {
      state->shownPhase = phase;
      if (phase < kPhaseCount && bar) bar->SetText(kPhaseTexts[phase]);
    }
    if (phase >= kPhaseCount) break;
    if (bar && bar->SetProgress(static_cast<float>(step) / kTicksPerPhase) < 0) {
      Report("stopped by the user");
      failed = true;
      break;
    }
    bool phaseFailed = false;
    if (step == 1 && !done[phase]) {
      int result = RunPhase(state, phase);
      if (result == kInstallOk) {
        done[phase] = true;
      } else {
        phaseFailed = true;
        // The registry's files refused (held lock, not a plain file): the
        // lock was already waited for, and trying again only waits more.
        if (result == kInstallRegistryFailed && Platform::RegistryWriteRefused()) state->stopNow = true;
        UndoPhase(state, phase);
        if (bar) bar->SetText(kFailureTexts[phase]);
        if (state->stopNow || ++failures[phase] > options.maxRetries) {
          failed = true;
          break;
        }
        tick = phase * kTicksPerPhase;
      }
    }
    Platform::Sleep(static_cast<unsigned>(tick % kTicksPerPhase == 0 ? options.firstTickPauseMs
                                                                      : options.tickPauseMs));
    if (!phaseFailed) ++tick;
  }

  if (failed) {
    RollBack(state);
    Report("nothing was installed");
  } else {
    Commit(state);
  }
  if (bar) bar->Close();
  if (state->archive) {
    state->archive->Close();
    ReleaseAndClear(state->archive);
  }
  // The archive goes with the per-run folder when the Core ends.
  state->archiveLock.Close();
  ReleaseAndClear(state->archivePath);
  ReleaseInstallLock(state, failed);
  return failed ? 1 : 0;
}

bool IsOpenableArgument(Core* core, const char* text) {
  if (!text || !*text) return false;
  if (strncasecmp(text, "http://", 7) == 0 || strncasecmp(text, "https://", 8) == 0) return true;
  Ref<FileFunc> files = FilesOf(core);
  return files && files->Exists(text) == 0;
}

int RunSetupProgram(ModuleHandle instance, const char* argument) {
  Core* core = StartInstallerCore(instance, argument ? argument : "", Platform::SW_SHOWNORMAL);
  if (!core) {
    Report("the installer cannot start (no memory or no temporary folder)");
    return 1;
  }
  int exitCode = 1;
  {
    std::unique_ptr<InstallerState> state(new (std::nothrow) InstallerState());
    if (state) {
      state->core = core;
      exitCode = RunInstall(state.get());
    } else {
      Report("out of memory");
    }
  }
  if (argument && *argument) {
    SystemApp* app = SystemOf(core);
    if (IsOpenableArgument(core, argument)) {
      if (app) app->OpenDocument(argument);
    } else {
      Report("not opening \"%s\": neither an http or https address nor an existing file", argument);
    }
  }
  // Releasing the Core ends the system service, which removes the per-run
  // folder and the temporary archive in it.
  core->Release();
  BindCore(nullptr);
  return exitCode;
}

}  // namespace MRV2
