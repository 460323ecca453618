#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/Archive.h"
#include "core/ArchiveEntry.h"
#include "core/ArchiveImp.h"
#include "core/Iterator.h"
#include "core/Stream.h"
#include "platform/File.h"
#include "platform/FileBatch.h"
#include "tests/core/ArchiveTestSupport.h"

using namespace MRV2;
using namespace MRV2Test;

namespace {

using Contents = std::vector<std::pair<std::string, std::string>>;

Ref<Archive> OpenArchive(Core* core, const std::string& path, int mode, int* result = nullptr) {
  auto archive = Make<Archive>(core);
  archive->SetMode(mode);
  int opened = archive->Open(path.c_str());
  if (result) *result = opened;
  return archive;
}

// Writes entries through CreateEntry; Close's result.
int WriteArchive(Core* core, const std::string& path, const Contents& entries, short major = 512) {
  auto archive = OpenArchive(core, path, Archive::Write);
  archive->SetMajorVersion(major);
  for (const auto& [name, content] : entries) {
    Stream* stream = archive->CreateEntry(name.c_str());
    if (!stream) return -1;
    if (!content.empty()) stream->Write(content.data(), static_cast<int>(content.size()));
    if (archive->CloseWriteEntry() != 0) return -2;
  }
  return archive->Close();
}

// The content of an entry, or "<none>" when it cannot be opened.
std::string EntryContent(Archive* archive, const char* name) {
  Stream* stream = archive->OpenEntry(name);
  if (!stream) return "<none>";
  std::string content = ReadRest(stream);
  archive->CloseReadEntry();
  return content;
}

// Names, offsets and sizes of the directory, in order.
struct Listed {
  std::string name;
  int offset, size;
};
std::vector<Listed> Directory(Archive* archive) {
  std::vector<Listed> out;
  Iterator* it = archive->GetEntries(1);
  if (!it) return out;
  for (it->First(); !it->IsEnd(); it->Next()) {
    auto* entry = KindCastAs<ArchiveEntry>(static_cast<Element*>(it->GetCurrent()));
    out.push_back({entry->GetName() ? entry->GetName() : "<null>", entry->GetOffset(), entry->GetSize()});
  }
  archive->ReleaseEntries(&it);
  return out;
}

// Names of the visible and hidden files directly in folder.
std::vector<std::string> FilesIn(const std::string& folder);

}  // namespace

TEST(Archive, OneEntryHasTheDocumentedBytes) {
  ScopedCore core;
  std::string path = ScratchFolder("layout") + "/one.mrv";
  ASSERT_EQ(WriteArchive(core.get(), path, {{"a", "abc"}}), 0);
  std::string bytes = ReadFileText(path);
  std::string piece = PackedPiece("abc", 3);
  std::string expected = std::string("MV11\x02\0\0\0RAW\0", 12) + U32(24) + U32(1) + std::string("\x02\0a\0", 4) +
                         U32(32) + U32(static_cast<uint32_t>(piece.size())) + piece;
  EXPECT_EQ(bytes, expected);
  // The hand-made layout and the written file agree.
  EXPECT_EQ(bytes, ArchiveBytes({{"a", piece}}));

  auto archive = OpenArchive(core.get(), path, Archive::Read);
  EXPECT_EQ(archive->GetState(), 0);
  EXPECT_EQ(EntryContent(archive.get(), "a"), "abc");
  EXPECT_EQ(archive->GetMajorVersion(), 512);
  EXPECT_EQ(archive->Close(), 0);
  EXPECT_EQ(archive->GetState(), 1);
}

TEST(Archive, VersionsAreStoredHighByteFirst) {
  ScopedCore core;
  std::string path = ScratchFolder("version") + "/v.mrv";
  auto archive = OpenArchive(core.get(), path, Archive::Write);
  archive->SetMajorVersion(0x0203);
  archive->SetMinorVersion(0x0405);
  ASSERT_NE(archive->CreateEntry("x"), nullptr);
  archive->CloseWriteEntry();
  ASSERT_EQ(archive->Close(), 0);
  EXPECT_EQ(ReadFileText(path).substr(4, 4), "\x02\x03\x04\x05");
  auto reader = OpenArchive(core.get(), path, Archive::Read);
  EXPECT_EQ(reader->GetMajorVersion(), 0x0203);
  EXPECT_EQ(reader->GetMinorVersion(), 0x0405);
}

TEST(Archive, WithoutEntriesTheFileStaysAsItWas) {
  ScopedCore core;
  std::string dir = ScratchFolder("empty");
  WriteFileText(dir + "/old.mrv", "previous content");
  for (const char* name : {"/new.mrv", "/old.mrv"}) {
    auto archive = OpenArchive(core.get(), dir + name, Archive::Write);
    EXPECT_EQ(archive->Close(), 0);
  }
  EXPECT_TRUE(FileExists(dir + "/new.mrv"));
  EXPECT_EQ(ReadFileText(dir + "/new.mrv"), "");
  EXPECT_EQ(ReadFileText(dir + "/old.mrv"), "previous content");
  EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"new.mrv", "old.mrv"}));  // no work files left
}

