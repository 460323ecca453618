// mrvarchive: lists, packs and extracts archive files ("mrv" content and
// every other file in the engine's archive format) with the engine's own
// Archive class.
//
// Usage:
//   mrvarchive list FILE             one line per entry, in directory
//                                    order: unpacked size, stored size,
//                                    name (control characters written as
//                                    \x and two lower-case hex digits,
//                                    e.g. \x01)
//   mrvarchive pack FILE FOLDER      every file below FOLDER (hidden ones
//                                    excepted) into a new FILE, named by its
//                                    path relative to FOLDER; on failure
//                                    FILE is left as it was; FILE may not
//                                    lie inside FOLDER
//   mrvarchive extract FILE FOLDER   every entry of FILE below FOLDER, all
//                                    or nothing; the folders below FOLDER
//                                    are made and entered one by one, never
//                                    through a link ("FOLDER/sub is a
//                                    link", "FOLDER/sub is not a folder")
//
// Entry names keep '\' between folder parts inside the archive; extraction
// turns them into '/', and refuses names that would leave FOLDER or hold
// ':' or a control character; packing refuses a file of such a name. What
// stands in place of a file is named in the words every program uses: a
// list or extract of a pipe ("FILE is a pipe, not a file"), a pack onto
// one, checked before the work ("cannot write FILE: it is a pipe, not a
// file"), an extract onto one inside FOLDER. Exits 0
// on success, 1 with a one-line message on any failure, 2 on bad usage.
// SIGINT, SIGTERM and SIGHUP end the program in order at the next entry,
// between the pieces of a large one, or just before FILE or the extracted
// files are put in place, with exit code 1: a list stops there, a stopped
// pack leaves FILE as it was, a stopped extract leaves nothing; the
// per-run folder goes. A second one ends the process at once (what it was
// writing may then stay, as after a kill). Ignored at the start (nohup)
// they stay ignored. A list whose reader went away
// (`mrvarchive list FILE | head -1`) ends as a stop does.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/Archive.h"
#include "core/ArchiveEntry.h"
#include "core/ArchiveImp.h"
#include "core/BinaryStream.h"
#include "core/CompressStream.h"
#include "core/Core.h"
#include "core/Iterator.h"
#include "core/Stream.h"
#include "platform/File.h"
#include "platform/Interrupt.h"
#include "platform/ProcessMemory.h"
#include "tools/ProgramEnd.h"
#include "tools/PathCheck.h"
#include "tools/StandardOutput.h"
#include "tools/WholeFile.h"

namespace {

using MRV2::Archive;
using MRV2::Ref;

int Fail(const std::string& message) {
  std::fprintf(stderr, "mrvarchive: %s\n", message.c_str());
  return 1;
}

int Usage() {
  std::fprintf(stderr,
               "usage: mrvarchive list FILE\n"
               "       mrvarchive pack FILE FOLDER\n"
               "       mrvarchive extract FILE FOLDER\n");
  return 2;
}

// The path made absolute against the working folder (the engine resolves
// relative paths against its own folders).
std::string Absolute(const char* path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? std::string(path) : absolute.lexically_normal().string();
}

// An archive whose packing and extracting stop at the next entry (or the
// next piece of a large one, or before the result is put in place) once a
// stop is requested.
Ref<Archive> MakeArchive(MRV2::Core* core, int mode) {
  Ref<Archive> archive(MRV2::KindCastAs<Archive>(core->Create(MRV2::Kind::Archive, 0)));
  if (archive) archive->SetMode(mode);
  if (auto* imp = dynamic_cast<MRV2::ArchiveImp*>(archive.get())) imp->SetStopCheck(&Platform::StopRequested);
  return archive;
}

// True when the archive's last pack or extraction ended at a stop request.
bool WasStopped(Archive* archive) {
  const auto* imp = dynamic_cast<MRV2::ArchiveImp*>(archive);
  return imp && imp->WasStopped();
}

// ": REASON" when a write failed on this thread and the system said why,
// else nothing.
std::string WriteReason() {
  const std::string why = MrvTools::LastWriteReason();
  return why.empty() ? why : ": " + why;
}

int EntryCount(Archive* archive) {
  MRV2::Iterator* it = archive->GetEntries(1);
  if (!it) return 0;
  int count = it->GetCount();
  archive->ReleaseEntries(&it);
  return count;
}

// The name as one printable line: control characters (bytes 0x00-0x1F and
// 0x7F) are written as \x and two lower-case hex digits; every other byte,
// the '\' between folder parts included, as it is.
std::string Printable(const char* name) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char* p = name; *p; ++p) {
    unsigned char ch = static_cast<unsigned char>(*p);
    if (ch < 0x20 || ch == 0x7F) {
      out += "\\x";
      out += kHex[ch >> 4];
      out += kHex[ch & 15];
    } else {
      out += static_cast<char>(ch);
    }
  }
  return out;
}

