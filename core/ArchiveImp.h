#pragma once

#include <string>

#include "core/Archive.h"
#include "platform/File.h"

namespace MRV2 {

class ArchiveEntry;
class BinaryStream;
class CompressStream;
class ElementContainer;
class LoadBudget;
class StringUtil;

class ArchiveImp final : public ElementBase<Archive> {
public:
  /// Names an entry record can carry (its length word counts the zero).
  static constexpr int kMaxNameLength = 65534;
  /// The most entries a directory may hold, read or written.
  static constexpr int kMaxEntries = 65536;

  explicit ArchiveImp(Core* core) : ElementBase(core) {}

  /// Makes the directory and the text service; 1 without them.
  int Init() override;
  /// Closes (finishing a written archive), then releases the directory.
  int Destroy() override;
  int GetKind() override { return Kind::Archive; }

  short GetMajorVersion() override { return static_cast<short>(mMajorVersion); }
  int SetMajorVersion(short version) override;
  short GetMinorVersion() override { return static_cast<short>(mMinorVersion); }
  int SetMinorVersion(short version) override;
  int GetMode() override { return mMode; }
  int SetMode(int mode) override;
  int Open(const char* path) override;
  int GetState() override;
  int Close() override;
  Iterator* GetEntries(int mode) override;
  int ReleaseEntries(Iterator** iterator) override;
  Stream* CreateEntry(const char* name) override;
  int CloseWriteEntry() override;
  Stream* OpenEntry(const char* name) override;
  int CloseReadEntry() override;
  int HasEntry(const char* name) override;
  int AddFile(const char* sourcePath, const char* entryName) override;
  int ExtractEntry(const char* destinationPath, const char* entryName) override;
  int AddFolder(const char* folderPath) override;
  int ExtractAll(const char* destinationFolder, const char* prefix) override;

  /// Opens the named entry for reading as OpenEntry does, the unpacked size
  /// it states bounded by limit bytes (0: no bound) and what it unpacks
  /// charged to budget (null: to none, see
  /// CompressStreamImp::SetLoadBudget); unpackOnRead: a packed entry is
  /// unpacked as it is read (see CompressStreamImp::SetUnpackOnRead). Null
  /// on failure; *beyondLimit (when given) then tells whether the entry was
  /// refused for its size, the budget could not cover it or memory could
  /// not be had.
  Stream* OpenEntryWithin(const char* name, int64_t limit, LoadBudget* budget, bool unpackOnRead,
                          bool* beyondLimit);

  /// True when extracting can make a file of this entry name: it is not
  /// empty, does not start with a separator, and every part between
  /// separators is a safe file name (no '.' or '..', no ':', '/' or
  /// control byte). Packing a folder refuses the files whose entry names
  /// fail it, so that what is packed can be extracted again.
  static bool IsExtractableName(const char* name);
  /// The entry (for AddFolder: the file's path relative to the folder)
  /// that made the last AddFolder or ExtractAll fail; empty when none did,
  /// or when the failure was not one entry's.
  const std::string& GetFailedEntryName() const { return mFailedEntry; }
  /// The folder on the way to an entry's destination that made the last
  /// ExtractAll fail for what stands there, never followed: a symbolic link
  /// (even one that leads inside the destination folder) or something that
  /// is no folder. Its path is the destination folder's text, then '/' and
  /// the entry's parts up to it; empty when no folder was refused.
  const std::string& GetRefusedFolder() const { return mRefusedFolder; }
  /// What stood at GetRefusedFolder: Platform::PathKind::Link for a link,
  /// else the kind of what is no folder; Missing when none was refused.
  Platform::PathKind GetRefusedFolderKind() const { return mRefusedFolderKind; }
  /// A check asked before each file AddFolder copies and each entry
  /// ExtractAll writes, between the pieces of a large one (as it is copied,
  /// packed, moved behind the directory or written out), and once more
  /// just before the result is put in place (Close renaming the written
  /// archive over its target, ExtractAll renaming its files): when it
  /// answers true the call fails there, as any failure does, leaving the
  /// target as it was. A program passes its stop request. Null (the
  /// default): never asked.
  void SetStopCheck(bool (*stopRequested)()) { mStopCheck = stopRequested; }
  /// True when the last AddFolder or ExtractAll, or the Close of an archive
  /// written since Open, ended because the stop check answered true.
  bool WasStopped() const { return mStopped; }
  /// Opens an archive in write mode (SetMode(Write)) into work, a file
  /// already open for reading and writing from its start (a save's work
  /// file), which it takes: Close writes the archive there and cuts it, and
  /// puts nothing in place nor syncs it; the caller does. 0, or 1 when not
  /// in write mode, already open or work is not open.
  int OpenForWritingInto(Platform::File* work);

private:
  ~ArchiveImp() override = default;

