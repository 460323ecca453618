/*
 * Builds entry pieces in memory, an 8-byte header of tag and size followed by stored or packed
 * data, and runs them through CompressStream in both directions. A reader gets its source, entry
 * and mode before Open; a writer gets its target and mode, and its Close reports whether the piece
 * reached the target. The tables pair damaged, oversized or over-budget pieces with the Open
 * result, the content, the end flag and the bytes charged that they must give. The last tests call
 * CompressDevice directly, in one call and in steps that a callback can stop.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/ArchiveEntry.h"
#include "core/BinaryStream.h"
#include "core/CompressDevice.h"
#include "core/CompressStream.h"
#include "core/CompressStreamImp.h"
#include "core/LoadBudget.h"
#include "core/MemoryStream.h"
#include "core/Stream.h"
#include "tests/core/ArchiveTestSupport.h"

using namespace MRV2;
using namespace MRV2Test;

namespace {

// An entry stream with its Stream, set up for one direction.
struct EntryStream {
  // The reference keeps the element alive; stream points to an interface of that same element and
  // is not released separately, so it must not be used after element is gone.
  Ref<CompressStream> element;
  Stream* stream = nullptr;
  explicit EntryStream(Core* core) {
    element = Make<CompressStream>(core);
    stream = InterfaceOf<Stream>(element.get());
  }
  Stream* operator->() const { return stream; }
};

// Describes size bytes at offset in a source. For a piece with a header, size counts the 8 header
// bytes too.
Ref<ArchiveEntry> EntryOf(Core* core, int offset, int size) {
  auto entry = Make<ArchiveEntry>(core);
  entry->SetOffset(offset);
  entry->SetSize(size);
  return entry;
}

// Opens piece (lying at offset 0 of a memory source) as entry data with the
// given stored size; the Open result and, when open, the whole content.
std::pair<int, std::string> OpenPiece(Core* core, const std::string& piece, int storedSize) {
  auto source = MemoryWith(core, piece);
  auto entry = EntryOf(core, 0, storedSize);
  EntryStream reader(core);
  reader.element->SetSourceStream(InterfaceOf<Stream>(source.get()));
  reader.element->SetEntry(entry.get());
  // The mode has to be set before Open: SetMode is refused on an open stream.
  reader->SetMode(Stream::ReadOnly);
  int result = reader->Open();
  // A refused piece is not read and yields an empty string, which is why the failing table rows
  // expect empty content.
  std::string content = result == 0 ? ReadRest(reader.stream) : std::string();
  reader->Close();
  return {result, content};
}

}  // namespace

TEST(CompressStream, WritesAPackedPieceThatReadsBack) {
  ScopedCore core;
  // The count starts after the core is made and is compared after the inner block, when target and
  // writer have given up their references.
  LiveElements live;
  {
    auto target = Make<MemoryStream>(core.get());
    EntryStream writer(core.get());
    writer.element->SetTargetStream(InterfaceOf<Stream>(target.get()));
    ASSERT_EQ(writer->SetMode(Stream::WriteOnly), 0);
    ASSERT_EQ(writer->Open(), 0);
    EXPECT_EQ(writer->SetMode(Stream::ReadOnly), 1);  // only while closed
    EXPECT_EQ(writer->Open(), 1);                     // already open
    EXPECT_EQ(writer->Write("abc", 3), 3);
    EXPECT_EQ(writer->Close(), 0);

    // The target is looked at after Close, because that call reports whether the piece was written
    // out.
    std::string piece = ContentOf(target.get());
    ASSERT_GT(piece.size(), 8u);
    // The tag is PAC and a zero byte, then the unpacked size 3, low byte first. The explicit
    // length 8 is needed because the literal holds zero bytes, at which a plain string constructor
    // would stop.
    EXPECT_EQ(piece.substr(0, 8), std::string("PAC\0\x03\0\0\0", 8));
    std::string unpacked(3, '\0');
    uLongf length = 3;
    // Unpacks with zlib itself, without the stream's own reader, to show that what follows the
    // header is an ordinary zlib stream. length goes in as the room, 3 bytes, and comes out as the
    // unpacked size.
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(unpacked.data()), &length,
                         reinterpret_cast<const Bytef*>(piece.data() + 8), piece.size() - 8),
              Z_OK);
    EXPECT_EQ(unpacked, "abc");
    EXPECT_EQ(OpenPiece(core.get(), piece, static_cast<int>(piece.size())), std::make_pair(0, std::string("abc")));
  }
  EXPECT_EQ(live.Delta(), 0);
}

// In packed mode, closing without a write succeeds and leaves a header with size 0; in raw mode
// the same Close returns 1.
TEST(CompressStream, AnEmptyEntryIsWrittenAndOpensEmpty) {
  ScopedCore core;
  auto target = Make<MemoryStream>(core.get());
  EntryStream writer(core.get());
  writer.element->SetTargetStream(InterfaceOf<Stream>(target.get()));
  writer->SetMode(Stream::WriteOnly);
  ASSERT_EQ(writer->Open(), 0);
  EXPECT_EQ(writer->Close(), 0);
  std::string piece = ContentOf(target.get());
  EXPECT_EQ(piece.substr(0, 8), std::string("PAC\0\0\0\0\0", 8));
  EXPECT_EQ(OpenPiece(core.get(), piece, static_cast<int>(piece.size())), std::make_pair(0, std::string()));
}

TEST(CompressStream, OpensPiecesAndRefusesBadOnes) {
  ScopedCore core;
  LiveElements live;
  std::string abc = Zlib("abc");
  // The header and the packed bytes together. The row that adds 1 to it claims one byte more than
  // the source holds.
  int abcStored = static_cast<int>(8 + abc.size());
  // Stored pieces are lenient: a size of 5 over "hel" opens with those three bytes. Packed pieces
  // must unpack completely within their declared size: 10 for "abc" opens, 2 does not. The row
  // with 1032 * 11 + 65 declares 11417 bytes for a packed stream of 11 bytes, while deflate can
  // expand those to about 11352 at most. An unknown tag opens as empty content.
  struct Case {
    const char* what;
    std::string piece;
    int storedSize;  // -1: the piece's length
    int result;
    std::string content;
  } cases[] = {
      {"stored", StoredPiece("hello", 5), -1, 0, "hello"},
      {"stored, short source", StoredPiece("hel", 5), -1, 0, "hel"},
      {"stored, empty", StoredPiece("", 0), -1, 0, ""},
      {"stored, huge size over three bytes", StoredPiece("xyz", 0xFFFFFFFFu), -1, 0, "xyz"},
      {"unknown tag", std::string("ZZZ\0\x05\0\0\0hello", 13), -1, 0, ""},
      {"packed", PackedPiece("abc", 3), -1, 0, "abc"},
      {"packed, declared size larger", PackedPiece("abc", 10), -1, 0, "abc"},
      {"packed, empty stream", PackedPiece("", 0), -1, 0, ""},
      {"packed, size 0 but content", PackedPiece("abc", 0), -1, 1, ""},
      {"packed, declared size smaller", PackedPiece("abc", 2), -1, 1, ""},
      {"packed, stored size beyond the source", PackedPiece("abc", 3), abcStored + 1, 1, ""},
      {"packed, stored size of a header only", PackedPiece("abc", 3), 8, 1, ""},
      {"packed, stored size below a header", PackedPiece("abc", 3), 4, 1, ""},
      {"packed, stored size negative", PackedPiece("abc", 3), -5, 1, ""},
      {"packed, unpacked size beyond any zlib ratio", PackedPiece("abc", 1032u * 11 + 65), -1, 1, ""},
      {"packed, unpacked size of 4 GiB", PackedPiece("abc", 0xFFFFFFFFu), -1, 1, ""},
      {"packed, corrupt stream", std::string("PAC\0\x03\0\0\0", 8) + "not zlib data", -1, 1, ""},
      {"packed, cut stream", (std::string("PAC\0", 4) + U32(3) + abc).substr(0, 10), -1, 1, ""},
      {"header cut short", std::string("PAC\0\x03", 5), -1, 1, ""},
  };
  for (const Case& c : cases) {
    // As -1 means the piece's own length, the row for a negative stored size has to use another
    // value, -5.
    int stored = c.storedSize == -1 ? static_cast<int>(c.piece.size()) : c.storedSize;
    auto [result, content] = OpenPiece(core.get(), c.piece, stored);
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(content, c.content) << c.what;
  }
  EXPECT_EQ(live.Delta(), 0);
}

// A piece may be unpacked as it is read, and bounded in size: the content
// reads as it does unpacked at once; what is past the read part shows only
// in UnpacksWhole. A piece past the bound is refused before anything is
// unpacked, with the end flag of a failed allocation.
TEST(CompressStream, UnpackingOnReadGivesTheContentAndChecksTheRest) {
  ScopedCore core;
  LiveElements live;
  std::string large;
  // The letters repeat every 26 bytes and shift by one every 1000, so the text packs well while
  // its pattern still changes along the way: byte 0 is 'a', byte 1 is 'h', and byte 1000 is 'h'
  // where it would be 'g' without the shift.
  for (int i = 0; i < 300000; ++i) large += static_cast<char>('a' + (i * 7 + i / 1000) % 26);
  const std::string abc = Zlib("abc");
  std::string badSum = PackedPiece("abc", 3);
  // A zlib stream ends with its checksum, so changing the last byte leaves the packed data intact:
  // "abc" still unpacks and just the closing check fails.
  badSum.back() = static_cast<char>(badSum.back() ^ 0x55);
  struct Case {
    const char* what;
    std::string piece;
    // 0 sets no bound. The limit itself is still allowed: 300000 bytes open under a limit of
    // 300000 and are refused under 299999.
    int64_t limit;
    bool onRead;
    int result;
    int error;  // the end flag after a failed Open
    std::string content;
    // What UnpacksWhole must answer after the content was read. It can be false although Open and
    // the reads succeeded, as with a wrong checksum.
    bool whole;
  } cases[] = {
      {"packed", PackedPiece("abc", 3), 0, true, 0, 0, "abc", true},
      {"packed, larger than the first room", PackedPiece(large, 300000), 0, true, 0, 0, large, true},
      {"packed, within its limit", PackedPiece(large, 300000), 300000, true, 0, 0, large, true},
      {"packed, past its limit", PackedPiece(large, 300000), 299999, true, 1, 2, "", false},
      {"packed, past its limit, unpacked at once", PackedPiece(large, 300000), 299999, false, 1, 2, "", false},
      {"stored, past its limit", StoredPiece("hello", 5), 4, false, 1, 2, "", false},
      // The content is what unpacks, up to the declared size.
      {"packed, declared size larger", PackedPiece("abc", 10), 0, true, 0, 0, "abc", true},
      {"packed, declared size smaller", PackedPiece("abc", 2), 0, true, 0, 0, "ab", false},
      {"packed, corrupt stream", std::string("PAC\0\x03\0\0\0", 8) + "not zlib data", 0, true, 0, 0, "", false},
      {"packed, cut stream", (std::string("PAC\0", 4) + U32(3) + abc).substr(0, 10), 0, true, 0, 0, "", false},
      {"packed, wrong checksum", badSum, 0, true, 0, 0, "abc", false},
      {"packed, empty stream", PackedPiece("", 0), 0, true, 0, 0, "", true},
      {"stored", StoredPiece("hello", 5), 0, true, 0, 0, "hello", true},
  };
  for (const Case& c : cases) {
    auto source = MemoryWith(core.get(), c.piece);
    auto entry = EntryOf(core.get(), 0, static_cast<int>(c.piece.size()));
    EntryStream reader(core.get());
    CompressStreamImp* imp = Imp(reader.element.get());
    reader.element->SetSourceStream(InterfaceOf<Stream>(source.get()));
    reader.element->SetEntry(entry.get());
    reader->SetMode(Stream::ReadOnly);
    // Both settings come before Open, since Open is what refuses a piece past its limit and,
    // unless unpacking on read is set, unpacks all of it.
    ASSERT_EQ(imp->SetContentLimit(c.limit), 0);
    ASSERT_EQ(imp->SetUnpackOnRead(c.onRead), 0);
    ASSERT_EQ(reader->Open(), c.result) << c.what;
    if (c.result != 0) {
      // The flag 2 tells a refusal for size from the flag 1 that a read to the end of the content
      // raises.
      EXPECT_EQ(reader->GetError(), c.error) << c.what;
      continue;
    }
    EXPECT_EQ(ReadRest(reader.stream), c.content) << c.what;
    // Asked before Close, because a closed stream answers false whatever its piece was like.
    EXPECT_EQ(imp->UnpacksWhole(), c.whole) << c.what;
    reader->Close();
    EXPECT_FALSE(imp->UnpacksWhole()) << c.what << ": not open";
  }
  // Reads of one byte from a piece whose damage shows with its last byte
  // unpacked: each gives its byte.
  {
    auto source = MemoryWith(core.get(), badSum);
    auto entry = EntryOf(core.get(), 0, static_cast<int>(badSum.size()));
    EntryStream reader(core.get());
    reader.element->SetSourceStream(InterfaceOf<Stream>(source.get()));
    reader.element->SetEntry(entry.get());
    reader->SetMode(Stream::ReadOnly);
    Imp(reader.element.get())->SetUnpackOnRead(true);
    ASSERT_EQ(reader->Open(), 0);
    std::string bytes;
    // One byte is asked for at a time; the three marks behind it would show a read that hands out
    // more than that.
    char guarded[4] = {0, '#', '#', '#'};
    while (reader->Read(guarded, 1) == 1) bytes += guarded[0];
    EXPECT_EQ(bytes, "abc");
    EXPECT_EQ(std::string(guarded + 1, 3), "###") << "a read writes no more than it was asked for";
    reader->Close();
  }
  // A part read, then the rest checked: the content is the part.
  {
    auto source = MemoryWith(core.get(), PackedPiece(large, 300000));
    auto entry = EntryOf(core.get(), 0, static_cast<int>(PackedPiece(large, 300000).size()));
    EntryStream reader(core.get());
    reader.element->SetSourceStream(InterfaceOf<Stream>(source.get()));
    reader.element->SetEntry(entry.get());
    reader->SetMode(Stream::ReadOnly);
    Imp(reader.element.get())->SetUnpackOnRead(true);
    ASSERT_EQ(reader->Open(), 0);
    int size = 0;
    reader->GetSize(&size);
    // Nothing is unpacked yet, so this size can come from the header alone.
    EXPECT_EQ(size, 300000) << "the size is the stated one before anything is read";
    char part[5] = {};
    ASSERT_EQ(reader->Seek(100000), 0);
    ASSERT_EQ(reader->Read(part, 4), 4);
    EXPECT_EQ(std::string(part), large.substr(100000, 4));
    // Checking the rest goes through the remaining data without adding all of it to the content.
    // That is why the size afterwards lies below 300000 but still covers the part read, up to
    // 100000 + 4.
    EXPECT_TRUE(Imp(reader.element.get())->UnpacksWhole());
    reader->GetSize(&size);
    EXPECT_LT(size, 300000);
    EXPECT_GE(size, 100004);
    reader->Close();
  }
  EXPECT_EQ(live.Delta(), 0);
}

// What a stream unpacks, read, skipped or checked, is charged to its load's
// budget, and no more is unpacked than the reads reach (a step past them):
// a forward Seek skips to its position keeping nothing before it, and what
// the budget cannot cover ends the content with the end flag 2 and the
// load refused.
TEST(CompressStream, ALoadBudgetIsChargedWhatIsUnpackedReadOrSkipped) {
  ScopedCore core;
  LiveElements live;
  constexpr int kSize = 1 << 20;
  // The most that may be unpacked beyond the point a read reaches. Reading 100 bytes may thus
  // charge from 100 to 65636, and reading 10 after a skip to 900000 from 900010 to 965546.
  constexpr int64_t kStep = 64 * 1024;
  std::string content;
  for (int i = 0; i < kSize; ++i) content += static_cast<char>('a' + (i * 7 + i / 1000) % 26);
  const std::string piece = PackedPiece(content, kSize);
  const std::string stored = StoredPiece(content.substr(0, 5000), 5000);
  // With unpacking on read, the budget is used up to its last byte: 1000 against a read of 2000
  // gives 1000 bytes and charges 1000. When the piece is taken at once, Open refuses one that does
  // not fit and charges nothing, so a budget of kSize - 1 stays whole.
  struct Case {
    const char* what;
    const std::string* piece;
    bool onRead;
    int64_t budget;
    int skipTo;  // -1: no Seek
    int read;
    bool checkRest;
    int opened;              // Open's result
    int got;                 // bytes the read gives
    int error;               // the end flag afterwards
    int64_t leastCharged;    // bytes charged, at least
    int64_t mostCharged;     // and at most
    bool refused;
  } cases[] = {
      {"the first bytes", &piece, true, kSize, -1, 100, false, 0, 100, 0, 100, 100 + kStep, false},
      {"a skip, then a read", &piece, true, kSize, 900000, 10, false, 0, 10, 0, 900010, 900010 + kStep, false},
      {"the rest checked", &piece, true, kSize, -1, 100, true, 0, 100, 0, kSize, kSize, false},
      {"a read past the budget", &piece, true, 1000, -1, 2000, false, 0, 1000, 2, 1000, 1000, true},
      {"a skip past the budget", &piece, true, 500000, 900000, 10, false, 0, 0, 2, 500000, 500000, true},
      {"the rest past the budget", &piece, true, 500000, -1, 100, true, 0, 100, 2, 500000, 500000, true},
      {"unpacked at once, within", &piece, false, kSize, -1, 100, false, 0, 100, 0, kSize, kSize, false},
      {"unpacked at once, past", &piece, false, kSize - 1, -1, 0, false, 1, 0, 2, 0, 0, true},
      {"stored, past", &stored, false, 4999, -1, 0, false, 1, 0, 2, 0, 0, true},
  };
  for (const Case& c : cases) {
    auto source = MemoryWith(core.get(), *c.piece);
    auto entry = EntryOf(core.get(), 0, static_cast<int>(c.piece->size()));
    EntryStream reader(core.get());
    CompressStreamImp* imp = Imp(reader.element.get());
    reader.element->SetSourceStream(InterfaceOf<Stream>(source.get()));
    reader.element->SetEntry(entry.get());
    reader->SetMode(Stream::ReadOnly);
    LoadBudget budget;
    // The cap is in place before Open, because a piece unpacked at once is charged there.
    budget.SetCap(LoadBudget::kUnpackedBytes, c.budget);
    ASSERT_EQ(imp->SetUnpackOnRead(c.onRead), 0);
    ASSERT_EQ(imp->SetLoadBudget(&budget), 0);
    ASSERT_EQ(reader->Open(), c.opened) << c.what;
    if (c.opened == 0) {
      // Seek succeeds even where the budget cannot pay for the skip; the shortage shows in the
      // following read, which gives 0 bytes for a skip to 900000 on a budget of 500000.
      if (c.skipTo >= 0) ASSERT_EQ(reader->Seek(c.skipTo), 0) << c.what;
      std::string part(static_cast<size_t>(c.read), '\0');
      const int got = reader->Read(part.data(), c.read);
      EXPECT_EQ(got, c.got) << c.what;
      // The bytes are compared with the content from the skip position on, so a skip that lands
      // elsewhere is noticed.
      if (got > 0) EXPECT_EQ(part.substr(0, static_cast<size_t>(got)), content.substr(c.skipTo < 0 ? 0 : c.skipTo, got))
          << c.what;
      if (c.skipTo > 0 && c.onRead) EXPECT_EQ(reader->Seek(0), 1) << c.what << ": nothing before the skip is kept";
      // The check of the rest draws on the same budget, so a sound piece also answers false when
      // the budget runs out first.
      if (c.checkRest) EXPECT_EQ(imp->UnpacksWhole(), !c.refused) << c.what;
    }
    // Outside the block above because a refused Open must leave its flag as well.
    EXPECT_EQ(reader->GetError(), c.error) << c.what;
    // The budget gives its cap and what is left; the difference is what this one stream was
    // charged.
    const int64_t charged = budget.Cap(LoadBudget::kUnpackedBytes) - budget.Left(LoadBudget::kUnpackedBytes);
    EXPECT_GE(charged, c.leastCharged) << c.what;
    EXPECT_LE(charged, c.mostCharged) << c.what;
    EXPECT_EQ(budget.Refused(), c.refused) << c.what;
    reader->Close();
  }
  EXPECT_EQ(live.Delta(), 0);
}

// With three bytes of content, position 3 is the end and may be sought, while 4 is refused.
// Seeking back to 0 lowers the flag, and the next read starts over.
TEST(CompressStream, TheEndFlagFollowsReadsTellAndSeek) {
  ScopedCore core;
  std::string piece = StoredPiece("abc", 3);
  auto source = MemoryWith(core.get(), piece);
  auto entry = EntryOf(core.get(), 0, static_cast<int>(piece.size()));
  EntryStream reader(core.get());
  reader.element->SetSourceStream(InterfaceOf<Stream>(source.get()));
  reader.element->SetEntry(entry.get());
  reader->SetMode(Stream::ReadOnly);
  ASSERT_EQ(reader->Open(), 0);
  char buffer[8] = {};
  EXPECT_EQ(reader->Read(buffer, 3), 3);  // ends exactly on the last byte
  EXPECT_EQ(reader->GetError(), 1);
  EXPECT_EQ(reader->Read(buffer, 1), 0);
  EXPECT_EQ(reader->Seek(4), 1);  // beyond the content
  EXPECT_EQ(reader->Seek(3), 0);  // at the end: the flag stays
  EXPECT_EQ(reader->GetError(), 1);
  EXPECT_EQ(reader->Seek(0), 0);
  EXPECT_EQ(reader->GetError(), 0);
  // Asking for more than there is gives what remains, here 3 of 8 bytes, and is not a failure.
  EXPECT_EQ(reader->Read(buffer, 8), 3);
  int position = -1;
  reader->Seek(1);
  EXPECT_EQ(reader->Tell(&position), 0);
  EXPECT_EQ(position, 1);
  EXPECT_EQ(reader->Close(), 0);
  EXPECT_EQ(reader->Tell(&position), 1);  // closed
  EXPECT_EQ(reader->Read(buffer, 1), 0);
}

TEST(CompressStream, RawModeReadsAByteRangeWhereverTheSourceStands) {
  ScopedCore core;
  std::string bytes;
  // Each byte holds its own index, so a range read from the wrong place shows where it came from.
  for (int i = 0; i < 20; ++i) bytes += static_cast<char>(i);
  // The source has 20 bytes: 16 + 4 ends exactly at its end and opens, 18 + 4 would need 22 and is
  // refused, as are a negative offset and a negative size. An empty range opens.
  struct Case {
    int offset, size, result;
  } cases[] = {{10, 4, 0}, {16, 4, 0}, {0, 0, 0}, {18, 4, 1}, {-1, 4, 1}, {0, -1, 1}};
  for (const Case& c : cases) {
    auto source = MemoryWith(core.get(), bytes);
    // Moves the source off its start, so Open has to go to the entry's offset itself. Reading on
    // from position 7 would give bytes 7 to 10 for the first case instead of 10 to 13.
    InterfaceOf<Stream>(source.get())->Seek(7);
    auto entry = EntryOf(core.get(), c.offset, c.size);
    EntryStream reader(core.get());
    reader.element->SetRawMode(1);
    reader.element->SetSourceStream(InterfaceOf<Stream>(source.get()));
    reader.element->SetEntry(entry.get());
    reader->SetMode(Stream::ReadOnly);
    ASSERT_EQ(reader->Open(), c.result) << c.offset << "/" << c.size;
    if (c.result == 0) EXPECT_EQ(ReadRest(reader.stream), bytes.substr(c.offset, c.size));
  }

  // A range that ends exactly at the end of an entry stream: the source's
  // end flag is raised by its last byte, and that is no error.
  std::string piece = StoredPiece(bytes, 20);
  auto file = MemoryWith(core.get(), piece);
  auto whole = EntryOf(core.get(), 0, static_cast<int>(piece.size()));
  EntryStream outer(core.get());
  outer.element->SetSourceStream(InterfaceOf<Stream>(file.get()));
  outer.element->SetEntry(whole.get());
  outer->SetMode(Stream::ReadOnly);
  ASSERT_EQ(outer->Open(), 0);
  // The offset counts in the content of outer, not in the piece beneath it: 15 + 5 is the end of
  // the 20 bytes, whereas the piece has 8 header bytes in front.
  auto tail = EntryOf(core.get(), 15, 5);
  EntryStream inner(core.get());
  inner.element->SetRawMode(1);
  // outer is already open and stays open here, since inner takes its bytes from it.
  inner.element->SetSourceStream(outer.stream);
  inner.element->SetEntry(tail.get());
  inner->SetMode(Stream::ReadOnly);
  ASSERT_EQ(inner->Open(), 0);
  EXPECT_EQ(ReadRest(inner.stream), bytes.substr(15));
}

TEST(CompressStream, RawModeWritesBytesAsTheyAre) {
  ScopedCore core;
  for (bool writeSomething : {true, false}) {
    auto target = Make<MemoryStream>(core.get());
    EntryStream writer(core.get());
    writer.element->SetRawMode(1);
    writer.element->SetTargetStream(InterfaceOf<Stream>(target.get()));
    writer->SetMode(Stream::WriteOnly);
    ASSERT_EQ(writer->Open(), 0);
    if (writeSomething) writer->Write("xyz", 3);
    // Raw mode has no header to write, so closing without data leaves the target empty and returns
    // 1.
    EXPECT_EQ(writer->Close(), writeSomething ? 0 : 1);
    EXPECT_EQ(ContentOf(target.get()), writeSomething ? "xyz" : "");
  }
}

TEST(CompressStream, OpenNeedsItsStreamsAndKeepsTheirResult) {
  ScopedCore core;
  std::string missing = ScratchFolder("entry") + "/missing.bin";
  auto file = Make<BinaryStream>(core.get());
  file->SetPath(missing.c_str());
  // Opened for reading, a missing file must fail and must not be created, which the FileExists
  // check after the loop confirms.
  InterfaceOf<Stream>(file.get())->SetMode(Stream::ReadOnly);
  struct Case {
    const char* what;
    int mode;
    bool source, target;
    int result;
  } cases[] = {
      {"write without target", Stream::WriteOnly, false, false, 1},
      {"read without source", Stream::ReadOnly, false, false, 1},
      {"read and write without target", Stream::ReadWrite, true, false, 1},
      {"read from a source that cannot open", Stream::ReadOnly, true, false, 1},
      {"other modes open empty", 7, false, false, 0},
  };
  for (const Case& c : cases) {
    EntryStream s(core.get());
    if (c.source) s.element->SetSourceStream(InterfaceOf<Stream>(file.get()));
    s->SetMode(c.mode);
    EXPECT_EQ(s->Open(), c.result) << c.what;
    // GetState answers 0 for an open stream and 1 for one that is not, so a failed Open must leave
    // the stream closed.
    EXPECT_EQ(s->GetState(), c.result == 0 ? 0 : 1) << c.what;
  }
  EXPECT_FALSE(FileExists(missing));

  // A target that takes fewer bytes than the piece: Close reports it.
  std::string readOnly = ScratchFolder("entry") + "/readonly.bin";
  WriteFileText(readOnly, "old");
  auto target = Make<BinaryStream>(core.get());
  target->SetPath(readOnly.c_str());
  Stream* targetStream = InterfaceOf<Stream>(target.get());
  // The target is opened for reading so that it accepts no bytes, which makes the writer's output
  // fail while its own Open still succeeds.
  targetStream->SetMode(Stream::ReadOnly);
  ASSERT_EQ(targetStream->Open(), 0);
  EntryStream writer(core.get());
  writer.element->SetTargetStream(targetStream);
  writer->SetMode(Stream::WriteOnly);
  ASSERT_EQ(writer->Open(), 0);
  writer->Write("abc", 3);
  EXPECT_EQ(writer->Close(), 1);
  targetStream->Close();
  // Read after the target is closed; the failed write must not have altered the file.
  EXPECT_EQ(ReadFileText(readOnly), "old");
}

TEST(CompressStream, MemoryOnlyModeIsAPrivateScratchBuffer) {
  ScopedCore core;
  EntryStream scratch(core.get());
  // SetAccess takes the place of SetMode here: in this mode one open stream both writes and reads,
  // which the rest of the test depends on.
  scratch->SetAccess(Stream::MemoryOnly);
  ASSERT_EQ(scratch->Open(), 0);  // no source, no target
  std::string big = NoiseBytes(5000, 1);
  EXPECT_EQ(scratch->Write(big.data(), 5000), 5000);
  int size = 0;
  scratch->GetSize(&size);
  EXPECT_EQ(size, 5000);
  scratch->Seek(4000);
  // Writing inside the content replaces bytes and does not insert: 4000 old bytes, 4 new ones and
  // the 996 from 4004 on still make 5000.
  EXPECT_EQ(scratch->Write("tail", 4), 4);
  scratch->Seek(0);
  std::string back = ReadRest(scratch.stream);
  EXPECT_EQ(back, big.substr(0, 4000) + "tail" + big.substr(4004));
  EXPECT_EQ(scratch->Write("x", 1), 0);  // the end flag is up after that read
  EXPECT_EQ(scratch->Close(), 0);
}

TEST(CompressDevice, PacksAndUnpacksAndChecksCapacities) {
  ScopedCore core;
  auto device = Make<CompressDevice>(core.get());
  std::string text(1000, 'q');
  std::string packed(2000, '\0');
  // The length goes in as the room at the destination and comes back as the number of bytes
  // written; the same holds for Uncompress.
  unsigned packedLength = 2000;
  ASSERT_EQ(device->Compress(packed.data(), &packedLength, text.data(), 1000), Z_OK);
  EXPECT_LT(packedLength, 100u);
  std::string back(1000, '\0');
  unsigned backLength = 1000;
  EXPECT_EQ(device->Uncompress(back.data(), &backLength, packed.data(), packedLength), Z_OK);
  EXPECT_EQ(backLength, 1000u);
  EXPECT_EQ(back, text);
  // One byte short of the 1000 that come out, so the call must fail rather than return a shortened
  // text.
  unsigned small = 999;
  EXPECT_NE(device->Uncompress(back.data(), &small, packed.data(), packedLength), Z_OK);
  unsigned none = 0;
  EXPECT_NE(device->Uncompress(nullptr, &none, packed.data(), packedLength), Z_OK);
  unsigned tiny = 4;
  EXPECT_NE(device->Compress(packed.data(), &tiny, text.data(), 1000), Z_OK);
}

namespace {

// A stop check that answers true from its gStopAt-th question on (never
// for 0).
int gStopAsked = 0;
int gStopAt = 0;
// The counter goes up before gStopAt is looked at, so the questions are counted even when 0 lets
// the packing run through. The state lies in globals because the check is passed as a plain
// function without arguments.
bool StopAtTheSetQuestion() { return ++gStopAsked >= gStopAt && gStopAt > 0; }

}  // namespace

// Packing in steps makes the bytes one call makes, asks the stop check
// only between its steps, ends where the check says so, and refuses a
// destination too small as the one call does.
TEST(CompressDevice, PacksInStepsAsOneCallDoesAndStopsBetweenSteps) {
  ScopedCore core;
  auto device = Make<CompressDevice>(core.get());
  const unsigned step = CompressDevice::kStepBytes;
  struct Case {
    const char* what;
    std::string source;
    // One less than the number of steps: 3 * step + 1 bytes take four steps and give 3 questions,
    // while empty input and a single step give none.
    int questions;
  } cases[] = {
      {"empty", std::string(), 0},
      {"one step of text", std::string(step, 'q'), 0},
      {"three steps and a byte of noise", NoiseBytes(3 * step + 1, 7), 3},
      {"two steps of text and noise", std::string(step, 'w') + NoiseBytes(step, 3), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const unsigned size = static_cast<unsigned>(c.source.size());
    // Noise hardly shrinks and can even grow when packed, so the room is half as much again as the
    // source plus 256 bytes, which also leaves space for an empty one.
    const unsigned room = size + size / 2 + 256;
    std::string whole(room, '\0');
    unsigned wholeLength = room;
    ASSERT_EQ(device->Compress(whole.data(), &wholeLength, c.source.data(), size), Z_OK);
    std::string stepped(room, '\0');
    unsigned steppedLength = room;
    // Both globals keep their values between calls, so they are set anew before each packing that
    // uses the check.
    gStopAsked = 0;
    gStopAt = 0;
    ASSERT_EQ(device->CompressInSteps(stepped.data(), &steppedLength, c.source.data(), size, &StopAtTheSetQuestion),
              Z_OK);
    EXPECT_EQ(gStopAsked, c.questions) << "one question between two steps";
    ASSERT_EQ(steppedLength, wholeLength);
    EXPECT_EQ(stepped.substr(0, steppedLength), whole.substr(0, wholeLength)) << "the same bytes";
    // The previous call left the packed length here, which would be too little room to start from,
    // so the full room is put back.
    steppedLength = room;
    EXPECT_EQ(device->CompressInSteps(stepped.data(), &steppedLength, c.source.data(), size, nullptr), Z_OK);
    EXPECT_EQ(steppedLength, wholeLength) << "no check: never asked";
    // Stops once at every possible question. Sources packed in one step or none have no question,
    // and the loop does not run for them.
    for (int stopAt = 1; stopAt <= c.questions; ++stopAt) {
      gStopAsked = 0;
      gStopAt = stopAt;
      steppedLength = room;
      EXPECT_EQ(device->CompressInSteps(stepped.data(), &steppedLength, c.source.data(), size, &StopAtTheSetQuestion),
                CompressDevice::kStopped)
          << stopAt;
      EXPECT_EQ(gStopAsked, stopAt) << "none after the stop";
      EXPECT_EQ(steppedLength, room) << "no length for a stopped packing";
    }
    // A destination the packed bytes do not fit.
    unsigned tiny = wholeLength > 4 ? wholeLength - 4 : 0;
    EXPECT_NE(device->CompressInSteps(stepped.data(), &tiny, c.source.data(), size, nullptr), Z_OK);
  }
}
