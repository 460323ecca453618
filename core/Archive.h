// The archive file: named entries of packed or stored data behind one
// directory, the container in which content travels ("mrv" scene files,
// the installer's payload).
//
// File layout (integers little-endian except the version):
//   0  "MV11"
//   4  major version, 2 bytes big-endian (512 unless set)
//   6  minor version, 2 bytes big-endian (0 unless set)
//   8  "RAW\0", the directory tag
//   12 u32 D: bytes from offset 8 up to the first entry's data
//   16 u32 N: entry count
//   20 N ArchiveEntry records (name, absolute offset, stored size)
//   8 + D: the entries' data, each a piece of entry data (CompressStream)
//
// Entry names compare without regard to ASCII case and use '\' between
// folder parts; extraction turns those into the platform's separators.
#pragma once

#include "core/Element.h"

namespace MRV2 {

class Iterator;
class Stream;

class Archive : public Element {
public:
  static constexpr int kKind = Kind::Archive;
  /// The first bytes of every archive file.
  static constexpr unsigned char kMagic[4] = {'M', 'V', '1', '1'};

  /// Modes (GetMode / SetMode).
  enum Mode : int { Write = 0, Read = 1 };

  virtual short GetMajorVersion() = 0;
  /// 0. Written at Close.
  virtual int SetMajorVersion(short version) = 0;
  virtual short GetMinorVersion() = 0;
  virtual int SetMinorVersion(short version) = 0;
  /// 1 read (the default), 0 write.
  virtual int GetMode() = 0;
  /// Only while no file is open (else 1); 2 is stored as 0. 0.
  virtual int SetMode(int mode) = 0;
  /// Read mode: opens the file and loads its directory. 0; 1 for a missing
  /// file, a file that is not an archive, a directory record that cannot be
  /// read whole or does not end within the directory's stated length, a
  /// directory longer than the file, or more than 65,536 entries; 17 when
  /// the file cannot be opened.
  /// Write mode: starts a new archive for path. It is written into a hidden
  /// file next to path and put in place by Close only when complete, so a
  /// failed write never loses an existing file; the file keeps its mode
  /// bits. 0; 17 when path is in use, exists and may not be written, is a
  /// link leading out of its folder, or the file cannot be made.
  virtual int Open(const char* path) = 0;
  /// 0 while a file is open, 1 otherwise.
  virtual int GetState() = 0;
  /// Ends any entry stream. Write mode: when at least one entry was written,
  /// puts the header and directory in front of the data and replaces path
  /// with the result; without entries path is left as it was (a missing one
  /// is created empty). Read mode: 0. Write mode: 1 when no file was open,
  /// when moving the data or writing the directory failed, or when an entry
  /// could not be written whole; else 0. The directory keeps its entries
  /// until the archive is destroyed.
  virtual int Close() = 0;
  /// An iterator over the directory's ArchiveEntry elements with one
  /// reference for the caller (1 read-only, 2 editable); null for other
  /// modes and without a directory. Give it back with ReleaseEntries.
  virtual Iterator* GetEntries(int mode) = 0;
  virtual int ReleaseEntries(Iterator** iterator) = 0;
  /// Write mode: the Stream that collects a new entry's content, until
  /// CloseWriteEntry. Null while another entry stream is open, in read mode,
  /// for a name of 65535 characters or more, once the directory holds
  /// 65,536 entries, or on failure.
  virtual Stream* CreateEntry(const char* name) = 0;
  /// Packs the entry from CreateEntry and appends it to the file and the
  /// directory. 0; 1 when no entry is being written or it could not be
  /// written whole (it is then still listed, with what arrived). A stream
  /// from OpenEntry is released, with the result 1.
  virtual int CloseWriteEntry() = 0;
  /// Read mode: a Stream over the whole content of the first entry of that
  /// name (ignoring case), unpacked into memory, until CloseReadEntry. Null
  /// when none matches, another entry stream is open, or its data cannot be
  /// read or unpacked.
  virtual Stream* OpenEntry(const char* name) = 0;
  /// Releases the stream from OpenEntry; 1 when none is open (a stream from
  /// CreateEntry is left to CloseWriteEntry), else 0.
  virtual int CloseReadEntry() = 0;
  /// 0 when an entry of that name (ignoring case) exists, else 1.
  virtual int HasEntry(const char* name) = 0;
  /// Copies a local file into a new entry. The source is opened read-only
  /// and must exist. 0, or 1 (nothing is added on failure).
  virtual int AddFile(const char* sourcePath, const char* entryName) = 0;
  /// Writes an entry's content to a local file, replacing it only once the
  /// whole content was written. Folders are not created. 0, or 1.
  virtual int ExtractEntry(const char* destinationPath, const char* entryName) = 0;
  /// Adds every file below folderPath, at every depth, except hidden ones
  /// (names starting with '.') and those inside hidden folders, each as an
  /// entry named by its path relative to the folder with '\' between its
  /// parts. 0, or 1. A missing folder adds nothing. Any other failure
  /// spoils the archive being written (Close then answers 1 and leaves the
  /// target as it was, a missing one missing): a folder with more files
  /// than the directory has room for, or a file whose entry name
  /// ExtractAll would refuse (a name holding '\\', ':' or a control byte),
  /// is refused before anything is added; a file that cannot be read stops
  /// the packing.
  virtual int AddFolder(const char* folderPath) = 0;
  /// Writes, in directory order, every entry whose name begins with prefix
  /// (ignoring case; every entry for a null prefix) below destinationFolder,
  /// named by the rest of its name, creating folders as needed: each is
  /// made and entered from the folder above it, never through a link, and
  /// a folder on the way that is a symbolic link or no folder fails the
  /// call (ArchiveImp::GetRefusedFolder names it). Names that
  /// could leave the folder (".." parts, a leading separator, ':') and an
  /// empty folder text are refused, as are destinations past the file
  /// system's length limits (a part longer than its name limit, a path
  /// longer than its path limit), all before any folder is made. Every
  /// entry goes to a temporary file beside its destination; once all are
  /// written the file system is synced once and the temporaries renamed
  /// into place. 0, or 1 after the first failure, which removes the
  /// temporaries and the folders this call made: the destination stays as
  /// it was.
  virtual int ExtractAll(const char* destinationFolder, const char* prefix) = 0;
};

}  // namespace MRV2