TEST(Archive, ManyAndEmptyEntriesRoundTrip) {
  ScopedCore core;
  LiveElements live;
  {
    std::string path = ScratchFolder("many") + "/many.mrv";
    Contents entries;
    for (int i = 0; i < 400; ++i) {
      std::string name = "folder\\entry-number-" + std::to_string(i) + ".bin";
      std::string content;
      if (i % 3 == 1) content = NoiseBytes(static_cast<size_t>(i * 37), static_cast<uint32_t>(i));
      if (i % 3 == 2) content = std::string(static_cast<size_t>(i * 101), static_cast<char>('a' + i % 26));
      entries.emplace_back(name, content);
    }
    entries.emplace_back("big.bin", NoiseBytes(3 << 20, 99));  // moved through a full buffer and more
    ASSERT_EQ(WriteArchive(core.get(), path, entries), 0);

    std::string bytes = ReadFileText(path);
    uint32_t directoryLength = static_cast<uint8_t>(bytes[12]) | static_cast<uint8_t>(bytes[13]) << 8 |
                               static_cast<uint8_t>(bytes[14]) << 16 | static_cast<uint32_t>(bytes[15]) << 24;
    EXPECT_GT(directoryLength, 4096u);

    auto archive = OpenArchive(core.get(), path, Archive::Read);
    std::vector<Listed> listed = Directory(archive.get());
    ASSERT_EQ(listed.size(), entries.size());
    int64_t expectedOffset = 8 + directoryLength;
    for (size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(listed[i].name, entries[i].first);
      EXPECT_EQ(listed[i].offset, expectedOffset) << i;
      expectedOffset += listed[i].size;
      EXPECT_EQ(EntryContent(archive.get(), entries[i].first.c_str()), entries[i].second) << entries[i].first;
    }
    EXPECT_EQ(static_cast<int64_t>(bytes.size()), expectedOffset);  // the file ends after the data
  }
  EXPECT_EQ(live.Delta(), 0);
}

TEST(Archive, NamesAreFoundWithoutRegardToCase) {
  ScopedCore core;
  std::string path = ScratchFolder("names") + "/names.mrv";
  ASSERT_EQ(WriteArchive(core.get(), path, {{"Scene.M3D", "first"}, {"scene.m3d", "second"}, {"x", "y"}}), 0);
  auto archive = OpenArchive(core.get(), path, Archive::Read);
  for (const char* name : {"scene.m3d", "SCENE.M3D", "sCeNe.m3D"}) {
    EXPECT_EQ(archive->HasEntry(name), 0) << name;
    EXPECT_EQ(EntryContent(archive.get(), name), "first") << name;
  }
  EXPECT_EQ(archive->HasEntry("scene"), 1);
  EXPECT_EQ(archive->HasEntry(nullptr), 1);
  EXPECT_EQ(archive->OpenEntry(nullptr), nullptr);
  EXPECT_EQ(EntryContent(archive.get(), "missing"), "<none>");
}

TEST(Archive, OnlyOneEntryStreamAtATime) {
  ScopedCore core;
  std::string path = ScratchFolder("one") + "/one.mrv";
  {
    auto archive = OpenArchive(core.get(), path, Archive::Write);
    EXPECT_EQ(archive->SetMode(Archive::Read), 1);  // only while closed
    EXPECT_EQ(archive->CloseWriteEntry(), 1);       // nothing open
    Stream* first = archive->CreateEntry("a");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(archive->CreateEntry("b"), nullptr);
    EXPECT_EQ(archive->OpenEntry("a"), nullptr);
    EXPECT_EQ(archive->CloseReadEntry(), 1);  // the open stream writes
    first->Write("1", 1);
    EXPECT_EQ(archive->CloseWriteEntry(), 0);
    EXPECT_EQ(archive->OpenEntry("a"), nullptr);  // entries are read from archives opened for reading
    // Names must fit an entry record.
    std::string longest(65534, 'n');
    EXPECT_EQ(archive->CreateEntry((longest + "n").c_str()), nullptr);
    ASSERT_NE(archive->CreateEntry(longest.c_str()), nullptr);
    EXPECT_EQ(archive->CloseWriteEntry(), 0);
    ASSERT_NE(archive->CreateEntry(nullptr), nullptr);  // stored with the empty name
    EXPECT_EQ(archive->CloseWriteEntry(), 0);
    EXPECT_EQ(archive->Close(), 0);
  }
  auto archive = OpenArchive(core.get(), path, Archive::Read);
  EXPECT_EQ(archive->CreateEntry("c"), nullptr);  // read mode
  ASSERT_NE(archive->OpenEntry("a"), nullptr);
  EXPECT_EQ(archive->OpenEntry("a"), nullptr);
  EXPECT_EQ(archive->CloseReadEntry(), 0);
  EXPECT_EQ(archive->CloseReadEntry(), 1);
  ASSERT_NE(archive->OpenEntry("a"), nullptr);
  EXPECT_EQ(archive->CloseWriteEntry(), 1);  // ends the reading stream too
  EXPECT_EQ(archive->CloseReadEntry(), 1);
  std::vector<Listed> listed = Directory(archive.get());
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[1].name.size(), 65534u);
  EXPECT_EQ(listed[2].name, "");
}

namespace {

// An archive of one entry more than a directory may hold, every record
// whole and inside the file.
std::string TooManyEntries() {
  std::vector<RawEntry> entries(ArchiveImp::kMaxEntries + 1, RawEntry{"", "", 0});
  return ArchiveBytes(entries);
}

}  // namespace