// The unpacked size of one directory entry, read from the archive's file
// through the entry itself (names may repeat in any case); -1 when the
// entry cannot be unpacked.
int UnpackedSize(MRV2::Core* core, MRV2::Stream* file, MRV2::ArchiveEntry* entry) {
  Ref<MRV2::CompressStream> piece(MRV2::KindCastAs<MRV2::CompressStream>(core->Create(MRV2::Kind::CompressStream, 0)));
  MRV2::Stream* content = MRV2::InterfaceOf<MRV2::Stream>(piece.get());
  if (!content || entry->GetOffset() < 0 || file->Seek(entry->GetOffset()) != 0) return -1;
  piece->SetEntry(entry);
  piece->SetSourceStream(file);
  content->SetMode(MRV2::Stream::ReadOnly);
  if (content->Open() != 0) return -1;
  int size = 0;
  if (content->GetSize(&size) != 0) size = -1;
  content->Close();
  return size;
}

int List(MRV2::Core* core, const std::string& file) {
  if (const std::string why = MrvTools::MissingReason(file); !why.empty()) return Fail(file + " " + why);
  Ref<Archive> archive = MakeArchive(core, Archive::Read);
  if (!archive) return Fail("the engine could not make an archive");
  if (archive->Open(file.c_str()) != 0) return Fail(file + " cannot be read as an archive");
  // The directory stays after Close; a stream of its own over the file then
  // unpacks each entry from its directory record.
  archive->Close();
  Ref<MRV2::BinaryStream> source(MRV2::KindCastAs<MRV2::BinaryStream>(core->Create(MRV2::Kind::BinaryStream, 0)));
  MRV2::Stream* input = MRV2::InterfaceOf<MRV2::Stream>(source.get());
  if (!input || source->SetPath(file.c_str()) != 0 || input->SetMode(MRV2::Stream::ReadOnly) != 0 || input->Open() != 0)
    return Fail(file + " cannot be read");
  MRV2::Iterator* it = archive->GetEntries(1);
  if (!it) return Fail(file + ": the directory cannot be read");
  int result = 0;
  int count = 0;
  for (it->First(); !it->IsEnd(); it->Next()) {
    if (Platform::StopRequested()) {
      result = Fail("stopped before the list's end");
      break;
    }
    auto* entry = MRV2::KindCastAs<MRV2::ArchiveEntry>(static_cast<MRV2::Element*>(it->GetCurrent()));
    std::string name = Printable(entry && entry->GetName() ? entry->GetName() : "");
    // Unpacking gives the size, and a damaged entry shows.
    int size = entry ? UnpackedSize(core, input, entry) : -1;
    if (size < 0) {
      result = Fail("entry \"" + name + "\" of " + file + " cannot be unpacked");
      break;
    }
    std::printf("%12d %12d  %s\n", size, entry->GetSize(), name.c_str());
    // A reader that went away ends the list; main says so.
    if (!MrvTools::OutputWritten()) break;
    ++count;
  }
  archive->ReleaseEntries(&it);
  input->Close();
  if (result == 0) std::printf("%d %s\n", count, count == 1 ? "entry" : "entries");
  return result;
}

// True when path lies below folder once both are resolved (links
// followed, as far as they exist).
bool LiesBelow(const std::string& path, const std::string& folder) {
  std::error_code error;
  const std::filesystem::path inner = std::filesystem::weakly_canonical(path, error);
  if (error) return false;
  const std::filesystem::path outer = std::filesystem::weakly_canonical(folder, error);
  if (error) return false;
  auto o = outer.begin();
  auto i = inner.begin();
  for (; o != outer.end() && !o->empty(); ++o, ++i)
    if (i == inner.end() || *i != *o) return false;
  return i != inner.end();
}

