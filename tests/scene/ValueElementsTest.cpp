/*
 * Checks three elements that hold nothing but floats: their records are the bare floats with no
 * header, and they offer Crunch and IO but no name or frames. The Memory helper wraps a memory
 * stream, either filled with bytes to read from or left empty to collect what an element writes.
 * The kinds differ in two ways that the tests pin down: matrices can compare equal and accept a
 * short stream, while a quaternion reports one, and neither quaternions nor translations equal
 * anything, not even themselves.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/Crunch.h"
#include "core/IO.h"
#include "core/MemoryStream.h"
#include "core/Stream.h"
#include "scene/Matrix.h"
#include "scene/Quaternion.h"
#include "scene/Translation.h"
#include "tests/scene/SceneTestSupport.h"

using namespace MRV2;
using namespace MRV2Test;

namespace {

struct Memory {
  // Must stay declared before stream: members are initialised in this order, and stream is
  // obtained from element, which also keeps it alive.
  Ref<MemoryStream> element;
  Stream* stream;
  explicit Memory(Core* core, const std::vector<unsigned char>& bytes = {})
      : element(Make<MemoryStream>(core)), stream(InterfaceOf<Stream>(element.get())) {
    if (!bytes.empty()) element->SetData(bytes.data(), static_cast<int>(bytes.size()));
  }
  // Writing leaves the position behind the last byte, so it goes back to 0 before reading. An
  // empty stream skips the read and gives an empty vector.
  std::vector<unsigned char> Bytes() {
    int size = 0;
    stream->GetSize(&size);
    std::vector<unsigned char> out(static_cast<size_t>(size));
    stream->Seek(0);
    if (size) stream->Read(out.data(), size);
    return out;
  }
};

std::vector<unsigned char> FloatBytes(const std::vector<float>& values) {
  std::vector<unsigned char> out(values.size() * 4);
  std::memcpy(out.data(), values.data(), out.size());
  return out;
}

}  // namespace

TEST(Matrix, StartsAsIdentityAndClonesIndependently) {
  SceneCore core;
  LiveElements live;
  {
    auto matrix = Make<Matrix>(core.get());
    EXPECT_TRUE(NearlyEqual(matrix->GetData(), Identity().data(), 0));
    Ref<Matrix> copy(matrix->Clone());
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), matrix.get());
    EXPECT_TRUE(NearlyEqual(copy->GetData(), Identity().data(), 0));
    copy->GetData()[12] = 5;
    EXPECT_EQ(matrix->GetData()[12], 0.0f);
  }
  EXPECT_EQ(live.Delta(), 0);
}

TEST(Matrix, CompareUsesAStrictBoundPerElement) {
  SceneCore core;
  auto a = Make<Matrix>(core.get());
  auto b = Make<Matrix>(core.get());
  Crunch* crunch = InterfaceOf<Crunch>(a.get());
  ASSERT_NE(crunch, nullptr);
  struct Case {
    // The exact bound is tried on element 12 because identity holds 0 there, so the difference
    // stays exactly 0.0001f; added to a 1 on the diagonal it would be rounded.
    int element;
    float difference;
    int expected;
  } cases[] = {
      {15, 0.00009f, 0},   // below the bound
      {12, 0.0001f, -1},   // at the bound: different
      {3, 0.00011f, -1},   // rows' last columns count too
      {0, -0.00009f, 0},   // the sign does not matter
  };
  for (const Case& c : cases) {
    // Starting from identity again keeps the difference of one case from adding to the next.
    b->SetData(Identity().data());
    b->GetData()[c.element] += c.difference;
    EXPECT_EQ(crunch->Compare(b.get()), c.expected) << "element " << c.element;
  }
  EXPECT_EQ(crunch->Compare(nullptr), -1);
  Ref<Element> quaternion(core->Create(Kind::Quaternion, 0));
  EXPECT_EQ(crunch->Compare(quaternion.get()), -1);
}

TEST(Matrix, RecordIsSixteenFloatsAndReadAlwaysSucceeds) {
  SceneCore core;
  auto matrix = Make<Matrix>(core.get());
  std::vector<float> values(16);
  // Gives -3.5 up to 11.5, all different and exact as floats, so swapped elements would show.
  for (int i = 0; i < 16; ++i) values[i] = static_cast<float>(i) - 3.5f;
  matrix->SetData(values.data());
  Memory out(core.get());
  EXPECT_EQ(InterfaceOf<IO>(matrix.get())->Write(out.stream, nullptr), 0);
  EXPECT_EQ(out.Bytes(), FloatBytes(values));

  auto read = Make<Matrix>(core.get());
  Memory in(core.get(), FloatBytes(values));
  EXPECT_EQ(InterfaceOf<IO>(read.get())->Read(in.stream, nullptr), 0);
  EXPECT_TRUE(NearlyEqual(read->GetData(), values.data(), 0));

  // A stream that ends early still answers 0; the whole floats that came
  // are taken, the rest keep their values.
  auto partial = Make<Matrix>(core.get());
  // Ten bytes are two whole floats and two spare bytes. Elements 0 and 1 become 7 and 8, while 2
  // and 15 keep the 0 and 1 of the identity.
  std::vector<unsigned char> tenBytes(FloatBytes({7, 8}));
  tenBytes.push_back(1);
  tenBytes.push_back(2);
  Memory shortStream(core.get(), tenBytes);
  EXPECT_EQ(InterfaceOf<IO>(partial.get())->Read(shortStream.stream, nullptr), 0);
  EXPECT_EQ(partial->GetData()[0], 7.0f);
  EXPECT_EQ(partial->GetData()[1], 8.0f);
  EXPECT_EQ(partial->GetData()[2], 0.0f);
  EXPECT_EQ(partial->GetData()[15], 1.0f);
}

TEST(QuaternionAndTranslation, RecordsAndNeverEqual) {
  SceneCore core;
  auto q = Make<Quaternion>(core.get());
  q->SetQuaternion(1, 2, 3, 4);
  float x, y, z, w;
  q->GetQuaternion(&x, &y, &z, &w);
  EXPECT_EQ(std::vector<float>({x, y, z, w}), std::vector<float>({1, 2, 3, 4}));
  Memory out(core.get());
  InterfaceOf<IO>(q.get())->Write(out.stream, nullptr);
  EXPECT_EQ(out.Bytes(), FloatBytes({1, 2, 3, 4}));

  auto t = Make<Translation>(core.get());
  t->SetTranslation(-1, 0.5f, 9);
  Memory tout(core.get());
  InterfaceOf<IO>(t.get())->Write(tout.stream, nullptr);
  EXPECT_EQ(tout.Bytes(), FloatBytes({-1, 0.5f, 9}));

  for (Element* e : {static_cast<Element*>(q.get()), static_cast<Element*>(t.get())}) {
    Crunch* crunch = InterfaceOf<Crunch>(e);
    // The index is not kept, so -1 comes back instead of 4. Comparing the element with itself also
    // gives -1, so sharing based on Compare could not merge these. The null scene below shows that
    // the passes do not need one.
    crunch->SetSaveIndex(4);
    EXPECT_EQ(crunch->GetSaveIndex(), -1);
    EXPECT_EQ(crunch->Compare(e), -1);
    EXPECT_EQ(crunch->CrunchPass(nullptr, 1), 0);
    EXPECT_EQ(crunch->Decrunch(nullptr, 3), 0);
  }
}

TEST(Quaternion, ShortStreamReportsTheStreamErrorKeepingWhatArrived) {
  SceneCore core;
  auto q = Make<Quaternion>(core.get());
  Memory in(core.get(), FloatBytes({0.25f, -0.5f}));
  // Eight of the sixteen bytes are there. Unlike the matrix, the quaternion answers with an error,
  // yet x and y are already taken and z and w read 0.
  EXPECT_NE(InterfaceOf<IO>(q.get())->Read(in.stream, nullptr), 0);
  float x, y, z, w;
  q->GetQuaternion(&x, &y, &z, &w);
  EXPECT_EQ(x, 0.25f);
  EXPECT_EQ(y, -0.5f);
  EXPECT_EQ(z, 0.0f);
  EXPECT_EQ(w, 0.0f);
}

TEST(ValueElements, AnswerCrunchAndIOOnly) {
  SceneCore core;
  for (int kind : {Kind::Matrix, Kind::Quaternion, Kind::Translation}) {
    Ref<Element> e(core->Create(kind, 0));
    ASSERT_TRUE(e) << kind;
    EXPECT_EQ(e->GetKind(), kind);
    EXPECT_NE(e->GetInterface(InterfaceId::Crunch), nullptr);
    EXPECT_NE(e->GetInterface(InterfaceId::IO), nullptr);
    EXPECT_EQ(e->GetInterface(InterfaceId::Name), nullptr);
    EXPECT_EQ(e->GetInterface(InterfaceId::Animatable), nullptr);
  }
}
