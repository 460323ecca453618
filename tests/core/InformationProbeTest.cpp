/*
 * Checks the InformationProbe, which keeps separately sized arrays of texts, numbers, matrices and
 * elements, and the byte record its IO interface writes and reads. Setting a count starts a fresh
 * array, whose entries are then reached by index. The record holds texts, integers and floats in
 * that order, each group behind its count. Broken input must leave the probe unchanged, and
 * LiveElements shows whether references are given back. The last test covers MemoryProfile, a
 * small element that the core keeps as a single instance.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/CoreImp.h"
#include "core/IO.h"
#include "core/InformationProbe.h"
#include "core/Integer.h"
#include "core/MemoryProfile.h"
#include "core/String.h"
#include "tests/core/ContainerTestSupport.h"
#include "tests/support/TestEnvironment.h"

using namespace MRV2;
using namespace MRV2Test;

namespace {

// The comparison is by bytes, so a -0.0 in place of 0.0 would already count as different.
bool IsIdentity(const Matrix4x4& m) {
  Matrix4x4 identity;
  MatrixIdentity(identity);
  return std::memcmp(&m, &identity, sizeof m) == 0;
}

// Uses EXPECT because ASSERT returns without a value and would not compile in a function that
// returns Bytes.
Bytes Record(InformationProbe* probe, Core* core) {
  MemStream out(core);
  EXPECT_EQ(InterfaceOf<IO>(probe)->Write(out.stream, nullptr), 0);
  return out.Contents();
}

}  // namespace

TEST(InformationProbe, RecordOfOneTextAndAnEmptyEntry) {
  ScopedCore core;
  auto probe = Make<InformationProbe>(core.get());
  probe->SetTextCount(2);
  EXPECT_EQ(probe->SetText(0, "x"), 0);
  // The text count 2 takes four bytes, lowest first. Each text has a two-byte length that includes
  // its terminator: "x" is 2, 0, 'x', 0. The entry that was not set is just the length 0.
  EXPECT_EQ(Record(probe.get(), core.get()),
            (Bytes{2, 0, 0, 0, 2, 0, 'x', 0, 0, 0, /* integers */ 0, 0, 0, 0, /* floats */ 0, 0, 0, 0}));
}

TEST(InformationProbe, RecordRoundTripsTextsIntegersAndFloats) {
  ScopedCore core;
  LiveElements live;
  {
    auto probe = Make<InformationProbe>(core.get());
    probe->SetTextCount(3);
    probe->SetText(0, "first");
    // Entry 1 is not set, while entry 2 holds an empty text. They must come back as null and "",
    // which works because an empty text still counts its terminator.
    probe->SetText(2, "");
    probe->SetIntegerCount(2);
    probe->SetInteger(0, -7);
    probe->SetInteger(1, 123456789);
    probe->SetFloatCount(1);
    probe->SetFloat(0, 2.5f);
    probe->SetRecordCount(1);  // records are not part of the record
    Bytes record = Record(probe.get(), core.get());

    auto back = Make<InformationProbe>(core.get());
    back->SetIntegerCount(9);  // replaced by the read
    MemStream in(core.get(), record);
    EXPECT_EQ(InterfaceOf<IO>(back.get())->Read(in.stream, nullptr), 0);
    // The read must stop exactly at the end of the record, or whatever follows in a stream would
    // be read from the wrong place.
    EXPECT_EQ(in.Position(), static_cast<int>(record.size()));
    ASSERT_EQ(back->GetTextCount(), 3u);
    EXPECT_STREQ(back->GetText(0), "first");
    EXPECT_EQ(back->GetText(1), nullptr);
    EXPECT_STREQ(back->GetText(2), "");
    ASSERT_EQ(back->GetIntegerCount(), 2u);
    EXPECT_EQ(back->GetInteger(0), -7);
    EXPECT_EQ(back->GetInteger(1), 123456789);
    ASSERT_EQ(back->GetFloatCount(), 1u);
    EXPECT_EQ(back->GetFloat(0), 2.5f);
    EXPECT_EQ(back->GetRecordCount(), 0u);
    EXPECT_EQ(Record(back.get(), core.get()), record);
  }
  EXPECT_EQ(live.Delta(), 0);
}