TEST(Archive, ADirectoryHoldsAtMostTheEntryLimit) {
  ScopedCore core;
  std::string path = ScratchFolder("limit") + "/limit.mrv";
  {
    auto archive = OpenArchive(core.get(), path, Archive::Write);
    // All entries but one go straight into the directory; the last is written.
    Iterator* it = archive->GetEntries(2);
    ASSERT_NE(it, nullptr);
    for (int i = 1; i < ArchiveImp::kMaxEntries; ++i) ASSERT_EQ(it->Append(Make<ArchiveEntry>(core.get()).get()), 0);
    archive->ReleaseEntries(&it);
    Stream* last = archive->CreateEntry("last");
    ASSERT_NE(last, nullptr);
    last->Write("x", 1);
    ASSERT_EQ(archive->CloseWriteEntry(), 0);
    // One more would make an archive no reader opens.
    EXPECT_EQ(archive->CreateEntry("one too many"), nullptr);
    EXPECT_EQ(archive->Close(), 0);
  }
  int result = -1;
  auto archive = OpenArchive(core.get(), path, Archive::Read, &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Directory(archive.get()).size(), static_cast<size_t>(ArchiveImp::kMaxEntries));
  EXPECT_EQ(EntryContent(archive.get(), "last"), "x");
}

TEST(Archive, TruncatedAndHostileArchivesFail) {
  ScopedCore core;
  LiveElements live;
  std::string dir = ScratchFolder("hostile");
  std::string good = ArchiveBytes({{"a", PackedPiece("abc", 3)}, {"b", StoredPiece("xy", 2)}});
  auto patched = [&](size_t at, const std::string& bytes) {
    std::string copy = good;
    copy.replace(at, bytes.size(), bytes);
    return copy;
  };
  // Offsets in `good`: directory length D (36) at 12, count at 16, record a
  // at 20 (name length, "a\0", offset at 24, size at 28), record b at 32
  // (offset at 36, size at 40); the data starts at 8 + D = 44.
  struct Case {
    const char* what;
    std::string bytes;
    int openResult;
    const char* entry;  // opened when Open succeeds: null expects it to fail
  } cases[] = {
      {"empty file", "", 1, nullptr},
      {"cut inside the magic", "MV1", 1, nullptr},
      {"bad magic", patched(0, "MV12"), 1, nullptr},
      {"bad directory tag", patched(8, "PAC"), 1, nullptr},
      {"cut before the count", good.substr(0, 18), 1, nullptr},
      {"huge count", patched(16, U32(0x7FFFFFFF)), 1, nullptr},
      {"count beyond the records", patched(16, U32(3)), 1, nullptr},
      {"cut inside a record", good.substr(0, 30), 1, nullptr},
      {"name longer than the file", patched(20, U16(0xFFFF)), 1, nullptr},
      {"negative count reads nothing", patched(16, U32(0xFFFFFFFF)), 0, nullptr},
      {"offset beyond the file", patched(24, U32(1u << 30)), 0, nullptr},
      {"negative offset", patched(24, U32(0xFFFFFFF0u)), 0, nullptr},
      {"stored size beyond the file", patched(28, U32(0x7FFFFFF0)), 0, nullptr},
      {"huge unpacked size", patched(48, U32(0xFFFFFFFF)), 0, nullptr},
      {"corrupt packed data", patched(52, "\xFF\xFF\xFF"), 0, nullptr},
      {"record b ends past the directory", patched(12, U32(35)), 1, nullptr},
      {"directory shorter than its own fields", patched(12, U32(11)), 1, nullptr},
      {"directory length 0", patched(12, U32(0)), 1, nullptr},
      {"directory beyond the file", patched(12, U32(static_cast<uint32_t>(good.size()) - 7)), 1, nullptr},
      {"huge directory length", patched(12, U32(0xFFFFFFF0u)), 1, nullptr},
      {"directory beyond the file, no entries", patched(12, U32(1u << 20)).replace(16, 4, U32(0)), 1, nullptr},
      {"too many entries", TooManyEntries(), 1, nullptr},
  };
  for (const Case& c : cases) {
    std::string path = dir + "/case.mrv";
    WriteFileText(path, c.bytes);
    int result = -1;
    auto archive = OpenArchive(core.get(), path, Archive::Read, &result);
    EXPECT_EQ(result, c.openResult) << c.what;
    if (result != 0) {
      EXPECT_TRUE(Directory(archive.get()).empty()) << c.what;
    } else {
      EXPECT_EQ(archive->OpenEntry("a"), nullptr) << c.what;
      EXPECT_EQ(archive->ExtractEntry((dir + "/out.bin").c_str(), "a"), 1) << c.what;
      EXPECT_FALSE(FileExists(dir + "/out.bin")) << c.what;
    }
    EXPECT_EQ(archive->Close(), 0) << c.what;
  }
  // A stored entry claiming more bytes than there are gives what is there.
  WriteFileText(dir + "/short.mrv", ArchiveBytes({{"s", StoredPiece("xyz", 0xFFFFFFF0u)}}));
  auto archive = OpenArchive(core.get(), dir + "/short.mrv", Archive::Read);
  EXPECT_EQ(EntryContent(archive.get(), "s"), "xyz");
  archive.Reset();
  EXPECT_EQ(live.Delta(), 0);
}

TEST(Archive, ExtractAllRefusesNamesThatLeaveTheFolder) {
  ScopedCore core;
  std::string dir = ScratchFolder("escape");
  std::string out = dir + "/out";
  for (const char* name : {"..\\evil.txt", "a\\..\\..\\evil.txt", "a/../../evil.txt", "\\evil.txt", "/evil.txt",
                           "C:\\evil.txt", "a:b", "sub\\"}) {
    std::string path = dir + "/bad.mrv";
    // A good entry first: the bad one fails the whole extraction before
    // anything is made, the folder included.
    WriteFileText(path, ArchiveBytes({{"good.txt", StoredPiece("ok", 2)}, {name, StoredPiece("bad", 3)}}));
    auto archive = OpenArchive(core.get(), path, Archive::Read);
    EXPECT_EQ(archive->ExtractAll(out.c_str(), nullptr), 1) << name;
    EXPECT_FALSE(FileExists(out)) << name;
  }
  EXPECT_FALSE(FileExists(dir + "/evil.txt"));
  EXPECT_FALSE(FileExists(PrivateRoot() + "/evil.txt"));
  EXPECT_FALSE(FileExists("/evil.txt"));
  // A prefix cannot make a parent part out of a name either.
  std::string path = dir + "/prefix.mrv";
  WriteFileText(path, ArchiveBytes({{"x..\\evil.txt", StoredPiece("bad", 3)}}));
  auto archive = OpenArchive(core.get(), path, Archive::Read);
  EXPECT_EQ(archive->ExtractAll(out.c_str(), "x"), 1);
  EXPECT_FALSE(FileExists(dir + "/evil.txt"));
}