// True when the folder that path's last part stands in is folder or lies
// below it, once resolved; the last part itself (a link, say) is not
// followed.
bool StandsWithin(const std::string& path, const std::string& folder) {
  const std::string parent = std::filesystem::path(path).parent_path().string();
  std::error_code error, folderError;
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(parent, error);
  const std::filesystem::path resolvedFolder = std::filesystem::weakly_canonical(folder, folderError);
  return (!error && !folderError && resolved == resolvedFolder) || LiesBelow(parent, folder);
}

// The entry name packing gives a file's path relative to the folder.
std::string EntryNameOf(std::string relative) {
  std::replace(relative.begin(), relative.end(), '/', '\\');
  return relative;
}

int Pack(MRV2::Core* core, const std::string& file, const std::string& folder) {
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) return Fail(folder + " is not a folder");
  // An archive inside the folder it packs would take in an older copy of
  // itself, or replace one of the files it packs.
  if (LiesBelow(file, folder)) return Fail(file + " lies inside " + folder + "; write the archive outside it");
  // A target that cannot be replaced is named before the work.
  if (const std::string why = MrvTools::ReplaceRefusal(file); !why.empty())
    return Fail("cannot write " + file + ": " + why);
  bool existed = std::filesystem::exists(file, error);
  Ref<Archive> archive = MakeArchive(core, Archive::Write);
  if (!archive) return Fail("the engine could not make an archive");
  Platform::ClearLastWriteError();
  if (archive->Open(file.c_str()) != 0) return Fail(file + " cannot be written" + WriteReason());
  if (archive->AddFolder((folder + "/").c_str()) != 0) {
    const auto* imp = dynamic_cast<MRV2::ArchiveImp*>(archive.get());
    const std::string failed = imp ? imp->GetFailedEntryName() : std::string();
    archive->Close();
    if (WasStopped(archive.get())) return Fail("stopped before the pack's end; " + file + " is left as it was");
    if (const std::string why = WriteReason(); !why.empty())
      return Fail(file + " could not be written whole" + why + "; it is left as it was");
    if (!failed.empty() && (failed.find('\\') != std::string::npos ||
                            !MRV2::ArchiveImp::IsExtractableName(EntryNameOf(failed).c_str())))
      return Fail("the file \"" + Printable(failed.c_str()) + "\" of " + folder +
                  " cannot be packed: extracting refuses its name (a ':', '\\' or control byte, or a part . or ..); " +
                  file + " is left as it was");
    // What stands under the name, when it is no file: "a pipe", "a socket".
    const char* kind = failed.empty() ? nullptr : Platform::DescribeNonPlainEntry((folder + "/" + failed).c_str());
    if (kind && std::string(kind) != "a symbolic link" && std::string(kind) != "a folder")
      return Fail("the file \"" + Printable(failed.c_str()) + "\" of " + folder + " cannot be packed: it is " +
                  kind + ", not a file; " + file + " is left as it was");
    if (!failed.empty())
      return Fail("the file \"" + Printable(failed.c_str()) + "\" of " + folder +
                  " cannot be packed (it cannot be read, or its name is too long); " + file + " is left as it was");
    return Fail("the files of " + folder + " cannot be packed whole (more than 65536 files); " + file +
                " is left as it was");
  }
  int count = EntryCount(archive.get());
  if (archive->Close() != 0) {
    if (WasStopped(archive.get())) return Fail("stopped before the pack's end; " + file + " is left as it was");
    return Fail(file + " could not be written whole" + WriteReason());
  }
  if (count == 0) {
    // The empty archive goes where it was made: a link in its folder that
    // led to a missing name stays as it was.
    if (!existed) std::filesystem::remove(std::filesystem::weakly_canonical(file, error), error);
    return Fail(folder + " holds no files to pack");
  }
  std::printf("packed %d %s into %s\n", count, count == 1 ? "file" : "files", file.c_str());
  return 0;
}

