/*
 * Runs the FileFunc service on real files and checks both its return codes, 0 for success or yes
 * and 1 for failure or no, and what is left on disk. Each test makes a ScopedCore, takes the
 * service from it, and prepares and inspects files with the helpers of FileTestSupport.h, which
 * bypass the engine and so give an independent view. The copy test also replaces the core's
 * creator for binary streams with ShrinkingFile, to see what happens when a source runs dry.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/BinaryStream.h"
#include "core/CoreImp.h"
#include "core/FileFunc.h"
#include "core/Stream.h"
#include "platform/File.h"
#include "tests/core/FileTestSupport.h"

using namespace MRV2;
using namespace MRV2Test;

namespace {

// The acquired instance comes with a reference the caller must give back, so the Ref adopts it
// instead of adding one of its own.
Ref<FileFunc> Files(Core* core) { return Ref<FileFunc>::Adopt(AcquireInstanceAs<FileFunc>(core)); }

// A file stream that claims 10000 bytes and delivers 100 of them: a source
// that shrank while it was copied.
class ShrinkingFile final : public ElementBase<BinaryStream>, public Stream {
public:
  explicit ShrinkingFile(Core* core) : ElementBase(core) {}
  int GetKind() override { return Kind::BinaryStream; }
  // The cast to Stream must come before the conversion to void*. Stream is the second base, so its
  // part of the object need not start where the object does, and a plain this would be misread by
  // a caller expecting a Stream.
  void* GetInterface(int id) override { return id == InterfaceId::Stream ? static_cast<Stream*>(this) : nullptr; }
  const char* GetPath() override { return "shrinking"; }
  int SetPath(const char*) override { return 0; }
  int Open() override { return 0; }
  int GetState() override { return 0; }
  int Close() override { return 0; }
  // Read stops at 0 bytes left, so this reports no error even when the data has run out. The copy
  // has to notice the shortage from the byte counts.
  int GetError() override { return mLeft < 0; }
  int GetSize(int* size) override {
    *size = 10000;
    return 0;
  }
  int Tell(int* position) override { return 0; }
  int Seek(int) override { return 0; }
  int GetMode() override { return 1; }
  int SetOption(int) override { return 0; }
  int SetMode(int) override { return 0; }
  int GetAccess() override { return 0; }
  int SetAccess(int) override { return 0; }
  int GetOption() override { return 0; }
  int WriteInt16(short) override { return 0; }
  int WriteInt32(int) override { return 0; }
  int WriteFloat(float) override { return 0; }
  int WriteDouble(double) override { return 0; }
  int Write(const void*, int) override { return 0; }
  int ReadInt16(short*) override { return 0; }
  int ReadInt32(int*) override { return 0; }
  int ReadFloat(float*) override { return 0; }
  int ReadDouble(double*) override { return 0; }
  // Asked for 4096 bytes, the first call delivers 100 and the next one 0, although GetSize goes on
  // claiming 10000.
  int Read(void* buffer, int length) override {
    int n = length < mLeft ? length : mLeft;
    std::memset(buffer, 'z', static_cast<size_t>(n));
    mLeft -= n;
    return n;
  }

private:
  int mLeft = 100;
};

}  // namespace

TEST(FileFunc, FoldersAreMadeAndFoundFromTheFolderPart) {
  ScopedCore core;
  Ref<FileFunc> files = Files(core.get());
  ASSERT_TRUE(files);
  std::string root = ScratchFolder("folders");

  // What follows the last separator is taken for a file name: a and b are made, c.txt is not.
  EXPECT_EQ(files->MakeFolders((root + "/a/b/c.txt").c_str()), 0);
  EXPECT_TRUE(FileExists(root + "/a/b"));
  EXPECT_FALSE(FileExists(root + "/a/b/c.txt"));
  // The closing backslash leaves no file name, so v is a folder too and gets made.
  std::string windowsForm = root + "\\w\\v\\";
  EXPECT_EQ(files->MakeFolders(windowsForm.c_str()), 0);
  EXPECT_TRUE(FileExists(root + "/w/v"));
  // Relative paths make nothing; drives are never made into folders.
  EXPECT_EQ(files->MakeFolders("mrv-relative-x\\y\\z.txt"), 0);
  EXPECT_FALSE(FileExists("mrv-relative-x"));
  // Unlike the relative path, which counts as success with nothing to do, a path with a drive is
  // reported as a failure.
  EXPECT_EQ(files->MakeFolders("Q:\\mrv-x\\y.txt"), 1);
  EXPECT_FALSE(FileExists("Q:"));
  WriteFileText(root + "/plain", "x");
  EXPECT_EQ(files->MakeFolders((root + "/plain/sub/f").c_str()), 1);  // a file is in the way

  // Just the folder part is looked up, with either kind of slash: anything.txt does not exist, but
  // its folder does, so the answer is 0. A relative path and C:x.txt, which has no separator at
  // all, are answered with 0 as well, though no such folder was made.
  struct Case {
    std::string path;
    int expected;
  } cases[] = {
      {root + "/a/b/anything.txt", 0}, {root + "/a/missing/x.txt", 1}, {root + "\\a\\b\\", 0},
      {"relative\\x.txt", 0},          {"/x.txt", 0},                  {"C:x.txt", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(files->FolderExists(c.path.c_str()), c.expected) << c.path;
}

TEST(FileFunc, ExistsDeleteRenameRemove) {
  ScopedCore core;
  Ref<FileFunc> files = Files(core.get());
  std::string root = ScratchFolder("basic");
  std::string a = root + "/a.txt", b = root + "/b.txt";
  WriteFileText(a, "A");
  WriteFileText(b, "B");
  EXPECT_EQ(files->Exists(a.c_str()), 0);
  EXPECT_EQ(files->Exists((root + "\\a.txt").c_str()), 0);
  EXPECT_EQ(files->Exists((root + "/A.TXT").c_str()), 1);  // names keep their case
  EXPECT_EQ(files->Exists(root.c_str()), 0);
  EXPECT_EQ(files->Exists(nullptr), 1);
  EXPECT_EQ(files->Rename(a.c_str(), b.c_str()), 1);  // never replaces
  EXPECT_EQ(ReadFileText(b), "B");
  // The refused rename left a.txt where it was, so it can still be moved to a free name.
  EXPECT_EQ(files->Rename(a.c_str(), (root + "\\c.txt").c_str()), 0);
  EXPECT_EQ(ReadFileText(root + "/c.txt"), "A");
  EXPECT_EQ(files->Delete(b.c_str()), 0);
  EXPECT_EQ(files->Delete(b.c_str()), 1);
  EXPECT_EQ(files->Delete(root.c_str()), 1);
  EXPECT_EQ(files->RemoveFolder(root.c_str()), 1);  // not empty
  // By now a.txt has become c.txt and b.txt is deleted, so c.txt is the last entry. Once it is
  // gone the folder can be removed.
  files->Delete((root + "/c.txt").c_str());
  EXPECT_EQ(files->RemoveFolder(root.c_str()), 0);
}

TEST(FileFunc, WholeFileReadsAndWrites) {
  ScopedCore core;
  Ref<FileFunc> files = Files(core.get());
  std::string root = ScratchFolder("whole");
  std::string path = root + "/data.bin";
  std::string text(10000, 'q');
  // A zero byte in the middle shows that the given length, not a terminator, decides how much is
  // written.
  text[5000] = 0;
  ASSERT_EQ(files->WriteAll(path.c_str(), text.data(), static_cast<int>(text.size())), 0);
  EXPECT_EQ(ReadFileText(path), text);
  ASSERT_EQ(files->WriteAll(path.c_str(), "short", 5), 0);  // replaces the whole file
  EXPECT_EQ(ReadFileText(path), "short");

  char* buffer = nullptr;
  int length = 0;
  // The last argument asks for one byte more than the file holds. That byte is not counted in
  // length, which stays 5, and leaves room for a terminator.
  ASSERT_EQ(files->ReadAll(path.c_str(), &buffer, &length, 1), 0);
  ASSERT_NE(buffer, nullptr);
  buffer[length] = 0;  // the extra byte belongs to the caller
  EXPECT_EQ(length, 5);
  EXPECT_STREQ(buffer, "short");
  // The buffer now belongs to the caller and has to be released with free, not delete.
  std::free(buffer);
  // A pointer that is not null shows that a failed ReadAll resets it, so a caller cannot free a
  // stale one.
  buffer = reinterpret_cast<char*>(1);
  EXPECT_EQ(files->ReadAll((root + "/missing").c_str(), &buffer, &length, 0), 1);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(files->ReadAll(path.c_str(), &buffer, &length, -1), 1);

  EXPECT_EQ(files->WriteAll((root + "/no/such/folder.bin").c_str(), "x", 1), 1);
  EXPECT_EQ(files->WriteAll(path.c_str(), nullptr, 3), 1);

  // CreateEmpty empties a file, and fails where it cannot create one.
  EXPECT_EQ(files->CreateEmpty(path.c_str()), 0);
  EXPECT_EQ(ReadFileText(path), "");
  EXPECT_EQ(files->CreateEmpty((root + "/no/such/x").c_str()), 1);
  EXPECT_EQ(files->CreateEmpty(root.c_str()), 1);
}

TEST(FileFunc, FilesInUseAreLeftAlone) {
  ScopedCore core;
  Ref<FileFunc> files = Files(core.get());
  std::string root = ScratchFolder("inuse");
  std::string path = root + "/open.bin";
  WriteFileText(path, "old content");
  // As long as this stream has the file open, WriteAll, CreateEmpty and Copy must each fail and
  // leave the content alone. Being opened for reading is enough to block them.
  Ref<BinaryStream> reader(KindCastAs<BinaryStream>(core->Create(Kind::BinaryStream, 0)));
  reader->SetPath(path.c_str());
  Stream* stream = InterfaceOf<Stream>(reader.get());
  stream->SetMode(Stream::ReadOnly);
  ASSERT_EQ(stream->Open(), 0);
  EXPECT_EQ(files->WriteAll(path.c_str(), "new", 3), 1);
  EXPECT_EQ(files->CreateEmpty(path.c_str()), 1);
  WriteFileText(root + "/src", "source");
  EXPECT_EQ(files->Copy((root + "/src").c_str(), path.c_str()), 1);
  stream->Close();
  EXPECT_EQ(ReadFileText(path), "old content");
  // The same copy that failed above succeeds after Close, so the open stream was what stood in its
  // way.
  EXPECT_EQ(files->Copy((root + "/src").c_str(), path.c_str()), 0);
  EXPECT_EQ(ReadFileText(path), "source");
}

TEST(FileFunc, CopyIsCompleteOrNothing) {
  ScopedCore core;
  Ref<FileFunc> files = Files(core.get());
  std::string root = ScratchFolder("copy");
  std::string source = root + "/source.bin";
  std::string content;
  // The values wrap at 256 (index 36 gives 252, index 37 gives 3), so zero bytes and values above
  // 127 occur. With blocks of 4096 bytes, for example, 9000 bytes end in a short block of 808.
  for (int i = 0; i < 9000; ++i) content += static_cast<char>(i * 7);
  WriteFileText(source, content);
  std::string destination = root + "\\copy.bin";
  ASSERT_EQ(files->Copy(source.c_str(), destination.c_str()), 0);
  EXPECT_EQ(ReadFileText(root + "/copy.bin"), content);
  WriteFileText(root + "/empty", "");
  ASSERT_EQ(files->Copy((root + "/empty").c_str(), (root + "/empty2").c_str()), 0);
  EXPECT_TRUE(FileExists(root + "/empty2"));
  EXPECT_EQ(files->Copy((root + "/missing").c_str(), (root + "/x").c_str()), 1);
  // A failed copy must not leave an empty destination behind.
  EXPECT_FALSE(FileExists(root + "/x"));

  // A source that delivers fewer bytes than its size fails the copy and
  // leaves the old destination as it was.
  WriteFileText(root + "/target", "keep me");
  // From here on this core makes a ShrinkingFile when asked for a BinaryStream. The copies above
  // need the real stream, so this step has to stay after them.
  Imp(core.get())->Creators().Set(Kind::BinaryStream, &MakeElement<ShrinkingFile>);
  EXPECT_EQ(files->Copy(source.c_str(), (root + "/target").c_str()), 1);
  EXPECT_EQ(ReadFileText(root + "/target"), "keep me");
  // No temporary file stays behind.
  Platform::FolderReader listing;
  ASSERT_TRUE(listing.Open(root.c_str()));
  Platform::FolderEntry entry;
  int entries = 0;
  while (listing.Next(&entry)) ++entries;
  // The five are source.bin, copy.bin, empty, empty2 and target. A sixth would be something the
  // failed copy left, and the count also relies on the reader not listing "." and "..".
  EXPECT_EQ(entries, 5);
}