// A folder on an entry's way that is a symbolic link, wherever it leads
// (out of the folder, inside it, nowhere), or that is no folder is never
// followed: the extraction fails naming it, nothing is made where a link
// leads and the folder stays as it was. Names with control characters are
// refused.
TEST(Archive, ExtractAllEntersNoLinkAmongTheFolders) {
  ScopedCore core;
  std::string dir = ScratchFolder("links");
  std::string out = dir + "/out";
  mkdir(out.c_str(), 0700);
  mkdir((dir + "/elsewhere").c_str(), 0700);
  mkdir((out + "/real").c_str(), 0700);
  symlink("../elsewhere", (out + "/away").c_str());
  symlink("real", (out + "/near").c_str());
  symlink("missing", (out + "/dangling").c_str());
  symlink("../../elsewhere", (out + "/real/deeper").c_str());
  WriteFileText(out + "/plain", "file");
  mkfifo((out + "/pipe").c_str(), 0600);
  const std::vector<std::string> before = FilesIn(out);
  using Platform::PathKind;
  struct Case {
    const char* name;
    int result;
    std::string written;     // the file made, when any
    std::string refused;     // the folder named, when any
    PathKind kind;
  } cases[] = {
      {"away\\evil.txt", 1, "", out + "/away", PathKind::Link},
      {"near\\fine.txt", 1, "", out + "/near", PathKind::Link},
      {"dangling\\new\\x.txt", 1, "", out + "/dangling", PathKind::Link},
      {"real\\deeper\\evil.txt", 1, "", out + "/real/deeper", PathKind::Link},
      {"plain\\x.txt", 1, "", out + "/plain", PathKind::PlainFile},
      {"pipe\\x.txt", 1, "", out + "/pipe", PathKind::Pipe},
      {"bell\x07.txt", 1, "", "", PathKind::Missing},
      {"real\\fine.txt", 0, out + "/real/fine.txt", "", PathKind::Missing},
      {"a..b.txt", 0, out + "/a..b.txt", "", PathKind::Missing},
  };
  for (const Case& c : cases) {
    std::string path = dir + "/a.mrv";
    // An entry written first shows that the whole extraction is given up.
    WriteFileText(path, ArchiveBytes({{"first\\one.txt", StoredPiece("one", 3)}, {c.name, StoredPiece("data", 4)}}));
    auto archive = OpenArchive(core.get(), path, Archive::Read);
    EXPECT_EQ(archive->ExtractAll(out.c_str(), nullptr), c.result) << c.name;
    EXPECT_EQ(Imp(archive.get())->GetRefusedFolder(), c.refused) << c.name;
    EXPECT_EQ(Imp(archive.get())->GetRefusedFolderKind(), c.kind) << c.name;
    if (!c.written.empty()) {
      EXPECT_EQ(ReadFileText(c.written), "data") << c.name;
      std::filesystem::remove(c.written);
      std::filesystem::remove_all(out + "/first");
    }
    EXPECT_EQ(FilesIn(out), before) << c.name;
    EXPECT_EQ(FilesIn(out + "/real"), std::vector<std::string>{"deeper"}) << c.name;
  }
  EXPECT_TRUE(FilesIn(dir + "/elsewhere").empty());
  EXPECT_FALSE(FileExists(out + "/real/new"));
}

namespace {

// What the owner of a folder that another user extracts into may do at
// the instant the extraction enters a subfolder: move it aside and put a
// link to a folder of that other user at its name.
std::string gSwappedFolder;
std::string gOutside;
void SwapFolderForLink(const char* folderPath) {
  std::string path = folderPath;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path != gSwappedFolder) return;
  rename(path.c_str(), (path + ".moved").c_str());
  symlink(gOutside.c_str(), path.c_str());
}

}  // namespace