  int OpenForReading(const char* path);
  int OpenForWriting(const char* path);
  /// Opens the stream of an archive to write at path (the path it has;
  /// open, when given, is the file it writes, taken); 0 or nonzero.
  int OpenWriting(const char* path, Platform::File* open);
  /// Makes the archive file's stream element for path in the given stream
  /// mode and opens it, over open when given (taken) else by path; its Open
  /// result (1 when it cannot be made).
  int OpenFile(const char* path, int streamMode, Platform::File* open = nullptr);
  void ReleaseFile();
  /// Loads the header and directory of a file just opened for reading.
  int ReadDirectory();
  /// Puts header and directory in front of the written data; 0 or 1.
  int WriteDirectory();
  /// Ends a written archive: the file is put in place of the target path
  /// when complete, else dropped. result is what Close reports so far.
  int FinishWrite(int result);
  /// The first entry of that name ignoring case, or null. No reference.
  ArchiveEntry* FindEntry(const char* name);
  /// Opens an entry stream over entry's content; null on failure (with
  /// *beyondLimit, when given, true for a piece past the limit or memory
  /// that could not be had).
  Stream* OpenEntryStream(ArchiveEntry* entry, int64_t limit = 0, LoadBudget* budget = nullptr,
                          bool unpackOnRead = false, bool* beyondLimit = nullptr);
  /// Drops the entry being written without adding anything.
  void AbandonWriteEntry();
  /// The directory's length, counted only after someone else edited it;
  /// kMaxEntries when it cannot be counted.
  int EntryCount();
  /// True (noting it for WasStopped) when the stop check asks to stop.
  bool StopAsked();
  /// Lists the files below root (ending in a separator), checks that they
  /// fit the directory and copies each into an entry; 0 or 1.
  int AddFolderFiles(const std::string& root);
  /// Copies a file into a new entry; 0 or nonzero.
  int CopyFileToEntry(const char* sourcePath, const char* entryName);
  /// Writes the open entry stream's content to path; 0 or 1.
  int WriteEntryContent(const char* destinationPath);
  /// Writes the open entry stream's content to file in pieces, asking the
  /// stop check between them; false when a write fails or it stopped.
  bool WriteOutContent(Platform::File* file);

  ElementContainer* mDirectory = nullptr;
  StringUtil* mStringUtil = nullptr;
  BinaryStream* mFile = nullptr;
  CompressStream* mEntryStream = nullptr;
  ArchiveEntry* mPendingEntry = nullptr;
  unsigned short mMajorVersion = 512;
  unsigned short mMinorVersion = 0;
  bool mUnchanged = true;
  // The directory's length, or -1 after an edit through GetEntries.
  int mEntryCount = 0;
  int mMode = Read;
  // Write mode: the file the finished archive replaces with the hidden
  // file it is written into, and whether an entry could not be written
  // whole.
  Platform::FileReplacement mReplacement;
  bool mEntryFailed = false;
  std::string mFailedEntry;
  std::string mRefusedFolder;
  Platform::PathKind mRefusedFolderKind = Platform::PathKind::Missing;
  bool (*mStopCheck)() = nullptr;
  bool mStopped = false;
};

/// The ArchiveImp behind an Archive (every one is).
inline ArchiveImp* Imp(Archive* archive) { return static_cast<ArchiveImp*>(archive); }

/// True when the open file starts with an archive's header: the magic, a
/// version word and the directory tag. Reads those bytes from where the
/// file stands. Any thread.
bool HasArchiveHeader(Platform::File& file);

}  // namespace MRV2