int Extract(MRV2::Core* core, const std::string& file, const std::string& folder) {
  if (const std::string why = MrvTools::MissingReason(file); !why.empty()) return Fail(file + " " + why);
  Ref<Archive> archive = MakeArchive(core, Archive::Read);
  if (!archive) return Fail("the engine could not make an archive");
  if (archive->Open(file.c_str()) != 0) return Fail(file + " cannot be read as an archive");
  Platform::ClearLastWriteError();
  if (archive->ExtractAll(folder.c_str(), nullptr) != 0) {
    const auto* imp = dynamic_cast<MRV2::ArchiveImp*>(archive.get());
    const std::string failed = imp ? imp->GetFailedEntryName() : std::string();
    if (WasStopped(archive.get())) return Fail("stopped before the extraction's end; nothing was extracted");
    const std::string what =
        failed.empty() ? "the entries of " + file : "entry \"" + Printable(failed.c_str()) + "\" of " + file;
    // A folder on the way that is a link or no folder, as extraction found
    // it (it never follows one): "FOLDER/sub is a link".
    if (imp && !imp->GetRefusedFolder().empty())
      return Fail(what + " could not be written into " + folder + ": " + Printable(imp->GetRefusedFolder().c_str()) +
                  (imp->GetRefusedFolderKind() == Platform::PathKind::Link ? " is a link" : " is not a folder") +
                  "; nothing was extracted");
    // What stands where the entry goes, when that refused it: "FOLDER/p is
    // a pipe, not a file". Only a name extraction takes is looked at, and
    // only inside FOLDER.
    std::string destination = failed;
    std::replace(destination.begin(), destination.end(), '\\', '/');
    destination = folder + "/" + destination.substr(std::min(destination.find_first_not_of('/'), destination.size()));
    if (!failed.empty() && MRV2::ArchiveImp::IsExtractableName(failed.c_str()) && StandsWithin(destination, folder)) {
      if (const std::string found = MrvTools::TargetRefusal(destination, destination); !found.empty())
        return Fail("entry \"" + Printable(failed.c_str()) + "\" of " + file + " could not be written into " + folder +
                    ": " + found + "; nothing was extracted");
    }
    if (const std::string why = WriteReason(); !why.empty())
      return Fail(what + " could not be written into " + folder + why + "; nothing was extracted");
    if (!failed.empty())
      return Fail("entry \"" + Printable(failed.c_str()) + "\" of " + file + " could not be extracted into " + folder +
                  " (damaged data, a name leaving the folder or too long for the file system, or a file that cannot " +
                  "be written); nothing was extracted");
    return Fail("the entries of " + file + " could not all be extracted into " + folder +
                " (damaged data, a name leaving the folder or too long for the file system, or a file that cannot be " +
                "written); nothing was extracted");
  }
  int count = EntryCount(archive.get());
  std::printf("extracted %d %s into %s\n", count, count == 1 ? "file" : "files", folder.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) try {
  // Memory or a thread that cannot be had ends the run with a line and
  // exit 1, on whichever thread it is found.
  MrvTools::EndOnResourceFailure("mrvarchive");
  if (argc < 2) return Usage();
  std::string command = argv[1];
  if (command == "--help" || command == "-h") {
    Usage();
    return 0;
  }
  bool isList = command == "list" && argc == 3;
  bool isPack = command == "pack" && argc == 4;
  bool isExtract = command == "extract" && argc == 4;
  if (!isList && !isPack && !isExtract) return Usage();

  Platform::CatchStopRequests();
  Platform::InitProgramMemory();
  MRV2::Core* core = MRV2::StartCore(nullptr, nullptr, 0, nullptr);
  if (!core) return Fail("the engine could not start");
  std::string file = Absolute(argv[2]);
  int result;
  if (isList)
    result = List(core, file);
  else if (isPack)
    result = Pack(core, file, Absolute(argv[3]));
  else
    result = Extract(core, file, Absolute(argv[3]));
  result = MrvTools::EndOutput("mrvarchive", result);
  core->Release();
  MRV2::BindCore(nullptr);
  return result;
} catch (...) {
  return MrvTools::EndForResourceFailure("mrvarchive");
}