// A subfolder exchanged for a link to an outside folder just as the
// extraction enters it, whether it was there or the extraction made it:
// the file outside keeps its content and mode, the extraction fails naming
// the link, and the folder's other files stay as they were.
TEST(Archive, ASubfolderSwappedForALinkAsItIsEnteredLeadsNothingOut) {
#ifdef NDEBUG
  GTEST_SKIP() << "the hook that swaps the folder at the instant it is entered exists only in builds with assertions";
#endif
  ScopedCore core;
  const std::string dir = ScratchFolder("swapped-folder");
  gOutside = dir + "/outside";
  mkdir(gOutside.c_str(), 0700);
  WriteFileText(gOutside + "/target.txt", "secret");
  ASSERT_EQ(chmod((gOutside + "/target.txt").c_str(), 0600), 0);
  const std::string path = dir + "/a.mrv";
  WriteFileText(path, ArchiveBytes({{"first.txt", StoredPiece("one", 3)},
                                    {"sub\\target.txt", StoredPiece("evil", 4)},
                                    {"last.txt", StoredPiece("two", 3)}}));
  for (const bool existed : {true, false}) {
    const std::string out = dir + (existed ? "/existing" : "/made");
    mkdir(out.c_str(), 0700);
    WriteFileText(out + "/kept.txt", "kept");
    if (existed) {
      mkdir((out + "/sub").c_str(), 0700);
      WriteFileText(out + "/sub/other.txt", "mine");
    }
    gSwappedFolder = out + "/sub";
    auto archive = OpenArchive(core.get(), path, Archive::Read);
    Platform::SetBeforeFolderEnterHook(&SwapFolderForLink);
    const int result = archive->ExtractAll(out.c_str(), nullptr);
    Platform::SetBeforeFolderEnterHook(nullptr);
    EXPECT_EQ(result, 1) << existed;
    EXPECT_EQ(Imp(archive.get())->GetFailedEntryName(), "sub\\target.txt") << existed;
    EXPECT_EQ(Imp(archive.get())->GetRefusedFolder(), out + "/sub") << existed;
    EXPECT_EQ(Imp(archive.get())->GetRefusedFolderKind(), Platform::PathKind::Link) << existed;
    EXPECT_EQ(ReadFileText(gOutside + "/target.txt"), "secret") << existed;
    struct stat st {};
    ASSERT_EQ(stat((gOutside + "/target.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << existed;
    EXPECT_EQ(FilesIn(gOutside), std::vector<std::string>{"target.txt"}) << "no work file outside";
    // The entry extracted before is not left; the link and the moved
    // folder are the owner's doing.
    EXPECT_EQ(FilesIn(out), (std::vector<std::string>{"kept.txt", "sub", "sub.moved"})) << existed;
    EXPECT_EQ(ReadFileText(out + "/kept.txt"), "kept") << existed;
    EXPECT_EQ(FilesIn(out + "/sub.moved"), existed ? std::vector<std::string>{"other.txt"} : std::vector<std::string>{})
        << existed;
    if (existed) EXPECT_EQ(ReadFileText(out + "/sub.moved/other.txt"), "mine");
  }
}

TEST(Archive, ExtractAllWritesBelowTheFolderByPrefix) {
  ScopedCore core;
  std::string dir = ScratchFolder("extract");
  std::string path = dir + "/a.mrv";
  ASSERT_EQ(WriteArchive(core.get(), path, {{"Sub\\x.png", "png"}, {"Sub\\deep\\y.txt", "why"}, {"top.txt", ""}}),
            0);
  auto archive = OpenArchive(core.get(), path, Archive::Read);
  ASSERT_EQ(archive->ExtractAll((dir + "/all\\").c_str(), nullptr), 0);
  EXPECT_EQ(ReadFileText(dir + "/all/Sub/x.png"), "png");
  EXPECT_EQ(ReadFileText(dir + "/all/Sub/deep/y.txt"), "why");
  EXPECT_TRUE(FileExists(dir + "/all/top.txt"));
  EXPECT_EQ(ReadFileText(dir + "/all/top.txt"), "");
  ASSERT_EQ(archive->ExtractAll((dir + "/part").c_str(), "sub\\"), 0);
  EXPECT_EQ(ReadFileText(dir + "/part/x.png"), "png");
  EXPECT_EQ(ReadFileText(dir + "/part/deep/y.txt"), "why");
  EXPECT_FALSE(FileExists(dir + "/part/top.txt"));
  ASSERT_EQ(archive->ExtractAll((dir + "/bare").c_str(), "sub"), 0);  // the rest keeps its separator
  EXPECT_EQ(ReadFileText(dir + "/bare/x.png"), "png");
  EXPECT_EQ(archive->ExtractAll("", nullptr), 1);  // never the root of the file system
  EXPECT_EQ(archive->GetEntries(5), nullptr);      // no other walks (5 would empty the directory)
  EXPECT_EQ(Directory(archive.get()).size(), 3u);
}

TEST(Archive, ExtractEntryReplacesTheWholeFile) {
  ScopedCore core;
  std::string dir = ScratchFolder("entry");
  std::string path = dir + "/e.mrv";
  ASSERT_EQ(WriteArchive(core.get(), path, {{"full", "new"}, {"empty", ""}}), 0);
  auto archive = OpenArchive(core.get(), path, Archive::Read);
  struct Case {
    const char* entry;
    const char* file;
    int result;
    const char* content;  // null: the file must not exist
  } cases[] = {
      {"full", "/fresh.txt", 0, "new"},
      {"full", "/longer.txt", 0, "new"},
      {"empty", "/emptied.txt", 0, ""},
      {"missing", "/none.txt", 1, nullptr},
      {"full", "/no-folder/x.txt", 1, nullptr},
  };
  WriteFileText(dir + "/longer.txt", "a much longer old content");
  WriteFileText(dir + "/emptied.txt", "old");
  for (const Case& c : cases) {
    std::string file = dir + c.file;
    EXPECT_EQ(archive->ExtractEntry(file.c_str(), c.entry), c.result) << c.file;
    if (c.content)
      EXPECT_EQ(ReadFileText(file), c.content) << c.file;
    else
      EXPECT_FALSE(FileExists(file)) << c.file;
  }
}

TEST(Archive, AddFileCopiesExistingFilesOnly) {
  ScopedCore core;
  LiveElements live;
  {
    std::string dir = ScratchFolder("addfile");
    std::string content = NoiseBytes(200000, 7);
    WriteFileText(dir + "/source.bin", content);
    chmod((dir + "/source.bin").c_str(), 0444);
    std::string path = dir + "/add.mrv";
    auto archive = OpenArchive(core.get(), path, Archive::Write);
    EXPECT_NE(archive->AddFile((dir + "/missing.bin").c_str(), "missing"), 0);
    EXPECT_FALSE(FileExists(dir + "/missing.bin"));
    EXPECT_NE(archive->AddFile(dir.c_str(), "folder"), 0);
    EXPECT_EQ(archive->AddFile((dir + "/source.bin").c_str(), "data\\source.bin"), 0);
    EXPECT_EQ(archive->Close(), 0);
    auto reader = OpenArchive(core.get(), path, Archive::Read);
    std::vector<Listed> listed = Directory(reader.get());
    ASSERT_EQ(listed.size(), 1u);  // failed additions leave nothing behind
    EXPECT_EQ(EntryContent(reader.get(), "data\\source.bin"), content);
  }
  EXPECT_EQ(live.Delta(), 0);
}

TEST(Archive, AddFolderStoresRelativeNamesAndExtractsTheSameTree) {
  ScopedCore core;
  std::string dir = ScratchFolder("folder");
  std::string tree = dir + "/tree";
  mkdir(tree.c_str(), 0700);
  mkdir((tree + "/sub").c_str(), 0700);
  mkdir((tree + "/sub/deeper").c_str(), 0700);
  mkdir((tree + "/.hidden").c_str(), 0700);
  Contents files = {{"a.txt", "alpha"},
                    {"sub\\b.bin", NoiseBytes(70000, 3)},
                    {"sub\\deeper\\c.txt", std::string(5000, 'c')},
                    {"sub\\empty.txt", ""}};
  for (const auto& [name, content] : files) {
    std::string file = tree + "/" + name;
    for (char& ch : file) ch = ch == '\\' ? '/' : ch;
    WriteFileText(file, content);
  }
  WriteFileText(tree + "/.dotfile", "hidden");
  WriteFileText(tree + "/.hidden/inside.txt", "hidden");

  std::string path = dir + "/tree.mrv";
  auto archive = OpenArchive(core.get(), path, Archive::Write);
  ASSERT_EQ(archive->AddFolder((tree + "/").c_str()), 0);
  EXPECT_EQ(archive->AddFolder((dir + "/missing/").c_str()), 1);
  ASSERT_EQ(archive->Close(), 0);

  auto reader = OpenArchive(core.get(), path, Archive::Read);
  std::vector<Listed> listed = Directory(reader.get());
  ASSERT_EQ(listed.size(), files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(listed[i].name, files[i].first);  // sorted, with '\' between parts
    EXPECT_EQ(EntryContent(reader.get(), files[i].first.c_str()), files[i].second);
  }
  ASSERT_EQ(reader->ExtractAll((dir + "/copy").c_str(), nullptr), 0);
  EXPECT_EQ(ReadFileText(dir + "/copy/sub/deeper/c.txt"), files[2].second);
  EXPECT_EQ(ReadFileText(dir + "/copy/sub/b.bin"), files[1].second);
  EXPECT_TRUE(FileExists(dir + "/copy/sub/empty.txt"));
  EXPECT_FALSE(FileExists(dir + "/copy/.dotfile"));
}

TEST(Archive, AFailedWriteKeepsTheOldFile) {
  ScopedCore core;
  std::string dir = ScratchFolder("failed");
  std::string path = dir + "/keep.mrv";
  ASSERT_EQ(WriteArchive(core.get(), path, {{"old", "old content"}}), 0);
  std::string before = ReadFileText(path);

  auto writer = OpenArchive(core.get(), path, Archive::Write);
  Stream* stream = writer->CreateEntry("new");
  ASSERT_NE(stream, nullptr);
  stream->Write("new content", 11);
  ASSERT_EQ(writer->CloseWriteEntry(), 0);
  // While the new archive is being written the old one still reads.
  {
    auto reader = OpenArchive(core.get(), path, Archive::Read);
    EXPECT_EQ(EntryContent(reader.get(), "old"), "old content");
  }
  // Something puts a folder where the archive should go: Close fails and
  // leaves no work file behind.
  std::string moved = dir + "/moved.mrv";
  ASSERT_EQ(rename(path.c_str(), moved.c_str()), 0);
  mkdir(path.c_str(), 0700);
  WriteFileText(path + "/blocker", "x");
  EXPECT_EQ(writer->Close(), 1);
  EXPECT_EQ(ReadFileText(moved), before);
  EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"keep.mrv", "moved.mrv"}));

  // Writing where a folder stands, or into a folder that does not exist.
  int result = 0;
  OpenArchive(core.get(), path, Archive::Write, &result);
  EXPECT_EQ(result, 17);
  OpenArchive(core.get(), dir + "/no/such/folder.mrv", Archive::Write, &result);
  EXPECT_EQ(result, 17);
  OpenArchive(core.get(), dir + "/missing.mrv", Archive::Read, &result);
  EXPECT_EQ(result, 1);
}

