/*
 * Pins down the small value elements: how they treat null and empty input, how Compare answers,
 * and the exact bytes of the records that String and Buffer write. A test makes its elements from
 * a ScopedCore and passes records through a MemStream. The round-trip tests spell out the expected
 * bytes and read those same bytes back, so a mistake shared by reader and writer cannot cancel
 * out. SizelessStream stands in for input whose length is not known in advance.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/Buffer.h"
#include "core/Case.h"
#include "core/Crunch.h"
#include "core/IO.h"
#include "core/Integer.h"
#include "core/MemoryStream.h"
#include "core/Stream.h"
#include "core/String.h"
#include "tests/support/TestEnvironment.h"

using namespace MRV2;
using MRV2Test::LiveElements;
using MRV2Test::ScopedCore;

namespace {

using Bytes = std::vector<unsigned char>;

// A memory stream with the bytes a record writer produced, or to read from.
struct MemStream {
  // Must stay declared before stream: members are initialised in this order, and stream is
  // obtained from element, which also keeps it alive.
  Ref<MemoryStream> element;
  Stream* stream;
  explicit MemStream(Core* core, const Bytes& content = {})
      : element(static_cast<MemoryStream*>(core->Create(Kind::MemoryStream, 0))),
        stream(InterfaceOf<Stream>(element.get())) {
    if (!content.empty()) element->SetData(content.data(), static_cast<int>(content.size()));
  }
  // Rewinds first, since writing has left the position behind the last byte, and leaves the
  // position at the end again.
  Bytes Contents() {
    int size = 0;
    stream->GetSize(&size);
    Bytes out(static_cast<size_t>(size));
    stream->Seek(0);
    stream->Read(out.data(), size);
    return out;
  }
};

template <class T>
Ref<T> Make(Core* core) {
  // The cast is unchecked, so T must be the type that its own kKind creates.
  return Ref<T>(static_cast<T*>(core->Create(T::kKind, 0)));
}

}  // namespace

TEST(StringElement, TextOperations) {
  ScopedCore core;
  auto s = Make<String>(core.get());
  EXPECT_EQ(s->GetText(), nullptr);
  EXPECT_EQ(s->GetLength(), 0);
  EXPECT_EQ(s->Truncate(0), 1);  // no text yet

  EXPECT_EQ(s->Append("ab"), 0);  // append to no text
  EXPECT_STREQ(s->GetText(), "ab");
  EXPECT_EQ(s->Append(nullptr), 0);
  EXPECT_STREQ(s->GetText(), "ab");
  // The argument points into the element's own buffer, so Set must not release or overwrite that
  // buffer before the text is taken from it.
  EXPECT_EQ(s->Set(s->GetText()), 0);  // its own text
  EXPECT_STREQ(s->GetText(), "ab");
  EXPECT_EQ(s->Truncate(2), 0);
  EXPECT_STREQ(s->GetText(), "ab");
  EXPECT_EQ(s->Truncate(3), 1);
  EXPECT_EQ(s->Truncate(0), 0);
  EXPECT_STREQ(s->GetText(), "");
  // Setting null gives an empty text and does not return to the initial state without text. The
  // two states differ in the record as well.
  EXPECT_EQ(s->Set(nullptr), 0);
  ASSERT_NE(s->GetText(), nullptr);
  EXPECT_STREQ(s->GetText(), "");
}

TEST(StringElement, CrunchAndCompare) {
  ScopedCore core;
  auto a = Make<String>(core.get());
  auto b = Make<String>(core.get());
  auto* crunch = InterfaceOf<Crunch>(a.get());
  ASSERT_NE(crunch, nullptr);
  EXPECT_EQ(crunch->CrunchPass(nullptr, 1), 8);
  EXPECT_EQ(crunch->CrunchPass(nullptr, 2), 0);
  EXPECT_EQ(crunch->Decrunch(nullptr, 5), 0);
  EXPECT_EQ(crunch->GetSaveIndex(), -1);
  // Compare answers 0 for equal and 1 for different, and two elements without text count as
  // different. Letter case matters.
  EXPECT_EQ(crunch->Compare(b.get()), 1);  // neither has text
  a->Set("Text");
  b->Set("text");
  EXPECT_EQ(crunch->Compare(b.get()), 1);
  b->Set("Text");
  EXPECT_EQ(crunch->Compare(b.get()), 0);
}

TEST(StringElement, RecordsRoundTripByteExact) {
  ScopedCore core;
  struct Case {
    const char* text;  // null: never set
    // A 16-bit length, low byte first, then the text with its closing zero, which the length
    // includes: "ab" gives 3. Length 0 means no text at all, length 1 the empty text.
    Bytes record;
  } cases[] = {
      {nullptr, {0, 0}},
      {"", {1, 0, 0}},
      {"ab", {3, 0, 'a', 'b', 0}},
  };
  for (const auto& c : cases) {
    auto s = Make<String>(core.get());
    // Set(nullptr) would turn the "never set" case into an empty text with the record {1, 0, 0},
    // so it is skipped.
    if (c.text) s->Set(c.text);
    MemStream out(core.get());
    EXPECT_EQ(InterfaceOf<IO>(s.get())->Write(out.stream, nullptr), 0);
    EXPECT_EQ(out.Contents(), c.record);

    MemStream in(core.get(), c.record);
    auto back = Make<String>(core.get());
    EXPECT_EQ(InterfaceOf<IO>(back.get())->Read(in.stream, nullptr), 0);
    if (c.text)
      EXPECT_STREQ(back->GetText(), c.text);
    else
      EXPECT_EQ(back->GetText(), nullptr);
  }
}

TEST(StringElement, CorruptRecords) {
  ScopedCore core;
  LiveElements live;
  {
    // Bytes that do not end in a zero still give a terminated text.
    MemStream in(core.get(), {3, 0, 'a', 'b', 'c'});
    auto s = Make<String>(core.get());
    EXPECT_EQ(InterfaceOf<IO>(s.get())->Read(in.stream, nullptr), 0);
    EXPECT_STREQ(s->GetText(), "abc");
  }
  {
    // A length beyond the bytes left fails before allocating; the old text stays.
    MemStream in(core.get(), {0xFF, 0xFF, 'a'});
    auto s = Make<String>(core.get());
    s->Set("kept");
    EXPECT_EQ(InterfaceOf<IO>(s.get())->Read(in.stream, nullptr), 1);
    EXPECT_STREQ(s->GetText(), "kept");
  }
  {
    MemStream in(core.get(), {5});  // the length word itself is cut
    auto s = Make<String>(core.get());
    EXPECT_EQ(InterfaceOf<IO>(s.get())->Read(in.stream, nullptr), 1);
  }
  // The Refs of the blocks above are gone here, so a read that failed must not have left an
  // element behind.
  EXPECT_EQ(live.Delta(), 0);
}

TEST(StringElement, OverlongTextWritesAValidRecordAndFails) {
  ScopedCore core;
  auto s = Make<String>(core.get());
  // The length word holds at most 65535, closing zero included, so 65534 of the 70000 characters
  // fit. Write reports the loss, yet the shortened record stays consistent: its length matches its
  // bytes and it ends in a zero, so whatever follows it in a stream could still be found.
  std::string text(70000, 'x');
  s->Set(text.c_str());
  MemStream out(core.get());
  EXPECT_NE(InterfaceOf<IO>(s.get())->Write(out.stream, nullptr), 0);
  Bytes record = out.Contents();
  ASSERT_EQ(record.size(), 2u + 65535u);
  EXPECT_EQ(record[0] | record[1] << 8, 65535);
  EXPECT_EQ(record.back(), 0);

  MemStream in(core.get(), record);
  auto back = Make<String>(core.get());
  EXPECT_EQ(InterfaceOf<IO>(back.get())->Read(in.stream, nullptr), 0);
  EXPECT_EQ(back->GetLength(), 65534);
}

TEST(BufferElement, Operations) {
  ScopedCore core;
  auto b = Make<Buffer>(core.get());
  EXPECT_EQ(b->GetData(), nullptr);
  EXPECT_EQ(b->Append(nullptr, 0), 0);
  EXPECT_EQ(b->Append(nullptr, 3), 1);
  EXPECT_EQ(b->Set(nullptr, 2), 1);
  const unsigned char four[] = {1, 2, 3, 4};
  EXPECT_EQ(b->Set(four, 4), 0);
  // Growing keeps the old bytes and fills the rest with zeros; shrinking keeps the front. After
  // Resize(2) the buffer holds 1, 2, so appending two bytes gives 1, 2, 1, 2.
  EXPECT_EQ(b->Resize(8), 0);
  EXPECT_EQ(Bytes(static_cast<unsigned char*>(b->GetData()), static_cast<unsigned char*>(b->GetData()) + 8),
            (Bytes{1, 2, 3, 4, 0, 0, 0, 0}));
  EXPECT_EQ(b->Resize(2), 0);
  EXPECT_EQ(b->GetSize(), 2u);
  EXPECT_EQ(b->Append(four, 2), 0);
  EXPECT_EQ(Bytes(static_cast<unsigned char*>(b->GetData()), static_cast<unsigned char*>(b->GetData()) + 4),
            (Bytes{1, 2, 1, 2}));
  EXPECT_EQ(b->Set(nullptr, 0), 0);
  EXPECT_EQ(b->GetData(), nullptr);

  auto other = Make<Buffer>(core.get());
  EXPECT_EQ(InterfaceOf<Crunch>(b.get())->Compare(other.get()), 1);  // both empty
  b->Set(four, 4);
  other->Set(four, 4);
  EXPECT_EQ(InterfaceOf<Crunch>(b.get())->Compare(other.get()), 0);
  // Equal leading bytes are not enough: four bytes against the first three of them count as
  // different.
  other->Set(four, 3);
  EXPECT_EQ(InterfaceOf<Crunch>(b.get())->Compare(other.get()), 1);
}

TEST(BufferElement, Records) {
  ScopedCore core;
  struct Case {
    Bytes data;
    // A 32-bit size, low byte first, then the bytes without a terminator. An empty buffer is just
    // the four zero bytes.
    Bytes record;
  } cases[] = {
      {{}, {0, 0, 0, 0}},
      {{9, 8, 7}, {3, 0, 0, 0, 9, 8, 7}},
  };
  for (const auto& c : cases) {
    auto b = Make<Buffer>(core.get());
    if (!c.data.empty()) b->Set(c.data.data(), static_cast<unsigned>(c.data.size()));
    MemStream out(core.get());
    EXPECT_EQ(InterfaceOf<IO>(b.get())->Write(out.stream, nullptr), 0);
    EXPECT_EQ(out.Contents(), c.record);
    MemStream in(core.get(), c.record);
    auto back = Make<Buffer>(core.get());
    EXPECT_EQ(InterfaceOf<IO>(back.get())->Read(in.stream, nullptr), 0);
    EXPECT_EQ(back->GetSize(), c.data.size());
    if (c.data.empty()) {
      EXPECT_EQ(back->GetData(), nullptr);
    }
  }
  // A size beyond the bytes left is refused without allocating it.
  MemStream in(core.get(), {0xFF, 0xFF, 0xFF, 0x7F, 1, 2});
  auto back = Make<Buffer>(core.get());
  EXPECT_EQ(InterfaceOf<IO>(back.get())->Read(in.stream, nullptr), 1);
  EXPECT_EQ(back->GetSize(), 0u);
}

namespace {

// A stream that cannot tell its size (as a download may not), delivering
// its bytes and then nothing.
class SizelessStream final : public Stream {
public:
  explicit SizelessStream(Bytes bytes) : mBytes(std::move(bytes)) {}
  int Open() override { return 0; }
  int GetState() override { return 0; }
  int Close() override { return 0; }
  int GetError() override { return 0; }
  // Failing here, with the pointer left untouched, is what tells a reader that it cannot check a
  // record's size against the bytes left.
  int GetSize(int*) override { return 1; }
  int Tell(int* position) override {
    *position = static_cast<int>(mAt);
    return 0;
  }
  int Seek(int) override { return 1; }
  int GetMode() override { return ReadOnly; }
  int SetOption(int) override { return 1; }
  int SetMode(int) override { return 1; }
  int GetAccess() override { return Sequential; }
  int SetAccess(int) override { return 1; }
  int GetOption() override { return 0; }
  int WriteInt16(short) override { return 0; }
  int WriteInt32(int) override { return 0; }
  int WriteFloat(float) override { return 0; }
  int WriteDouble(double) override { return 0; }
  int Write(const void*, int) override { return 0; }
  // The typed reads return the byte count from Read and copy the bytes in the machine's own order,
  // which fits the records' low byte first on a little-endian machine.
  int ReadInt16(short* value) override { return Read(value, 2); }
  int ReadInt32(int* value) override { return Read(value, 4); }
  int ReadFloat(float* value) override { return Read(value, 4); }
  int ReadDouble(double* value) override { return Read(value, 8); }
  int Read(void* buffer, int length) override {
    // mAt never passes the end, so the subtraction cannot wrap. A request beyond the end gives a
    // short count, finally 0: with 2 bytes left, asking for 3 returns 2. The length must not be
    // negative, as the cast would make it huge.
    size_t n = std::min(static_cast<size_t>(length), mBytes.size() - mAt);
    if (n) std::memcpy(buffer, mBytes.data() + mAt, n);
    mAt += n;
    return static_cast<int>(n);
  }

private:
  Bytes mBytes;
  size_t mAt = 0;
};

}  // namespace

TEST(BufferElement, RecordsFromAStreamOfUnknownSize) {
  ScopedCore core;
  auto le32 = [](uint32_t v) {
    return Bytes{static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v >> 16),
                 static_cast<unsigned char>(v >> 24)};
  };
  struct Case {
    // In "cut short" the size says 3 but only 2 bytes follow: Read fails and the buffer stays
    // empty, without keeping the part that did arrive.
    const char* what;
    Bytes record;
    int result;
    unsigned size;
  } cases[] = {
      {"whole record", {3, 0, 0, 0, 9, 8, 7}, 0, 3},
      {"cut short", {3, 0, 0, 0, 9, 8}, 1, 0},
      {"beyond the cap", le32(kMaxUnsizedItems + 1), 1, 0},
      {"huge size", le32(0x7FFFFFFF), 1, 0},
  };
  for (const Case& c : cases) {
    SizelessStream in(c.record);
    auto back = Make<Buffer>(core.get());
    EXPECT_EQ(InterfaceOf<IO>(back.get())->Read(&in, nullptr), c.result) << c.what;
    EXPECT_EQ(back->GetSize(), c.size) << c.what;
  }
}

TEST(SmallValueElements, IntegerAndCase) {
  ScopedCore core;
  LiveElements live;
  {
    auto i = Make<Integer>(core.get());
    EXPECT_EQ(i->GetValue(), 0);
    EXPECT_EQ(i->GetName(), nullptr);
    i->SetValue(-5);
    EXPECT_EQ(i->SetName("height"), 0);
    EXPECT_EQ(i->GetValue(), -5);
    EXPECT_STREQ(i->GetName(), "height");
    EXPECT_EQ(i->GetInterface(InterfaceId::IO), nullptr);

    auto c = Make<Case>(core.get());
    EXPECT_EQ(c->SetName("n"), 0);
    EXPECT_EQ(c->SetValue("v"), 0);
    EXPECT_STREQ(c->GetName(), "n");
    EXPECT_STREQ(c->GetValue(), "v");
    // Unlike String::Set, null here removes the value, and the getter returns null again.
    EXPECT_EQ(c->SetValue(nullptr), 0);
    EXPECT_EQ(c->GetValue(), nullptr);
  }
  EXPECT_EQ(live.Delta(), 0);
}
