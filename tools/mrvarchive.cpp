// mrvarchive: lists, packs and extracts archive files ("mrv" content and
// every other file in the engine's archive format) with the engine's own
// Archive class.
//
// Usage:
//   mrvarchive list FILE             one line per entry: unpacked size,
//                                    stored size, name
//   mrvarchive pack FILE FOLDER      every file below FOLDER (hidden ones
//                                    excepted) into a new FILE, named by its
//                                    path relative to FOLDER
//   mrvarchive extract FILE FOLDER   every entry of FILE below FOLDER
//
// Entry names keep '\' between folder parts inside the archive; extraction
// turns them into '/', and refuses names that would leave FOLDER. Exits 0
// on success, 1 with a one-line message on any failure, 2 on bad usage.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/Archive.h"
#include "core/ArchiveEntry.h"
#include "core/Core.h"
#include "core/Iterator.h"
#include "core/Stream.h"
#include "platform/ProcessMemory.h"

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

Ref<Archive> MakeArchive(MRV2::Core* core, int mode) {
  Ref<Archive> archive(MRV2::KindCastAs<Archive>(core->Create(MRV2::Kind::Archive, 0)));
  if (archive) archive->SetMode(mode);
  return archive;
}

int EntryCount(Archive* archive) {
  MRV2::Iterator* it = archive->GetEntries(1);
  if (!it) return 0;
  int count = it->GetCount();
  archive->ReleaseEntries(&it);
  return count;
}

int List(MRV2::Core* core, const std::string& file) {
  Ref<Archive> archive = MakeArchive(core, Archive::Read);
  if (!archive) return Fail("the engine could not make an archive");
  if (archive->Open(file.c_str()) != 0) return Fail(file + " cannot be read as an archive");
  MRV2::Iterator* it = archive->GetEntries(1);
  if (!it) return Fail(file + ": the directory cannot be read");
  int result = 0;
  int count = 0;
  for (it->First(); !it->IsEnd() && result == 0; it->Next()) {
    auto* entry = MRV2::KindCastAs<MRV2::ArchiveEntry>(static_cast<MRV2::Element*>(it->GetCurrent()));
    const char* name = entry && entry->GetName() ? entry->GetName() : "";
    // Opening unpacks the entry: its size is known, and a damaged one shows.
    MRV2::Stream* content = archive->OpenEntry(name);
    if (!content) {
      result = Fail(std::string("entry \"") + name + "\" of " + file + " cannot be unpacked");
      break;
    }
    int size = 0;
    content->GetSize(&size);
    archive->CloseReadEntry();
    std::printf("%12d %12d  %s\n", size, entry->GetSize(), name);
    ++count;
  }
  archive->ReleaseEntries(&it);
  if (result == 0) std::printf("%d %s\n", count, count == 1 ? "entry" : "entries");
  return result;
}

int Pack(MRV2::Core* core, const std::string& file, const std::string& folder) {
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) return Fail(folder + " is not a folder");
  bool existed = std::filesystem::exists(file, error);
  Ref<Archive> archive = MakeArchive(core, Archive::Write);
  if (!archive) return Fail("the engine could not make an archive");
  if (archive->Open(file.c_str()) != 0) return Fail(file + " cannot be written");
  if (archive->AddFolder((folder + "/").c_str()) != 0) {
    archive->Close();
    return Fail("the files of " + folder + " could not all be read and packed");
  }
  int count = EntryCount(archive.get());
  if (archive->Close() != 0) return Fail(file + " could not be written whole");
  if (count == 0) {
    if (!existed) std::filesystem::remove(file, error);
    return Fail(folder + " holds no files to pack");
  }
  std::printf("packed %d %s into %s\n", count, count == 1 ? "file" : "files", file.c_str());
  return 0;
}

int Extract(MRV2::Core* core, const std::string& file, const std::string& folder) {
  Ref<Archive> archive = MakeArchive(core, Archive::Read);
  if (!archive) return Fail("the engine could not make an archive");
  if (archive->Open(file.c_str()) != 0) return Fail(file + " cannot be read as an archive");
  if (archive->ExtractAll(folder.c_str(), nullptr) != 0)
    return Fail("the entries of " + file + " could not all be extracted into " + folder +
                " (damaged data, a name leaving the folder, or a file that cannot be written)");
  int count = EntryCount(archive.get());
  std::printf("extracted %d %s into %s\n", count, count == 1 ? "file" : "files", folder.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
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
  std::fflush(stdout);
  core->Release();
  MRV2::BindCore(nullptr);
  return result;
}
