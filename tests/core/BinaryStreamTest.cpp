/*
 * Drives a file-backed BinaryStream through its Stream interface and compares return codes,
 * positions and the bytes left on disk. The FileStream helper creates and configures an element
 * but leaves opening to the test, so modes can be tried and open failures checked. Expected
 * results follow one code: 0 is success, 1 a plain refusal such as a missing file or an already
 * closed stream, and 17 a path that cannot be opened as asked. Files are prepared and inspected
 * with the helpers from FileTestSupport, outside the stream under test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/BinaryStream.h"
#include "core/Stream.h"
#include "tests/core/FileTestSupport.h"

using namespace MRV2;
using namespace MRV2Test;

namespace {

// A file stream element and its Stream.
struct FileStream {
  // Owns the element. The plain stream pointer below is valid only while this reference lives, so
  // nothing may go through -> after element.Reset().
  Ref<BinaryStream> element;
  Stream* stream = nullptr;
  // Path and mode are set before any Open, because an open stream refuses a mode change.
  FileStream(Core* core, const std::string& path, int mode) {
    element = Ref<BinaryStream>(KindCastAs<BinaryStream>(core->Create(Kind::BinaryStream, 0)));
    stream = InterfaceOf<Stream>(element.get());
    element->SetPath(path.c_str());
    stream->SetMode(mode);
  }
  Stream* operator->() const { return stream; }
};

// Different fill letters tell old content from new: 'o' for what was there before, 'n' for what
// the test writes.
std::string Bytes(int count, char fill = 'x') { return std::string(static_cast<size_t>(count), fill); }

}  // namespace

TEST(BinaryStream, OpenCreatesOnlyForWriting) {
  ScopedCore core;
  std::string dir = ScratchFolder("open");
  for (int mode : {Stream::ReadOnly, Stream::ReadWrite, Stream::WriteOnly}) {
    // The mode number in the name gives every round a path of its own, so a file created by one
    // mode cannot help the next.
    std::string path = dir + "/new" + std::to_string(mode) + ".bin";
    FileStream file(core.get(), path, mode);
    // State 1 means closed and 0 open; a failed Open must leave it at 1.
    EXPECT_EQ(file->GetState(), 1);
    EXPECT_EQ(file->Open(), mode == Stream::ReadOnly ? 1 : 0) << mode;
    EXPECT_EQ(FileExists(path), mode != Stream::ReadOnly) << mode;
    EXPECT_EQ(file->GetState(), mode == Stream::ReadOnly ? 1 : 0);
  }
  FileStream noPath(core.get(), "", Stream::WriteOnly);
  // A null path and a folder both give 17, unlike the 1 for a file that is merely missing.
  noPath.element->SetPath(nullptr);
  EXPECT_EQ(noPath->Open(), 17);
  FileStream folder(core.get(), dir, Stream::ReadWrite);
  EXPECT_EQ(folder->Open(), 17);
}

// A file nobody may write cannot be opened for writing, whoever runs.
TEST(BinaryStream, ReadOnlyFilesGive17ForWriting) {
  ScopedCore core;
  std::string path = ScratchFolder("readonly") + "/f.bin";
  WriteFileText(path, "data");
  chmod(path.c_str(), 0444);
  for (int mode : {Stream::ReadOnly, Stream::ReadWrite, Stream::WriteOnly}) {
    FileStream file(core.get(), path, mode);
    EXPECT_EQ(file->Open(), mode == Stream::ReadOnly ? 0 : 17) << mode;
  }
  // The refused write opens must not have emptied the file.
  EXPECT_EQ(ReadFileText(path), "data");
}

TEST(BinaryStream, CloseCutsTheFileAtTheWriterPosition) {
  ScopedCore core;
  std::string path = ScratchFolder("truncate") + "/f.bin";
  struct Case {
    int mode;
    int write;  // bytes written from the start (0: read 10 instead)
    int seek;   // -1: stay
    int expectedSize;
  } cases[] = {
      {Stream::WriteOnly, 10, -1, 10},   // a writer leaves what it wrote
      {Stream::ReadWrite, 0, -1, 100},   // a reader never changes the file
      {Stream::ReadOnly, 0, -1, 100},
      {Stream::WriteOnly, 100, 20, 20},  // seeking back before closing cuts there
      {Stream::ReadWrite, 5, 50, 50},
  };
  for (const Case& c : cases) {
    // Refilled to 100 bytes every round, since the previous case may have cut the file. In the
    // last case 5 bytes are written, the seek goes to 50, and Close keeps 50: the 5 new bytes and
    // 45 old ones.
    WriteFileText(path, Bytes(100, 'o'));
    FileStream file(core.get(), path, c.mode);
    ASSERT_EQ(file->Open(), 0);
    if (c.write) {
      EXPECT_EQ(file->Write(Bytes(c.write, 'n').data(), c.write), c.write);
    } else {
      char buffer[10];
      EXPECT_EQ(file->Read(buffer, 10), 10);
    }
    if (c.seek >= 0) {
      EXPECT_EQ(file->Seek(c.seek), 0);
    }
    EXPECT_EQ(file->Close(), 0);
    EXPECT_EQ(ReadFileText(path).size(), static_cast<size_t>(c.expectedSize)) << c.mode << "/" << c.write;
    EXPECT_EQ(file->Close(), 1);  // nothing open any more
  }

  // A stream that wrote, was closed and reopened to read leaves the file
  // alone; releasing an open writer applies the cut too.
  WriteFileText(path, "");
  FileStream file(core.get(), path, Stream::WriteOnly);
  ASSERT_EQ(file->Open(), 0);
  file->Write(Bytes(100).data(), 100);
  file->Close();
  // The earlier write must not count after reopening: the read stops at 10, and a cut there would
  // leave 10 bytes instead of 100.
  file->SetMode(Stream::ReadOnly);
  ASSERT_EQ(file->Open(), 0);
  char buffer[10];
  file->Read(buffer, 10);
  file->Close();
  EXPECT_EQ(ReadFileText(path).size(), 100u);
  file->SetMode(Stream::ReadWrite);
  ASSERT_EQ(file->Open(), 0);
  file->Write("abc", 3);
  // Drops the reference without calling Close. The position is 3, so the 100 old bytes shrink to
  // "abc".
  file.element.Reset();
  EXPECT_EQ(ReadFileText(path), "abc");
}

TEST(BinaryStream, ErrorFlagAndCounts) {
  ScopedCore core;
  std::string path = ScratchFolder("errors") + "/f.bin";
  WriteFileText(path, "12345");
  FileStream file(core.get(), path, Stream::ReadOnly);
  ASSERT_EQ(file->Open(), 0);
  EXPECT_EQ(file->SetMode(Stream::WriteOnly), 1);  // refused while open
  EXPECT_EQ(file->SetAccess(Stream::Sequential), 1);
  EXPECT_EQ(file->SetOption(3), 1);
  EXPECT_EQ(file->GetMode(), Stream::ReadOnly);
  char buffer[8];
  EXPECT_EQ(file->Read(buffer, 8), 5);  // short: flagged
  EXPECT_EQ(file->GetError(), 1);
  EXPECT_EQ(file->Seek(0), 0);  // a successful seek clears it
  EXPECT_EQ(file->GetError(), 0);
  EXPECT_EQ(file->Seek(-1), 1);
  EXPECT_EQ(file->GetError(), 1);
  file->Seek(5);
  int value = 99;
  // Reading nothing at the end is not an error, whereas the partial read of 5 out of 8 above was.
  EXPECT_EQ(file->ReadInt32(&value), 0);  // at the end: no flag, value untouched
  EXPECT_EQ(file->GetError(), 0);
  EXPECT_EQ(value, 99);
  EXPECT_EQ(file->Write("x", 1), 0);  // opened for reading
  EXPECT_EQ(file->GetError(), 1);
  int size = 0, position = -1;
  EXPECT_EQ(file->GetSize(&size), 0);
  EXPECT_EQ(size, 5);
  EXPECT_EQ(file->Tell(&position), 0);
  // The refused write did not move the position from 5.
  EXPECT_EQ(position, 5);
  // Reopening starts with a clear flag.
  EXPECT_EQ(file->Open(), 0);
  EXPECT_EQ(file->GetError(), 0);
}

TEST(BinaryStream, TypedValuesAreLittleEndian) {
  ScopedCore core;
  std::string path = ScratchFolder("typed") + "/f.bin";
  FileStream out(core.get(), path, Stream::WriteOnly);
  ASSERT_EQ(out->Open(), 0);
  EXPECT_EQ(out->WriteInt16(-2), 2);
  EXPECT_EQ(out->WriteInt32(0x01020304), 4);
  EXPECT_EQ(out->WriteFloat(1.5f), 4);
  EXPECT_EQ(out->WriteDouble(-0.25), 8);
  // Must be closed before the file is opened for reading, since an open writer makes a second Open
  // give 17.
  out->Close();
  // In order: -2 as FE FF, the int as 04 03 02 01, 1.5f (0x3FC00000) as 00 00 C0 3F, and -0.25 as
  // six zeros, D0, BF; 2 + 4 + 4 + 8 = 18 bytes.
  const unsigned char expected[] = {0xFE, 0xFF, 0x04, 0x03, 0x02, 0x01, 0x00, 0x00, 0xC0,
                                    0x3F, 0,    0,    0,    0,    0,    0,    0xD0, 0xBF};
  std::string bytes = ReadFileText(path);
  // Stops the test on a short file, so memcmp cannot read past the end of bytes.
  ASSERT_EQ(bytes.size(), sizeof(expected));
  EXPECT_EQ(std::memcmp(bytes.data(), expected, sizeof(expected)), 0);

  FileStream in(core.get(), path, Stream::ReadOnly);
  ASSERT_EQ(in->Open(), 0);
  short s = 0;
  int i = 0;
  float f = 0;
  double d = 0;
  EXPECT_EQ(in->ReadInt16(&s), 2);
  EXPECT_EQ(in->ReadInt32(&i), 4);
  EXPECT_EQ(in->ReadFloat(&f), 4);
  EXPECT_EQ(in->ReadDouble(&d), 8);
  EXPECT_EQ(s, -2);
  EXPECT_EQ(i, 0x01020304);
  // Exact comparison works because 1.5 and -0.25 have exact binary forms.
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(d, -0.25);
}

TEST(BinaryStream, SharingConflictsGive17) {
  ScopedCore core;
  std::string path = ScratchFolder("share") + "/f.bin";
  WriteFileText(path, "data");
  struct Case {
    int first, second;
    int expected;
  } cases[] = {{Stream::ReadOnly, Stream::ReadOnly, 0},
               {Stream::ReadOnly, Stream::WriteOnly, 17},
               {Stream::WriteOnly, Stream::ReadOnly, 17},
               {Stream::ReadWrite, Stream::ReadWrite, 17}};
  for (const Case& c : cases) {
    FileStream a(core.get(), path, c.first);
    FileStream b(core.get(), path, c.second);
    ASSERT_EQ(a->Open(), 0);
    EXPECT_EQ(b->Open(), c.expected) << c.first << "/" << c.second;
    // Opening an open stream again closes its old handle first, so the
    // lock it held does not outlive it.
    if (c.expected) {
      // Closing comes first because SetMode is refused on an open stream. A lock left by the first
      // of the two opens would show where b writes; a reading b could share the file with it
      // anyway.
      a->Close();
      a->SetMode(Stream::ReadOnly);
      ASSERT_EQ(a->Open(), 0);
      ASSERT_EQ(a->Open(), 0);
      a->Close();
      EXPECT_EQ(b->Open(), 0);
    }
  }
  // Some streams here were opened for writing and closed at position 0 without a write, so opening
  // alone must neither empty nor cut the file.
  EXPECT_EQ(ReadFileText(path), "data");
}