// Counts beyond the bytes left are refused before anything is allocated,
// and a broken record leaves the probe as it was.
TEST(InformationProbe, BrokenRecordsAreRefused) {
  ScopedCore core;
  // The second row announces 9 text bytes and has one. In the third, 0x3FFFFFFF integers need
  // 0xFFFFFFFC bytes, which is -4 as a signed 32-bit number, so a careless size check would let it
  // through. The fourth wants two floats, 8 bytes, and has 4.
  struct Case {
    const char* what;
    Bytes record;
  } cases[] = {
      {"text count beyond the stream", {0xFF, 0xFF, 0xFF, 0xFF, 0, 0}},
      {"text length beyond the stream", {1, 0, 0, 0, 9, 0, 'a'}},
      {"integer count beyond the stream", {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x3F, 1, 0, 0, 0}},
      {"float count beyond the stream", {0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0x80, 0x3F}},
      {"float count missing", {0, 0, 0, 0, 0, 0, 0, 0}},
      {"empty", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Counting starts afresh for each row, and the inner braces destroy probe and stream before
    // the count is compared.
    LiveElements live;
    {
      auto probe = Make<InformationProbe>(core.get());
      probe->SetTextCount(1);
      probe->SetText(0, "kept");
      probe->SetIntegerCount(1);
      probe->SetInteger(0, 5);
      MemStream in(core.get(), c.record);
      EXPECT_EQ(InterfaceOf<IO>(probe.get())->Read(in.stream, nullptr), 1);
      // The rows that break at the floats have already delivered valid, empty texts and integers.
      // The old values survive only if the read gathers everything before it replaces anything.
      EXPECT_STREQ(probe->GetText(0), "kept");
      EXPECT_EQ(probe->GetInteger(0), 5);
      EXPECT_EQ(probe->GetFloatCount(), 0u);
    }
    EXPECT_EQ(live.Delta(), 0);
  }
}

TEST(InformationProbe, ReadConsumesTextsItCannotKeep) {
  ScopedCore core;
  auto probe = Make<InformationProbe>(core.get());
  // Without a creator the core can no longer make a String, so the probe has nothing to keep a
  // text in.
  Imp(core.get())->Creators().Set(Kind::String, nullptr);
  // The bytes are two texts, "ab" with length 3 and one with length 0, then one integer, 42, and
  // no floats. Unless the three bytes of "ab" are read past, the integer count is taken from the
  // wrong place and 42 is not found.
  MemStream in(core.get(), {2, 0, 0, 0, 3, 0, 'a', 'b', 0, 0, 0, 1, 0, 0, 0, 42, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(InterfaceOf<IO>(probe.get())->Read(in.stream, nullptr), 0);
  EXPECT_EQ(probe->GetTextCount(), 2u);
  EXPECT_EQ(probe->GetText(0), nullptr);
  ASSERT_EQ(probe->GetIntegerCount(), 1u);
  EXPECT_EQ(probe->GetInteger(0), 42);
  EXPECT_EQ(probe->SetText(0, "no String to keep it"), 1);
}

TEST(InformationProbe, ArraysStartAfreshAndIgnoreIndexesOutOfRange) {
  ScopedCore core;
  auto probe = Make<InformationProbe>(core.get());
  // Nothing is kept at or beyond a count.
  probe->SetIntegerCount(2);
  // With a count of 2 the valid indexes are 0 and 1. The write to 2 is dropped and the read gives
  // 0.
  probe->SetInteger(2, 9);
  EXPECT_EQ(probe->GetInteger(2), 0);
  EXPECT_EQ(probe->SetText(0, "none"), 1);
  EXPECT_EQ(probe->GetText(0), nullptr);
  probe->SetFloat(0, 1.0f);
  EXPECT_EQ(probe->GetFloat(0), 0.0f);
  // The 77 shows that GetRecord writes a 0 for a missing entry instead of leaving the caller's
  // variable alone.
  uint32_t record = 77;
  probe->GetRecord(0, &record);
  EXPECT_EQ(record, 0u);
  EXPECT_EQ(probe->GetFunction(0), 0);
  EXPECT_EQ(probe->GetElement(0), nullptr);

  // Every entry of a new array holds its fill value.
  probe->SetInteger(1, 4);
  // Setting the same count again still starts a new array, so the 4 is gone.
  probe->SetIntegerCount(2);
  EXPECT_EQ(probe->GetInteger(1), 0);
  probe->SetRecordCount(1);
  probe->SetRecord(0, 0xDEADBEEF);
  probe->GetRecord(0, &record);
  EXPECT_EQ(record, 0xDEADBEEFu);
  probe->SetFunctionCount(1);
  probe->SetFunction(0, -3);
  EXPECT_EQ(probe->GetFunction(0), -3);

  probe->SetMatrixCount(3);
  EXPECT_EQ(probe->GetMatrixCount(), 3u);
  Matrix4x4 m;
  // Indexes 0 and 2 lie within the three matrices and 5 lies beyond them, yet each must give the
  // identity. The matrix is zeroed every round so that the result of the round before cannot pass
  // for a new one.
  for (unsigned i : {0u, 2u, 5u}) {
    std::memset(&m, 0, sizeof m);
    probe->GetMatrix(i, &m);
    EXPECT_TRUE(IsIdentity(m)) << i;
  }
  // The loop left the identity in m, so just this one value differs from it.
  m[12] = 3.0f;
  probe->SetMatrix(1, m);
  Matrix4x4 back;
  probe->GetMatrix(1, &back);
  EXPECT_EQ(back[12], 3.0f);
  EXPECT_EQ(back[0], 1.0f);
  probe->SetMatrixCount(0);
  // back still holds the 3.0 from above, so the check passes only if GetMatrix overwrites it for
  // an index that no longer exists.
  probe->GetMatrix(1, &back);
  EXPECT_TRUE(IsIdentity(back));
}

TEST(InformationProbe, ElementsAndTextsAreReleasedWithTheirArrays) {
  ScopedCore core;
  LiveElements live;
  {
    auto value = Make<Integer>(core.get());
    auto probe = Make<InformationProbe>(core.get());
    probe->SetElementCount(2);
    probe->SetElement(0, value.get());
    probe->SetElement(0, value.get());  // the same one again
    // One reference belongs to value and one to the probe. Setting the same element twice must not
    // add another.
    EXPECT_EQ(value->GetRefCount(), 2);
    EXPECT_EQ(probe->GetElement(0), value.get());
    probe->SetElement(1, value.get());
    probe->SetElement(1, nullptr);
    EXPECT_EQ(value->GetRefCount(), 2);
    // Dropping the array releases the element in entry 0, which leaves the reference held by
    // value.
    probe->SetElementCount(0);
    EXPECT_EQ(value->GetRefCount(), 1);

    // Element and text are left in place here, so it is the probe's destruction that has to
    // release them.
    probe->SetElementCount(1);
    probe->SetElement(0, value.get());
    probe->SetTextCount(1);
    probe->SetText(0, "a");
    EXPECT_EQ(probe->SetText(0, "b"), 0);  // reuses the entry's String
    EXPECT_STREQ(probe->GetText(0), "b");
  }
  EXPECT_EQ(live.Delta(), 0);  // the probe let go of its element and texts
}

TEST(MemoryProfile, FieldsAndInstanceEntry) {
  ScopedCore core;
  LiveElements live;
  // No Ref guards this pointer. The acquired reference is the caller's, and the Release at the end
  // gives it back.
  auto* profile = static_cast<MemoryProfile*>(AcquireInstance(core.get(), Kind::MemoryProfile, 0));
  ASSERT_NE(profile, nullptr);
  EXPECT_EQ(profile->GetValue(), 0);
  EXPECT_EQ(profile->GetName(), nullptr);
  EXPECT_EQ(profile->GetNumber(), -1);
  profile->SetValue(0x1234);
  profile->SetNumber(8);
  EXPECT_EQ(profile->SetName("heap"), 0);
  EXPECT_EQ(profile->GetValue(), 0x1234);
  EXPECT_EQ(profile->GetNumber(), 8);
  EXPECT_STREQ(profile->GetName(), "heap");
  EXPECT_EQ(profile->SetName(nullptr), 0);
  EXPECT_EQ(profile->GetName(), nullptr);
  EXPECT_EQ(profile->GetInterface(InterfaceId::IO), nullptr);
  EXPECT_TRUE(core->IsSingletonKind(Kind::MemoryProfile));
  EXPECT_EQ(core->GetInstance(Kind::MemoryProfile), profile);
  // A name is still set when the profile is released, so the final count also covers whatever
  // holds it.
  profile->SetName("again");
  profile->Release();
  // The core's entry does not keep the profile alive: it is empty once the last reference is gone.
  EXPECT_EQ(core->GetInstance(Kind::MemoryProfile), nullptr);
  EXPECT_EQ(live.Delta(), 0);
}
