/*
 * Drives a MemoryStream through its Stream interface and checks what the calls return, what the
 * buffer holds and how far it has grown. The Stream view is fetched with InterfaceOf, while a cast
 * to the implementation class gives access to capacity and buffer. Reads and writes share one
 * position, hence the Seek(0) between writing and reading back.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/MemoryStreamImp.h"
#include "tests/support/TestEnvironment.h"

using namespace MRV2;
using MRV2Test::ScopedCore;

namespace {
Ref<MemoryStream> NewStream(Core* core) {
  return Ref<MemoryStream>(static_cast<MemoryStream*>(core->Create(Kind::MemoryStream, 0)));
}
MemoryStreamImp* Imp(MemoryStream* s) { return static_cast<MemoryStreamImp*>(s); }
}  // namespace

TEST(MemoryStream, GrowthAndCapacity) {
  ScopedCore core;
  auto m = NewStream(core.get());
  Stream* s = InterfaceOf<Stream>(m.get());
  ASSERT_NE(s, nullptr);
  char ten[10] = {};
  EXPECT_EQ(s->Write(ten, 10), 10);
  int size = 0;
  s->GetSize(&size);
  EXPECT_EQ(size, 10);
  EXPECT_EQ(Imp(m.get())->GetCapacity(), 4096);

  auto big = NewStream(core.get());
  std::vector<char> data(5000, 'x');
  EXPECT_EQ(InterfaceOf<Stream>(big.get())->Write(data.data(), 5000), 5000);
  // 5000 bytes do not fit into 4096 and get 8192. Another 5000 make 10000 and get 16384, although
  // 12288 would have held them.
  EXPECT_EQ(Imp(big.get())->GetCapacity(), 8192);
  std::vector<char> more(5000, 'y');
  EXPECT_EQ(InterfaceOf<Stream>(big.get())->Write(more.data(), 5000), 5000);
  EXPECT_EQ(Imp(big.get())->GetCapacity(), 16384);
}

TEST(MemoryStream, EndFlagBlocksWritesUntilSeek) {
  ScopedCore core;
  auto m = NewStream(core.get());
  Stream* s = InterfaceOf<Stream>(m.get());
  s->Write("abcde", 5);
  s->Seek(0);
  char buf[8];
  // Asking for 8 bytes where 5 are left gives a short read and sets the end flag. Until a Seek
  // clears it, Write and Read return 0.
  EXPECT_EQ(s->Read(buf, 8), 5);
  EXPECT_EQ(s->GetError(), 0);  // the end flag is never reported
  EXPECT_EQ(s->Write("x", 1), 0);
  EXPECT_EQ(s->Read(buf, 1), 0);
  s->Seek(0);
  EXPECT_EQ(s->Write("x", 1), 1);
  EXPECT_EQ(s->Open(), 0);
  EXPECT_EQ(s->SetMode(1), 1);
  EXPECT_EQ(s->SetAccess(1), 1);
  EXPECT_EQ(s->SetOption(1), 1);
}

TEST(MemoryStream, SeekPastEndZeroFillsTheGap) {
  ScopedCore core;
  auto m = NewStream(core.get());
  Stream* s = InterfaceOf<Stream>(m.get());
  s->Write("ab", 2);
  s->Seek(6);
  // Writing at 6 makes the size 7, and the skipped bytes 2 to 5 must be 0.
  EXPECT_EQ(s->Write("z", 1), 1);
  int size = 0;
  s->GetSize(&size);
  ASSERT_EQ(size, 7);
  const unsigned char* b = Imp(m.get())->GetBuffer();
  EXPECT_EQ(std::vector<unsigned char>(b, b + 7), (std::vector<unsigned char>{'a', 'b', 0, 0, 0, 0, 'z'}));

  // The same across a reallocation.
  auto g = NewStream(core.get());
  Stream* gs = InterfaceOf<Stream>(g.get());
  gs->Write("q", 1);
  // Far beyond the first 4096 bytes, so the write has to enlarge the buffer and the new part must
  // be zeroed as well.
  gs->Seek(10000);
  gs->Write("w", 1);
  const unsigned char* gb = Imp(g.get())->GetBuffer();
  for (int i = 1; i < 10000; ++i) ASSERT_EQ(gb[i], 0) << i;
}

TEST(MemoryStream, NegativeLengthsMoveNothing) {
  ScopedCore core;
  auto m = NewStream(core.get());
  Stream* s = InterfaceOf<Stream>(m.get());
  char buf[4] = {};
  EXPECT_EQ(s->Write(buf, -3), 0);
  s->Write("abcd", 4);
  s->Seek(0);
  EXPECT_EQ(s->Read(buf, -1), 0);
  // Starts at -1 so that the 0 expected below has to come from Tell.
  int position = -1;
  s->Tell(&position);
  EXPECT_EQ(position, 0);
}

TEST(MemoryStream, SetDataAndTypedValues) {
  ScopedCore core;
  auto m = NewStream(core.get());
  Stream* s = InterfaceOf<Stream>(m.get());
  s->WriteInt16(0x1234);
  s->WriteInt32(-2);
  s->WriteFloat(1.5f);
  s->WriteDouble(-0.25);
  s->Seek(0);
  short a = 0;
  int b = 0;
  float c = 0;
  double d = 0;
  // The reads repeat the order and widths of the writes, 2, 4, 4 and 8 bytes.
  EXPECT_EQ(s->ReadInt16(&a), 2);
  EXPECT_EQ(s->ReadInt32(&b), 4);
  EXPECT_EQ(s->ReadFloat(&c), 4);
  EXPECT_EQ(s->ReadDouble(&d), 8);
  EXPECT_EQ(a, 0x1234);
  EXPECT_EQ(b, -2);
  EXPECT_EQ(c, 1.5f);
  EXPECT_EQ(d, -0.25);

  const unsigned char raw[] = {1, 2, 3};
  // Replaces the 18 bytes written above. The capacity becomes exactly 3, without the rounding that
  // Write applies.
  m->SetData(raw, 3);
  EXPECT_EQ(Imp(m.get())->GetCapacity(), 3);
  int size = 0;
  s->GetSize(&size);
  EXPECT_EQ(size, 3);
}
