#include "core/ArchiveImp.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "core/ArchiveEntry.h"
#include "core/BinaryStream.h"
#include "core/BinaryStreamImp.h"
#include "core/ByteOrder.h"
#include "core/CompressStreamImp.h"
#include "core/Core.h"
#include "core/ElementContainer.h"
#include "core/FileFunc.h"
#include "core/FileSystemIterator.h"
#include "core/IO.h"
#include "core/Math3D.h"
#include "core/MemoryStream.h"
#include "core/SafePath.h"
#include "core/Stream.h"
#include "core/String.h"
#include "core/StringUtil.h"
#include "platform/File.h"
#include "platform/FileBatch.h"

namespace MRV2 {

namespace {

constexpr const unsigned char (&kMagic)[4] = Archive::kMagic;
constexpr unsigned char kDirectoryTag[4] = {'R', 'A', 'W', 0};
// Header bytes before the directory tag: magic and version word.
constexpr int kHeadSize = 8;
// The smallest directory record: name length 0, offset and size.
constexpr int kMinRecordSize = 10;
// The directory's own fields before its records: tag, length and count.
constexpr int kDirectoryFixedSize = 12;
// Bulk copies between files and entry streams.
constexpr int kCopyChunk = 64 * 1024;
// An extracted entry is written to its file in pieces of this size, the
// stop check asked between them.
constexpr int64_t kWriteOutPiece = 4 << 20;
// The data move at Close works through one buffer of this size range.
constexpr int64_t kMinMoveBuffer = 4096;
constexpr int64_t kMaxMoveBuffer = 1 << 20;

bool IsSeparator(char ch) { return ch == '\\' || ch == '/'; }

// True when the first kHeadSize + 4 bytes of a file are an archive's
// header: magic, version word, directory tag.
bool IsHeader(const unsigned char* head) {
  return std::memcmp(head, kMagic, 4) == 0 && std::memcmp(head + kHeadSize, kDirectoryTag, 4) == 0;
}

// True when every part of a relative entry path is a safe name; one
// leading separator is allowed.
bool HasOnlySafeParts(const char* text) {
  if (IsSeparator(*text)) ++text;
  std::string part;
  for (const char* p = text;; ++p) {
    if (*p == 0 || IsSeparator(*p)) {
      if (!IsSafeName(part.c_str())) return false;
      if (*p == 0) return true;
      part.clear();
    } else {
      part += *p;
    }
  }
}

// A caseless ASCII prefix test.
bool StartsWithNoCase(const char* text, const char* prefix) {
  for (; *prefix; ++text, ++prefix) {
    char a = *text;
    char b = *prefix;
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
    if (a != b) return false;
  }
  return true;
}

// Makes an element of a kind and casts it; null when it cannot be made.
template <class T>
Ref<T> MakeRef(Core* core) {
  return Ref<T>(KindCastAs<T>(core ? core->Create(T::kKind, 0) : nullptr));
}

}  // namespace

int ArchiveImp::Init() {
  if (!mCore) return 1;
  mDirectory = static_cast<ElementContainer*>(mCore->Create(Kind::ElementContainer, 0));
  if (!mDirectory) return 1;
  mDirectory->AddRef();
  mStringUtil = static_cast<StringUtil*>(mCore->Create(Kind::StringUtil, 0));
  if (!mStringUtil) return 1;
  mStringUtil->AddRef();
  return 0;
}

int ArchiveImp::Destroy() {
  Close();
  ReleaseAndClear(mDirectory);
  ReleaseAndClear(mStringUtil);
  return ElementBase::Destroy();
}

int ArchiveImp::SetMajorVersion(short version) {
  mMajorVersion = static_cast<unsigned short>(version);
  return 0;
}

int ArchiveImp::SetMinorVersion(short version) {
  mMinorVersion = static_cast<unsigned short>(version);
  return 0;
}

int ArchiveImp::SetMode(int mode) {
  if (GetState() != 1) return 1;
  mMode = mode == Read ? Read : Write;
  return 0;
}

int ArchiveImp::GetState() {
  Stream* stream = InterfaceOf<Stream>(mFile);
  return stream ? stream->GetState() : 1;
}

int ArchiveImp::OpenFile(const char* path, int streamMode, Platform::File* open) {
  Element* element = mCore->Create(Kind::BinaryStream, 0);
  mFile = KindCastAs<BinaryStream>(element);
  if (!mFile) {
    if (element) element->Release();
    return 1;
  }
  mFile->AddRef();
  Stream* stream = InterfaceOf<Stream>(mFile);
  if (mFile->SetPath(path) != 0) return 1;
  stream->SetMode(streamMode);
  // Every stream of this kind is a BinaryStreamImp.
  return open ? static_cast<BinaryStreamImp*>(mFile)->OpenOn(std::move(*open)) : stream->Open();
}

void ArchiveImp::ReleaseFile() {
  if (Stream* stream = InterfaceOf<Stream>(mFile)) {
    if (stream->GetState() == 0) stream->Close();
  }
  ReleaseAndClear(mFile);
}

bool HasArchiveHeader(Platform::File& file) {
  unsigned char head[kHeadSize + 4];
  return file.Read(head, sizeof head) == static_cast<int64_t>(sizeof head) && IsHeader(head);
}

int ArchiveImp::Open(const char* path) {
  if (mFile) return 1;  // one Open-Close cycle at a time
  mEntryCount = -1;
  return mMode == Read ? OpenForReading(path) : OpenForWriting(path);
}

int ArchiveImp::OpenForReading(const char* path) {
  int result = OpenFile(path, Stream::ReadOnly);
  if (result != 0) return result;
  result = ReadDirectory();
  if (result != 0) {
    // A directory that cannot be read whole is not used at all.
    ScopedIterator clear(mDirectory, IteratorType::Empty);
    mEntryCount = 0;
  }
  return result;
}

int ArchiveImp::ReadDirectory() {
  Stream* file = InterfaceOf<Stream>(mFile);
  unsigned char head[kHeadSize + 4];
  if (file->Read(head, sizeof head) != static_cast<int>(sizeof head)) return 1;
  if (!IsHeader(head)) return 1;
  mMajorVersion = LoadU16BigEndian(head + 4);
  mMinorVersion = LoadU16BigEndian(head + 6);
  int lengthWord = 0;
  int count = 0;
  if (file->ReadInt32(&lengthWord) != 4 || file->ReadInt32(&count) != 4) return 1;
  // The directory (tag, length, count and records) spans D bytes from
  // offset 8; it must hold its own first 12 bytes and lie inside the file.
  const int64_t directoryLength = static_cast<uint32_t>(lengthWord);
  const int64_t recordRoom = directoryLength - kDirectoryFixedSize;
  if (recordRoom < 0 || !StreamHasRoomFor(file, recordRoom, 1)) return 1;
  if (count <= 0) return 0;
  if (count > kMaxEntries) return 1;
  // Every record takes at least kMinRecordSize bytes: a count the directory
  // cannot hold is refused before any record is read.
  if (static_cast<int64_t>(count) * kMinRecordSize > recordRoom) return 1;
  const int64_t directoryEnd = kHeadSize + directoryLength;
  ScopedIterator append(mDirectory, IteratorType::Edit);
  if (!append) return 1;
  for (int i = 0; i < count; ++i) {
    Ref<ArchiveEntry> entry = MakeRef<ArchiveEntry>(mCore);
    IO* record = InterfaceOf<IO>(entry.get());
    if (!record) return 1;
    if (record->Read(file, nullptr) != 0) return 1;
    int end = 0;
    if (file->Tell(&end) != 0 || end > directoryEnd) return 1;
    if (append->Append(entry.get()) != 0) return 1;
  }
  return 0;
}

int ArchiveImp::OpenForWriting(const char* path) {
  if (!path || !*path) return 17;
  // Another open of the target, a file that may not be written, or a
  // folder in its place: the archive could not be put there.
  Platform::File work;
  if (mReplacement.Begin(path, &work) != Platform::FileReplacement::Result::Ok) return 17;
  // The archive is written into the work file's own descriptor.
  int result = OpenWriting(mReplacement.WorkPath().c_str(), &work);
  if (result != 0) mReplacement.Abandon();
  return result;
}

int ArchiveImp::OpenForWritingInto(Platform::File* work) {
  if (mFile || mMode != Write || !work || !work->IsOpen()) return 1;
  mEntryCount = -1;
  mReplacement.Abandon();
  return OpenWriting("", work);
}

int ArchiveImp::OpenWriting(const char* path, Platform::File* work) {
  mEntryFailed = false;
  mStopped = false;
  const int result = OpenFile(path, Stream::ReadWrite, work);
  if (result != 0) ReleaseAndClear(mFile);
  return result;
}

int ArchiveImp::Close() {
  if (mEntryStream) {
    CloseWriteEntry();
    CloseReadEntry();
  }
  if (mMode == Read) {
    ReleaseFile();
    return 0;
  }
  int result = GetState();
  // An archive that lacks an entry is never put in place: its directory
  // is not worth writing.
  if (result == 0 && !mUnchanged && !mEntryFailed) {
    // Memory for the directory that runs out fails the archive (a close
    // also runs as the archive is let go, where nothing may be thrown).
    try {
      if (WriteDirectory() != 0) result = 1;
    } catch (const std::bad_alloc&) {
      LoadBudget::NoteOutOfMemory();
      result = 1;
    }
  }
  if (Stream* stream = InterfaceOf<Stream>(mFile)) {
    if (stream->GetState() == 0 && stream->Close() != 0) result = 1;
  }
  ReleaseAndClear(mFile);
  return FinishWrite(result);
}

int ArchiveImp::FinishWrite(int result) {
  if (mReplacement.WorkPath().empty()) return result;
  if (mEntryFailed) result = 1;
  // Nothing written: the target stays as it was; a missing one is made
  // empty, as opening it for writing always did.
  bool keepTarget = mUnchanged && Platform::PathExists(mReplacement.TargetPath().c_str());
  if (result == 0 && !keepTarget) {
    // The last moment a stop leaves the target as it was.
    if (StopAsked() || !mReplacement.Commit()) result = 1;
  }
  mReplacement.Abandon();
  return result;
}

int ArchiveImp::WriteDirectory() {
  Stream* file = InterfaceOf<Stream>(mFile);
  std::vector<ArchiveEntry*> entries;
  {
    ScopedIterator it(mDirectory, IteratorType::Read);
    if (!it) return 1;
    for (it->First(); !it->IsEnd(); it->Next()) {
      auto* entry = KindCastAs<ArchiveEntry>(static_cast<Element*>(it->GetCurrent()));
      if (entry) entries.push_back(entry);
    }
  }
  // The end of the data, which starts at offset 0.
  int64_t dataEnd = 0;
  for (ArchiveEntry* entry : entries) {
    if (entry->GetOffset() < 0 || entry->GetSize() < 0) return 1;
    int64_t end = static_cast<int64_t>(entry->GetOffset()) + entry->GetSize();
    if (end > dataEnd) dataEnd = end;
  }

  // Measure the directory: tag, length, count and the records.
  Ref<MemoryStream> measure = MakeRef<MemoryStream>(mCore);
  Stream* block = InterfaceOf<Stream>(measure.get());
  if (!block) return 1;
  block->Write(kDirectoryTag, 4);
  block->WriteInt32(0);
  block->WriteInt32(static_cast<int>(entries.size()));
  for (ArchiveEntry* entry : entries) {
    IO* record = InterfaceOf<IO>(entry);
    if (!record || record->Write(block, nullptr) != 0) return 1;
  }
  int directoryLength = 0;
  block->GetSize(&directoryLength);
  int64_t shift = static_cast<int64_t>(directoryLength) + kHeadSize;
  if (dataEnd + shift > INT32_MAX) return 1;

  // The real directory, with the offsets the data has once moved.
  for (ArchiveEntry* entry : entries) entry->SetOffset(static_cast<int>(entry->GetOffset() + shift));
  block->Seek(0);
  block->Write(kDirectoryTag, 4);
  block->WriteInt32(directoryLength);
  block->WriteInt32(static_cast<int>(entries.size()));
  for (ArchiveEntry* entry : entries) InterfaceOf<IO>(entry)->Write(block, nullptr);
  int written = 0;
  block->GetSize(&written);
  if (written != directoryLength) return 1;

  // Move the data forward by shift bytes, from its end backwards, so that no
  // write reaches data not yet read.
  int64_t bufferSize = PowerOfTwoNotBelow(dataEnd);
  if (bufferSize < kMinMoveBuffer) bufferSize = kMinMoveBuffer;
  if (bufferSize > kMaxMoveBuffer) bufferSize = kMaxMoveBuffer;
  std::vector<unsigned char> buffer;
  try {
    buffer.resize(static_cast<size_t>(bufferSize));
  } catch (...) {
    LoadBudget::NoteOutOfMemory();
    return 1;
  }
  for (int64_t at = dataEnd; at > 0;) {
    if (at != dataEnd && StopAsked()) return 1;
    int chunk = static_cast<int>(at < bufferSize ? at : bufferSize);
    at -= chunk;
    if (file->Seek(static_cast<int>(at)) != 0 || file->Read(buffer.data(), chunk) != chunk) return 1;
    if (file->Seek(static_cast<int>(at + shift)) != 0 || file->Write(buffer.data(), chunk) != chunk) return 1;
  }

  // Header and directory in front; the file ends after the data.
  unsigned char head[kHeadSize];
  std::memcpy(head, kMagic, 4);
  StoreU16BigEndian(head + 4, mMajorVersion);
  StoreU16BigEndian(head + 6, mMinorVersion);
  std::vector<unsigned char> directory(static_cast<size_t>(directoryLength));
  block->Seek(0);
  if (block->Read(directory.data(), directoryLength) != directoryLength) return 1;
  if (file->Seek(0) != 0 || file->Write(head, kHeadSize) != kHeadSize) return 1;
  if (file->Write(directory.data(), directoryLength) != directoryLength) return 1;
  if (file->Seek(static_cast<int>(dataEnd + shift)) != 0) return 1;
  return file->GetError() ? 1 : 0;
}

int ArchiveImp::EntryCount() {
  if (mEntryCount < 0) {
    ScopedIterator it(mDirectory, IteratorType::Read);
    if (!it) return kMaxEntries;
    mEntryCount = it->GetCount();
  }
  return mEntryCount;
}

Iterator* ArchiveImp::GetEntries(int mode) {
  if (!mDirectory || (mode != IteratorType::Read && mode != IteratorType::Edit)) return nullptr;
  // Whoever edits the directory may change its length: it is counted anew
  // when next needed.
  if (mode == IteratorType::Edit) mEntryCount = -1;
  return mDirectory->GetIterator(mode);
}

int ArchiveImp::ReleaseEntries(Iterator** iterator) {
  if (!mDirectory || !iterator || !*iterator) return 1;
  return mDirectory->ReleaseIterator(iterator);
}

Stream* ArchiveImp::CreateEntry(const char* name) {
  if (mEntryStream || mMode != Write || GetState() != 0) return nullptr;
  if (name && std::strlen(name) > static_cast<size_t>(kMaxNameLength)) return nullptr;
  // A directory readers would refuse is never written.
  if (EntryCount() >= kMaxEntries) return nullptr;
  Stream* file = InterfaceOf<Stream>(mFile);
  int offset = -1;
  if (file->Tell(&offset) != 0 || offset < 0) return nullptr;
  Ref<CompressStream> stream = MakeRef<CompressStream>(mCore);
  Ref<ArchiveEntry> entry = MakeRef<ArchiveEntry>(mCore);
  Stream* content = InterfaceOf<Stream>(stream.get());
  if (!content || !entry) return nullptr;
  stream->SetTargetStream(file);
  content->SetMode(Stream::WriteOnly);
  if (content->Open() != 0) return nullptr;
  if (name && entry->SetName(name) != 0) {
    Imp(stream.get())->Discard();
    return nullptr;
  }
  entry->SetOffset(offset);
  // A large entry is packed in steps, the stop check asked between them.
  Imp(stream.get())->SetStopCheck(mStopCheck);
  mEntryStream = stream.Detach();
  mPendingEntry = entry.Detach();
  return content;
}

void ArchiveImp::AbandonWriteEntry() {
  if (mEntryStream) Imp(mEntryStream)->Discard();
  ReleaseAndClear(mEntryStream);
  ReleaseAndClear(mPendingEntry);
}

int ArchiveImp::CloseWriteEntry() {
  if (!mEntryStream) return 1;
  Stream* content = InterfaceOf<Stream>(mEntryStream);
  if (!mPendingEntry) {
    // The open stream reads an entry: it ends all the same.
    content->Close();
    ReleaseAndClear(mEntryStream);
    return 1;
  }
  int result = content->Close() == 0 ? 0 : 1;
  if (Imp(mEntryStream)->WasStopped()) mStopped = true;
  int end = -1;
  InterfaceOf<Stream>(mFile)->Tell(&end);
  if (end < mPendingEntry->GetOffset()) {
    result = 1;
  } else {
    mPendingEntry->SetSize(end - mPendingEntry->GetOffset());
  }
  {
    ScopedIterator append(mDirectory, IteratorType::Edit);
    if (!append || append->Append(mPendingEntry) != 0)
      result = 1;
    else if (mEntryCount >= 0)
      ++mEntryCount;
  }
  mUnchanged = false;
  if (result != 0) mEntryFailed = true;
  ReleaseAndClear(mEntryStream);
  ReleaseAndClear(mPendingEntry);
  return result;
}

ArchiveEntry* ArchiveImp::FindEntry(const char* name) {
  if (!name) return nullptr;
  ScopedIterator it(mDirectory, IteratorType::Read);
  if (!it) return nullptr;
  for (it->First(); !it->IsEnd(); it->Next()) {
    auto* entry = KindCastAs<ArchiveEntry>(static_cast<Element*>(it->GetCurrent()));
    const char* entryName = entry ? entry->GetName() : nullptr;
    if (mStringUtil->CompareNoCase(entryName ? entryName : "", name) == 0) return entry;
  }
  return nullptr;
}

Stream* ArchiveImp::OpenEntryStream(ArchiveEntry* entry, int64_t limit, LoadBudget* budget, bool unpackOnRead,
                                    bool* beyondLimit) {
  if (beyondLimit) *beyondLimit = false;
  if (!entry || mEntryStream || mMode != Read || GetState() != 0) return nullptr;
  Stream* file = InterfaceOf<Stream>(mFile);
  if (entry->GetOffset() < 0 || file->Seek(entry->GetOffset()) != 0) return nullptr;
  Ref<CompressStream> stream = MakeRef<CompressStream>(mCore);
  Stream* content = InterfaceOf<Stream>(stream.get());
  if (!content) {
    if (beyondLimit) *beyondLimit = true;
    return nullptr;
  }
  stream->SetEntry(entry);
  stream->SetSourceStream(file);
  content->SetMode(Stream::ReadOnly);
  Imp(stream.get())->SetContentLimit(limit);
  Imp(stream.get())->SetUnpackOnRead(unpackOnRead);
  Imp(stream.get())->SetLoadBudget(budget);
  if (content->Open() != 0) {
    if (beyondLimit) *beyondLimit = content->GetError() == 2;
    return nullptr;
  }
  mEntryStream = stream.Detach();
  return content;
}

Stream* ArchiveImp::OpenEntry(const char* name) {
  if (mEntryStream) return nullptr;
  return OpenEntryStream(FindEntry(name));
}

Stream* ArchiveImp::OpenEntryWithin(const char* name, int64_t limit, LoadBudget* budget, bool unpackOnRead,
                                    bool* beyondLimit) {
  if (beyondLimit) *beyondLimit = false;
  if (mEntryStream) return nullptr;
  return OpenEntryStream(FindEntry(name), limit, budget, unpackOnRead, beyondLimit);
}

int ArchiveImp::CloseReadEntry() {
  if (!mEntryStream || mPendingEntry) return 1;
  InterfaceOf<Stream>(mEntryStream)->Close();
  ReleaseAndClear(mEntryStream);
  return 0;
}

int ArchiveImp::HasEntry(const char* name) { return FindEntry(name) ? 0 : 1; }

int ArchiveImp::CopyFileToEntry(const char* sourcePath, const char* entryName) {
  Ref<BinaryStream> source = MakeRef<BinaryStream>(mCore);
  Stream* input = InterfaceOf<Stream>(source.get());
  if (!input || source->SetPath(sourcePath) != 0) return 1;
  // Read-only: a missing source fails instead of being created.
  input->SetMode(Stream::ReadOnly);
  int opened = input->Open();
  if (opened != 0) return opened;
  int size = 0;
  if (input->GetSize(&size) != 0) return 1;
  Stream* output = CreateEntry(entryName);
  if (!output) return 1;
  std::vector<char> buffer;
  try {
    buffer.resize(static_cast<size_t>(size < kCopyChunk ? (size > 0 ? size : 1) : kCopyChunk));
  } catch (...) {
    LoadBudget::NoteOutOfMemory();
    AbandonWriteEntry();
    return 1;
  }
  for (int left = size; left > 0;) {
    // The copy of a large file can be stopped between its chunks.
    if (left != size && StopAsked()) {
      AbandonWriteEntry();
      return 1;
    }
    int chunk = left < kCopyChunk ? left : kCopyChunk;
    if (input->Read(buffer.data(), chunk) != chunk || output->Write(buffer.data(), chunk) != chunk) {
      AbandonWriteEntry();
      return 1;
    }
    left -= chunk;
  }
  return CloseWriteEntry();
}

int ArchiveImp::AddFile(const char* sourcePath, const char* entryName) {
  if (!sourcePath) return 1;
  return CopyFileToEntry(sourcePath, entryName);
}

int ArchiveImp::WriteEntryContent(const char* destinationPath) {
  CompressStreamImp* content = Imp(mEntryStream);
  Ref<FileFunc> files = Ref<FileFunc>::Adopt(AcquireInstanceAs<FileFunc>(mCore));
  if (!files) return 1;
  return files->WriteAll(destinationPath, content->GetContent(), content->GetContentSize()) == 0 ? 0 : 1;
}

bool ArchiveImp::WriteOutContent(Platform::File* file) {
  CompressStreamImp* content = Imp(mEntryStream);
  const int64_t size = content->GetContentSize();
  if (size <= 0) return true;
  const unsigned char* bytes = content->GetContent();
  if (!bytes) return false;
  for (int64_t done = 0; done < size;) {
    if (done != 0 && StopAsked()) return false;
    const int64_t piece = size - done < kWriteOutPiece ? size - done : kWriteOutPiece;
    if (file->Write(bytes + done, piece) != piece) return false;
    done += piece;
  }
  return true;
}

int ArchiveImp::ExtractEntry(const char* destinationPath, const char* entryName) {
  if (!destinationPath || HasEntry(entryName) != 0) return 1;
  if (!OpenEntry(entryName)) return 1;
  int result = WriteEntryContent(destinationPath);
  CloseReadEntry();
  return result;
}

int ArchiveImp::AddFolder(const char* folderPath) {
  if (!folderPath || !*folderPath || mMode != Write || GetState() != 0) return 1;
  std::string root = folderPath;
  if (!IsSeparator(root.back())) root += '/';
  if (!Platform::IsFolder(root.c_str())) return 1;
  mFailedEntry.clear();
  mStopped = false;
  if (AddFolderFiles(root) == 0) return 0;
  // The archive no longer stands for what it was asked to hold: Close
  // leaves the target as it was.
  mEntryFailed = true;
  return 1;
}

int ArchiveImp::AddFolderFiles(const std::string& root) {
  Ref<FileSystemIterator> walk = MakeRef<FileSystemIterator>(mCore);
  if (!walk) return 1;
  walk->SetRoot(root.c_str());
  walk->SetReportFolders(0);
  walk->SetCollect(1);
  if (walk->Run(nullptr) != 0) return 1;
  std::vector<std::string> files;
  Iterator* results = walk->GetResults(nullptr);
  if (!results) return 1;
  for (results->First(); !results->IsEnd(); results->Next()) {
    auto* path = KindCastAs<String>(static_cast<Element*>(results->GetCurrent()));
    if (path && path->GetText()) files.emplace_back(path->GetText());
  }
  walk->ReleaseResults(&results);
  // The same folder always gives the same archive, whatever order the
  // file system lists it in.
  std::sort(files.begin(), files.end());
  // Everything that can be known before writing is checked first: a '\\'
  // inside a file name would read as a folder separator, and the directory
  // has room for a limited number of entries.
  if (files.size() > static_cast<size_t>(kMaxEntries - EntryCount())) return 1;
  std::vector<std::string> entryNames;
  entryNames.reserve(files.size());
  for (const std::string& relative : files) {
    std::string entryName = relative;
    std::replace(entryName.begin(), entryName.end(), '/', '\\');
    // Only names extracting accepts are packed.
    if (relative.find('\\') != std::string::npos || relative.size() > static_cast<size_t>(kMaxNameLength) ||
        !IsExtractableName(entryName.c_str())) {
      mFailedEntry = relative;
      return 1;
    }
    entryNames.push_back(std::move(entryName));
  }
  for (size_t i = 0; i < files.size(); ++i) {
    if (StopAsked()) return 1;
    if (CopyFileToEntry((root + files[i]).c_str(), entryNames[i].c_str()) != 0) {
      if (!mStopped) mFailedEntry = files[i];
      return 1;
    }
  }
  return 0;
}

bool ArchiveImp::StopAsked() {
  if (!mStopCheck || !mStopCheck()) return false;
  mStopped = true;
  return true;
}

bool ArchiveImp::IsExtractableName(const char* name) {
  return name && *name != 0 && !IsSeparator(name[0]) && HasOnlySafeParts(name);
}

int ArchiveImp::ExtractAll(const char* destinationFolder, const char* prefix) {
  mFailedEntry.clear();
  mRefusedFolder.clear();
  mRefusedFolderKind = Platform::PathKind::Missing;
  mStopped = false;
  // An empty folder would put every entry at the root of the file system.
  if (!destinationFolder || !*destinationFolder) return 1;
  std::string base = destinationFolder;
  while (!base.empty() && IsSeparator(base.back())) base.pop_back();
  std::vector<Ref<ArchiveEntry>> entries;
  {
    ScopedIterator it(mDirectory, IteratorType::Read);
    if (!it) return 1;
    for (it->First(); !it->IsEnd(); it->Next()) {
      auto* entry = KindCastAs<ArchiveEntry>(static_cast<Element*>(it->GetCurrent()));
      const char* name = entry ? entry->GetName() : nullptr;
      if (!name) name = "";
      if (prefix && !StartsWithNoCase(name, prefix)) continue;
      entries.emplace_back(entry);
    }
  }
  size_t prefixLength = prefix ? std::strlen(prefix) : 0;
  // Every destination is known to be acceptable before anything is made.
  // The batch walks the folders below base by descriptor, never through a
  // link, so no destination can lead out of it.
  Platform::FileBatch batch(base.empty() ? "/" : base.c_str());
  std::vector<std::string> destinations;
  destinations.reserve(entries.size());
  for (const Ref<ArchiveEntry>& entry : entries) {
    const char* name = entry->GetName() ? entry->GetName() : "";
    const char* rest = name + prefixLength;
    // The destination is built from the name: refuse anything that could
    // leave the destination folder, that names no file, or that the file
    // system could not hold.
    if (!IsExtractableName(name) || !HasOnlySafeParts(rest)) {
      mFailedEntry = name;
      return 1;
    }
    std::string destination = base;
    if (!IsSeparator(rest[0])) destination += '\\';
    destination += rest;
    if (!batch.WithinLengthLimits(destination.c_str())) {
      mFailedEntry = name;
      return 1;
    }
    destinations.push_back(std::move(destination));
  }
  // A failure from here on leaves the batch to remove what it made.
  const auto refused = [this, &batch] {
    mRefusedFolder = batch.RefusedPart();
    mRefusedFolderKind = batch.RefusedKind();
    return 1;
  };
  for (size_t i = 0; i < entries.size(); ++i) {
    if (StopAsked()) {
      mFailedEntry.clear();
      return 1;
    }
    const std::string& destination = destinations[i];
    mFailedEntry = entries[i]->GetName() ? entries[i]->GetName() : "";
    if (!batch.MakeFolders(destination.c_str())) return refused();
    if (!OpenEntryStream(entries[i].get())) return 1;
    Platform::File file;
    bool written = batch.Add(destination.c_str(), &file);
    if (!written) refused();
    if (written) written = WriteOutContent(&file);
    file.Close();
    CloseReadEntry();
    if (mStopped) mFailedEntry.clear();
    if (!written) return 1;
  }
  mFailedEntry.clear();
  // Every file is written and synced before any is put in place; a stop
  // until then leaves the destination as it was.
  if (!batch.Sync()) return refused();
  if (StopAsked()) return 1;
  return batch.Commit() ? 0 : refused();
}

}  // namespace MRV2