// A folder that cannot be packed whole leaves the target as it was: an
// existing archive byte for byte, a missing one missing.
TEST(Archive, AFolderThatCannotBePackedWholeLeavesTheTarget) {
  ScopedCore core;
  std::string dir = ScratchFolder("refused-pack");
  struct Case {
    const char* what;
    std::vector<std::string> files;
    int directoryFilled;  // entries put into the directory before packing
  } cases[] = {
      {"a '\\' inside a file name", {"a.txt", "a\\b.txt"}, 0},
      {"more files than the directory has room for", {"one.txt", "two.txt"}, ArchiveImp::kMaxEntries - 1},
  };
  for (const Case& c : cases) {
    std::string tree = dir + "/tree";
    std::filesystem::remove_all(tree);
    mkdir(tree.c_str(), 0700);
    for (const std::string& name : c.files) WriteFileText(tree + "/" + name, "content");
    for (bool existing : {false, true}) {
      std::string path = dir + "/target.mrv";
      std::filesystem::remove(path);
      if (existing) ASSERT_EQ(WriteArchive(core.get(), path, {{"old", "old content"}}), 0);
      std::string before = existing ? ReadFileText(path) : "";
      auto archive = OpenArchive(core.get(), path, Archive::Write);
      if (c.directoryFilled > 0) {
        Iterator* it = archive->GetEntries(2);
        ASSERT_NE(it, nullptr);
        for (int i = 0; i < c.directoryFilled; ++i) ASSERT_EQ(it->Append(Make<ArchiveEntry>(core.get()).get()), 0);
        archive->ReleaseEntries(&it);
      }
      EXPECT_EQ(archive->AddFolder((tree + "/").c_str()), 1) << c.what;
      EXPECT_EQ(archive->Close(), 1) << c.what;
      EXPECT_EQ(FileExists(path), existing) << c.what;
      if (existing) EXPECT_EQ(ReadFileText(path), before) << c.what;
      const std::vector<std::string> left =
          existing ? std::vector<std::string>{"target.mrv", "tree"} : std::vector<std::string>{"tree"};
      EXPECT_EQ(FilesIn(dir), left) << c.what << ": no work file is left";
    }
  }
}

