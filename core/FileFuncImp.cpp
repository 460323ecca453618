/*
 * Implements the file service on top of BinaryStream for reading and the Platform layer for the
 * rest, turning Platform's true into 0 and false into 1. Copy and WriteAll share ReplaceFile,
 * which commits new content only when it is complete; Copy and ReadAll share OpenForReading.
 * FolderExists and MakeFolders first cut the file name off through a temporary FilePath. The
 * service holds no state of its own between calls.
 */
#include "core/FileFuncImp.h"

#include <climits>
#include <cstdlib>
#include <functional>

#include "core/BinaryStream.h"
#include "core/Core.h"
#include "core/FilePath.h"
#include "core/Stream.h"
#include "platform/File.h"

namespace MRV2 {

namespace {

constexpr int kCopyChunk = 4096;

bool IsSeparator(char ch) { return ch == '\\' || ch == '/'; }

// Writes a new content for path into a private file next to it and puts
// that in place (with the old file's mode bits) only when write() succeeded
// completely: a failed save never loses the old file. 1 as well when the
// file is in use or may not be written. 0 or 1.
int ReplaceFile(const char* path, const std::function<bool(Platform::File&)>& write) {
  Platform::FileReplacement replacement;
  Platform::File temp;
  if (replacement.Begin(path, &temp) != Platform::FileReplacement::Result::Ok) return 1;
  bool ok = write(temp);
  // The work file is closed before Commit puts it in place; when write() failed, Commit is not
  // called at all.
  temp.Close();
  return ok && replacement.Commit() ? 0 : 1;
}

// A file stream opened for reading, or null.
Element* OpenForReading(Core* core, const char* path, Stream** stream) {
  Element* element = core ? core->Create(Kind::BinaryStream, 0) : nullptr;
  auto* file = KindCastAs<BinaryStream>(element);
  *stream = InterfaceOf<Stream>(element);
  // The stream is an interface of the created element, so it is usable only while that element is
  // held; callers put the returned element in a Ref for this.
  if (!file || !*stream || file->SetPath(path) != 0 || (*stream)->SetMode(Stream::ReadOnly) != 0 ||
      (*stream)->Open() != 0) {
    if (element) element->Release();
    *stream = nullptr;
    return nullptr;
  }
  return element;
}

}  // namespace

int FileFuncImp::Destroy() {
  // The entry is cleared before the element goes away, so the Core does not keep a pointer to it;
  // an entry for another element stays.
  if (mCore && mCore->GetInstance(Kind::FileFunc) == this) mCore->SetInstance(Kind::FileFunc, nullptr);
  return ElementBase::Destroy();
}

bool FileFuncImp::FolderPart(const char* path, std::string* out) {
  out->clear();
  Ref<FilePath> split(KindCastAs<FilePath>(mCore ? mCore->Create(Kind::FilePath, 0) : nullptr));
  if (!split || split->SetPath(path) != 0) return false;
  // Removing the file name makes FilePath rebuild its text as drive + folder: "C:\data\a.png"
  // gives "C:\data\". A relative path such as "data/a.png" has neither part, so the result is true
  // with an empty folder.
  split->SetFileName(nullptr);
  if (split->GetPath()) *out = split->GetPath();
  return true;
}

int FileFuncImp::FolderExists(const char* path) {
  std::string folder;
  if (!FolderPart(path, &folder)) return 1;
  // An empty folder part means a relative path, which counts as existing without a disk check.
  if (folder.empty() || !IsSeparator(folder.back())) return 0;
  if (folder.size() > 1) folder.pop_back();  // "/" stays the root
  return Exists(folder.c_str());
}

int FileFuncImp::MakeFolders(const char* path) {
  std::string folder;
  if (!FolderPart(path, &folder)) return 1;
  if (folder.empty()) return 0;
  size_t last = 0;
  // Each separator ends one prefix, so parents are made before their children: "C:\a\b\" yields
  // "C:", "C:\a" and "C:\a\b", of which the first is skipped. A leading or doubled separator
  // yields a part that is skipped too.
  for (size_t i = 0; i < folder.size(); ++i) {
    if (!IsSeparator(folder[i])) continue;
    last = i;
    std::string part = folder.substr(0, i);
    // A drive ("C:") or URL scheme is never made into a folder.
    if (part.empty() || part.back() == ':' || IsSeparator(part.back())) continue;
    // MakeFolder's result is ignored because the Exists call at the end decides, which also
    // accepts a folder someone else made in the meantime.
    if (Exists(part.c_str()) != 0) Platform::MakeFolder(part.c_str());
  }
  // last is still 0 when no separator was found, so this tells that case from a separator at
  // position 0.
  if (!IsSeparator(folder[last])) return 1;
  std::string made = last == 0 ? folder.substr(0, 1) : folder.substr(0, last);
  return Exists(made.c_str());
}

int FileFuncImp::RemoveFolder(const char* path) { return Platform::RemoveFolder(path) ? 0 : 1; }

int FileFuncImp::Exists(const char* path) { return Platform::PathExists(path) ? 0 : 1; }

int FileFuncImp::Copy(const char* sourcePath, const char* destinationPath) {
  Stream* source = nullptr;
  Element* opened = OpenForReading(mCore, sourcePath, &source);
  if (!opened) return 1;
  Ref<Element> keep(opened);
  int size = 0;
  if (source->GetSize(&size) != 0) return 1;
  return ReplaceFile(destinationPath, [&](Platform::File& out) {
    char buffer[kCopyChunk];
    // A 10000-byte file moves in chunks of 4096, 4096 and 1808 bytes; an empty one skips the loop
    // and gives an empty copy.
    for (int left = size; left > 0;) {
      int chunk = left < kCopyChunk ? left : kCopyChunk;
      // Fewer bytes than the source's size claims is a failed copy.
      if (source->Read(buffer, chunk) != chunk) return false;
      if (out.Write(buffer, chunk) != chunk) return false;
      left -= chunk;
    }
    return true;
  });
}

int FileFuncImp::Delete(const char* path) { return Platform::DeleteFile(path) ? 0 : 1; }

int FileFuncImp::Rename(const char* from, const char* to) { return Platform::RenameNoReplace(from, to) ? 0 : 1; }

int FileFuncImp::CreateEmpty(const char* path) {
  Platform::File file;
  if (file.Open(path, Platform::File::WriteOnly, true) != Platform::File::OpenResult::Ok) return 1;
  return file.Truncate(0) ? 0 : 1;
}

int FileFuncImp::WriteAll(const char* path, const void* buffer, int length) {
  // A null buffer is accepted only with length 0, which writes an empty file.
  if (length < 0 || (!buffer && length > 0)) return 1;
  return ReplaceFile(path, [&](Platform::File& out) { return out.Write(buffer, length) == length; });
}

int FileFuncImp::WriteNew(const char* path, const void* buffer, int length) {
  if (length < 0 || (!buffer && length > 0)) return 1;
  return Platform::WriteNewFile(path, buffer, length) ? 0 : 1;
}

int FileFuncImp::ReadAll(const char* path, char** buffer, int* length, int extra) {
  if (!buffer || !length) return 1;
  *buffer = nullptr;
  if (extra < 0) return 1;
  Stream* source = nullptr;
  Element* opened = OpenForReading(mCore, path, &source);
  if (!opened) return 1;
  Ref<Element> keep(opened);
  int size = 0;
  if (source->GetSize(&size) != 0) return 1;
  // Added in 64 bits because size + extra could overflow an int; a total above INT_MAX is refused.
  int64_t total = static_cast<int64_t>(size) + extra;
  if (total > INT_MAX) return 1;
  // malloc(0) may return null, which would look like a failure, so an empty file with no extra
  // still gets one byte.
  char* block = static_cast<char*>(std::malloc(total > 0 ? static_cast<size_t>(total) : 1));
  if (!block) return 1;
  // *buffer and *length are set only after a full read, so on a short read the block is freed here
  // and *buffer stays null.
  if (source->Read(block, size) != size) {
    std::free(block);
    return 1;
  }
  *buffer = block;
  *length = size;
  return 0;
}

}  // namespace MRV2