// Destinations past the file system's length limits are refused before any
// folder is made; a failure after folders were made removes them and the
// files written so far, and leaves files that were there as they were.
TEST(Archive, AFailedExtractionLeavesTheDestinationAsItWas) {
  ScopedCore core;
  std::string dir = ScratchFolder("refused-extract");
  std::string deep;
  for (int i = 0; i < 3000; ++i) deep += "d\\";
  deep += "file.txt";
  struct Case {
    const char* what;
    std::vector<RawEntry> entries;
  } cases[] = {
      {"a name of 3,000 parts", {{"first\\ok.txt", StoredPiece("ok", 2)}, {deep, StoredPiece("deep", 4)}}},
      {"a part longer than a name may be",
       {{"first\\ok.txt", StoredPiece("ok", 2)}, {"sub\\" + std::string(300, 'n'), StoredPiece("long", 4)}}},
      {"a destination that is a folder",
       {{"first\\ok.txt", StoredPiece("ok", 2)}, {"kept.txt", StoredPiece("new", 3)}, {"taken", StoredPiece("x", 1)}}},
  };
  for (const Case& c : cases) {
    std::string out = dir + "/out";
    std::filesystem::remove_all(out);
    mkdir(out.c_str(), 0700);
    mkdir((out + "/taken").c_str(), 0700);
    WriteFileText(out + "/kept.txt", "old");
    std::string path = dir + "/a.mrv";
    WriteFileText(path, ArchiveBytes(c.entries));
    auto archive = OpenArchive(core.get(), path, Archive::Read);
    EXPECT_EQ(archive->ExtractAll(out.c_str(), nullptr), 1) << c.what;
    EXPECT_EQ(FilesIn(out), (std::vector<std::string>{"kept.txt", "taken"})) << c.what;
    EXPECT_EQ(ReadFileText(out + "/kept.txt"), "old") << c.what;
    EXPECT_TRUE(FilesIn(out + "/taken").empty()) << c.what;
  }
}

namespace {

// A stop check that answers true from its gStopAt-th question on.
int gStopAsked = 0;
int gStopAt = 0;
bool StopAtTheSetQuestion() { return ++gStopAsked >= gStopAt; }

}  // namespace

// A stop check answering true ends a pack or an extraction at the next
// file or entry: the stop is told apart from other failures, nothing it
// made stays and the target is as it was.
TEST(Archive, AStopCheckEndsAPackOrExtractionAtTheNextEntry) {
  ScopedCore core;
  std::string dir = ScratchFolder("stopped");
  std::string tree = dir + "/tree";
  mkdir(tree.c_str(), 0700);
  mkdir((tree + "/sub").c_str(), 0700);
  for (const char* name : {"a.txt", "b.txt", "sub/c.txt"}) WriteFileText(tree + "/" + name, name);
  const std::string path = dir + "/target.mrv";
  ASSERT_EQ(WriteArchive(core.get(), path, {{"old", "old content"}}), 0);
  const std::string before = ReadFileText(path);
  for (int stopAt : {1, 3}) {
    SCOPED_TRACE(stopAt);
    gStopAsked = 0;
    gStopAt = stopAt;
    auto archive = OpenArchive(core.get(), path, Archive::Write);
    Imp(archive.get())->SetStopCheck(&StopAtTheSetQuestion);
    EXPECT_EQ(archive->AddFolder(tree.c_str()), 1);
    EXPECT_TRUE(Imp(archive.get())->WasStopped());
    EXPECT_EQ(gStopAsked, stopAt) << "one question a file, none after the stop";
    EXPECT_EQ(Imp(archive.get())->GetFailedEntryName(), "");
    EXPECT_EQ(archive->Close(), 1);
    EXPECT_EQ(ReadFileText(path), before);
    EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"target.mrv", "tree"})) << "no work file is left";
  }
  // Packed whole without a stop, then extracted with one.
  {
    auto archive = OpenArchive(core.get(), path, Archive::Write);
    gStopAsked = 0;
    gStopAt = 5;
    Imp(archive.get())->SetStopCheck(&StopAtTheSetQuestion);
    ASSERT_EQ(archive->AddFolder(tree.c_str()), 0);
    EXPECT_FALSE(Imp(archive.get())->WasStopped());
    ASSERT_EQ(archive->Close(), 0);
    EXPECT_FALSE(Imp(archive.get())->WasStopped());
    EXPECT_EQ(gStopAsked, 4) << "one question a file and one before the archive is put in place";
  }
  const std::string out = dir + "/out";
  mkdir(out.c_str(), 0700);
  WriteFileText(out + "/a.txt", "kept");
  for (int stopAt : {1, 3}) {
    SCOPED_TRACE(stopAt);
    gStopAsked = 0;
    gStopAt = stopAt;
    auto archive = OpenArchive(core.get(), path, Archive::Read);
    Imp(archive.get())->SetStopCheck(&StopAtTheSetQuestion);
    EXPECT_EQ(archive->ExtractAll(out.c_str(), nullptr), 1);
    EXPECT_TRUE(Imp(archive.get())->WasStopped());
    EXPECT_EQ(gStopAsked, stopAt);
    EXPECT_EQ(FilesIn(out), (std::vector<std::string>{"a.txt"})) << "no file, folder or work file is left";
    EXPECT_EQ(ReadFileText(out + "/a.txt"), "kept");
  }
}

// A stop during the last (here the only) entry, however large, or just
// before the result is put in place still leaves the target as it was: the
// check is asked between the pieces of a large file as they are copied,
// packed, moved behind the directory and written out, and once more before
// the archive or the extracted files replace anything.
TEST(Archive, AStopInsideALargeLastEntryOrBeforeTheCommitLeavesTheTarget) {
  ScopedCore core;
  const std::string dir = ScratchFolder("stopped-large");
  const std::string tree = dir + "/tree";
  mkdir(tree.c_str(), 0700);
  // Noise, so that the archive holds it at full size: 33 copies of 64 KiB,
  // 3 packing steps and 3 moves of 1 MiB.
  const std::string big = NoiseBytes((2 << 20) + 1, 11);
  WriteFileText(tree + "/big.bin", big);
  const std::string path = dir + "/target.mrv";
  ASSERT_EQ(WriteArchive(core.get(), path, {{"old", "old content"}}), 0);
  const std::string before = ReadFileText(path);
  // The file, 32 times between its copies, twice between packing steps,
  // twice between moves, and before the archive replaces the target.
  const int packQuestions = 1 + 32 + 2 + 2 + 1;
  for (int stopAt = 1; stopAt <= packQuestions + 1; ++stopAt) {
    SCOPED_TRACE(stopAt);
    const bool stops = stopAt <= packQuestions;
    gStopAsked = 0;
    gStopAt = stopAt;
    auto archive = OpenArchive(core.get(), path, Archive::Write);
    Imp(archive.get())->SetStopCheck(&StopAtTheSetQuestion);
    EXPECT_EQ(archive->AddFolder(tree.c_str()), stops && stopAt < packQuestions - 2 ? 1 : 0);
    EXPECT_EQ(archive->Close(), stops ? 1 : 0);
    EXPECT_EQ(Imp(archive.get())->WasStopped(), stops);
    EXPECT_EQ(Imp(archive.get())->GetFailedEntryName(), "");
    EXPECT_EQ(gStopAsked, stops ? stopAt : packQuestions) << "none after the stop";
    EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"target.mrv", "tree"})) << "no work file is left";
    if (stops) EXPECT_EQ(ReadFileText(path), before);
  }
  auto packed = OpenArchive(core.get(), path, Archive::Read);
  ASSERT_EQ(EntryContent(packed.get(), "big.bin"), big);
  packed->Close();

  // Extracted over a folder holding an edited file of the archive: 9 MiB
  // and a byte are written out in 3 pieces.
  const std::string source = dir + "/source.mrv";
  const std::string large((9 << 20) + 1, 'z');
  ASSERT_EQ(WriteArchive(core.get(), source, {{"kept.txt", "new"}, {"large.bin", large}}), 0);
  const std::string out = dir + "/out";
  mkdir(out.c_str(), 0700);
  WriteFileText(out + "/kept.txt", "edited");
  // Each entry, twice between the pieces, and before the files are renamed
  // into place.
  const int extractQuestions = 2 + 2 + 1;
  for (int stopAt = 1; stopAt <= extractQuestions + 1; ++stopAt) {
    SCOPED_TRACE(stopAt);
    const bool stops = stopAt <= extractQuestions;
    gStopAsked = 0;
    gStopAt = stopAt;
    auto archive = OpenArchive(core.get(), source, Archive::Read);
    Imp(archive.get())->SetStopCheck(&StopAtTheSetQuestion);
    EXPECT_EQ(archive->ExtractAll(out.c_str(), nullptr), stops ? 1 : 0);
    EXPECT_EQ(Imp(archive.get())->WasStopped(), stops);
    EXPECT_EQ(Imp(archive.get())->GetFailedEntryName(), "");
    EXPECT_EQ(gStopAsked, stops ? stopAt : extractQuestions);
    if (!stops) break;
    EXPECT_EQ(FilesIn(out), (std::vector<std::string>{"kept.txt"})) << "no file or work file is left";
    EXPECT_EQ(ReadFileText(out + "/kept.txt"), "edited");
  }
  EXPECT_EQ(FilesIn(out), (std::vector<std::string>{"kept.txt", "large.bin"}));
  EXPECT_EQ(ReadFileText(out + "/kept.txt"), "new");
  EXPECT_TRUE(ReadFileText(out + "/large.bin") == large);
}

namespace {

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  Platform::FolderReader reader;
  if (!reader.Open(folder.c_str())) return names;
  Platform::FolderEntry entry;
  while (reader.Next(&entry)) names.push_back(entry.name);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace
