/*
 * Exercises the five array classes through their shared Array interface and their own typed
 * methods. An array is either in the edit form, a list that accepts Append, Insert and
 * RemoveCurrent, or in the packed form, one flat buffer that refuses them; SetEditing switches,
 * and loading or quantising leaves the packed form. SetArgument converts between element formats,
 * such as floats and 16-bit steps inside a bounding box. The later tests write arrays to byte
 * records, read them back, reject records that are too short and compare arrays within tolerances.
 * Methods that report a status return 0 for success and 1 for a refusal.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/Crunch.h"
#include "scene/Array.h"
#include "scene/ColorArray.h"
#include "scene/FaceArray.h"
#include "scene/NormalArray.h"
#include "scene/PositionArray.h"
#include "scene/PositionArrayImp.h"
#include "scene/UVArray.h"
#include "scene/UVArrayImp.h"
#include "tests/scene/RecordTestSupport.h"
#include "tests/scene/SceneTestSupport.h"

using namespace MRV2;
using namespace MRV2Test;

namespace {

Array* A(Element* e) { return InterfaceOf<Array>(e); }

// argument picks how the indices are read: 0 is a triangle list, 1 a strip and 2 a line list.
// Indices are cut to 16 bits, so values must stay within 0 to 65535.
Ref<FaceArray> Faces(Core* core, std::vector<int> indices, int argument = 0) {
  auto faces = Make<FaceArray>(core, argument);
  for (int i : indices) faces->AppendValue(static_cast<uint16_t>(i));
  return faces;
}

std::vector<int> IndicesOf(FaceArray* faces) {
  std::vector<int> out;
  const auto* data = static_cast<const uint16_t*>(faces->GetData());
  // GetData returns null for an empty array, so the pointer is tested before each read. It works
  // in both forms, because in the edit form GetData supplies a packed copy of the list.
  for (int i = 0; data && i < faces->GetCount(); ++i) out.push_back(data[i]);
  return out;
}

Ref<PositionArray> Positions(Core* core, std::vector<Vector3> values) {
  auto positions = Make<PositionArray>(core);
  for (const Vector3& p : values) positions->AppendValue(p.x, p.y, p.z);
  return positions;
}

// count is a number of floats, not of elements: two positions need 6.
std::vector<float> FloatsOf(void* data, int count) {
  const auto* f = static_cast<const float*>(data);
  return f ? std::vector<float>(f, f + count) : std::vector<float>();
}

/// The index the cursor stands on, or -1 when it is off the ends.
int Current(FaceArray* faces) { return A(faces)->GetCurrent() ? faces->GetCurrentValue() : -1; }

}  // namespace

TEST(Array, AppendGoesToTheEndAndInsertToTheCursor) {
  SceneCore core;
  LiveElements live;
  {
    auto faces = Faces(core.get(), {1, 2, 3});
    Array* a = A(faces.get());
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->IsEditing());
    EXPECT_EQ(a->GetIndex(), 2) << "Append moves the cursor to the new element";
    EXPECT_EQ(Current(faces.get()), 3);

    a->First();
    // Insert and Append take an untyped pointer and read one element from it, so the variable must
    // have the array's element type, here 16 bits wide.
    const uint16_t nine = 9, seven = 7, five = 5;
    // The new element goes in front of the current one and becomes current itself, giving 9, 1, 2,
    // 3 with the index still 0.
    EXPECT_EQ(a->Insert(&nine), 0);
    EXPECT_EQ(Current(faces.get()), 9);
    EXPECT_EQ(a->GetIndex(), 0);
    a->Next();
    a->Next();  // on 2
    EXPECT_EQ(a->Append(&seven), 0);
    EXPECT_EQ(IndicesOf(faces.get()), std::vector<int>({9, 1, 2, 3, 7})) << "Append ignores the cursor";
    // The cursor has to be set again, because Append moved it to the 7 at the end. Index 2 holds
    // the value 2.
    a->Seek(2);
    EXPECT_EQ(a->RemoveCurrent(), 0);
    EXPECT_EQ(Current(faces.get()), 3) << "the next element takes the removed one's place";
    EXPECT_EQ(a->GetIndex(), 2);
    a->Last();
    EXPECT_EQ(a->RemoveCurrent(), 0);
    EXPECT_TRUE(a->IsEnd()) << "removing the last element leaves the cursor past the end";
    EXPECT_EQ(a->GetCurrent(), nullptr);
    // With the cursor past the end there is nothing to remove, so the call is refused and the list
    // stays 9, 1, 3.
    EXPECT_EQ(a->RemoveCurrent(), 1);
    a->Previous();
    EXPECT_EQ(Current(faces.get()), 3);
    // Past the end Insert appends.
    a->Next();
    EXPECT_EQ(a->Insert(&five), 0);
    EXPECT_EQ(IndicesOf(faces.get()), std::vector<int>({9, 1, 3, 5}));
    // Before the first element Insert puts it in front.
    a->First();
    a->Previous();
    EXPECT_TRUE(a->IsBeforeBegin());
    EXPECT_EQ(a->Insert(&seven), 0);
    EXPECT_EQ(IndicesOf(faces.get()), std::vector<int>({7, 9, 1, 3, 5}));
    EXPECT_EQ(a->Clear(), 0);
    EXPECT_EQ(a->GetCount(), 0);
    EXPECT_TRUE(a->IsEnd());
    EXPECT_EQ(a->GetData(), nullptr);
  }
  EXPECT_EQ(live.Delta(), 0);
}

TEST(Array, CursorWalksTheSameWayInBothForms) {
  SceneCore core;
  // The same steps run on a list and on a flat buffer, as callers must not be able to tell the
  // forms apart by walking them.
  for (bool editing : {true, false}) {
    auto faces = Faces(core.get(), {10, 11, 12});
    Array* a = A(faces.get());
    if (!editing) {
      ASSERT_EQ(a->SetEditing(0), 0);
    }
    SCOPED_TRACE(editing ? "edit form" : "packed form");
    std::vector<int> forwards, backwards;
    // Both ends have a resting place outside the elements: Next from the last one reaches IsEnd,
    // and Previous from the first reaches IsBeforeBegin. One step back from either makes an end
    // element current again.
    for (a->First(); !a->IsEnd(); a->Next()) forwards.push_back(Current(faces.get()));
    EXPECT_EQ(forwards, std::vector<int>({10, 11, 12}));
    EXPECT_EQ(a->GetCurrent(), nullptr);
    a->Previous();
    EXPECT_EQ(Current(faces.get()), 12) << "Previous after the end makes the last element current again";
    for (a->Last(); !a->IsBeforeBegin(); a->Previous()) backwards.push_back(Current(faces.get()));
    EXPECT_EQ(backwards, std::vector<int>({12, 11, 10}));
    a->Next();
    EXPECT_EQ(Current(faces.get()), 10) << "from before the first element onto element 0";
    EXPECT_EQ(a->GetIndex(), 0);
    EXPECT_NE(a->Seek(1), nullptr);
    EXPECT_EQ(Current(faces.get()), 11);
    // Index 3 is one past the three elements, so Seek returns null and parks the cursor at the
    // end, from where Previous still works.
    EXPECT_EQ(a->Seek(3), nullptr);
    EXPECT_TRUE(a->IsEnd());
    a->Previous();
    EXPECT_EQ(Current(faces.get()), 12) << "Previous after a Seek beyond the end";
    a->SetIndex(0);
    a->Next();
    EXPECT_EQ(Current(faces.get()), 11) << "SetIndex moves where the next step starts";
  }
}

TEST(Array, PackedFormRefusesEditsUntilEditingAgain) {
  SceneCore core;
  LiveElements live;
  {
    auto faces = Faces(core.get(), {4, 5, 6, 7});
    Array* a = A(faces.get());
    EXPECT_EQ(a->SetEditing(1), 1) << "already editing";
    EXPECT_EQ(a->SetCount(2), 1) << "the edit form's count is its list's";
    EXPECT_EQ(a->SetEditing(0), 0);
    EXPECT_FALSE(a->IsEditing());
    EXPECT_EQ(a->SetEditing(0), 1);
    EXPECT_EQ(faces->AppendValue(8), 1);
    EXPECT_EQ(faces->InsertValue(8), 1);
    a->First();
    EXPECT_EQ(a->RemoveCurrent(), 1);
    EXPECT_EQ(IndicesOf(faces.get()), std::vector<int>({4, 5, 6, 7}));
    // SetCount can shrink the packed form. The element 7 is then cut off, and it does not return
    // when editing starts again.
    EXPECT_EQ(a->SetCount(3), 0);
    EXPECT_EQ(faces->GetCount(), 3);
    EXPECT_EQ(a->SetCount(5), 1) << "more elements than the buffer holds";
    EXPECT_EQ(a->SetCount(-1), 1);
    // The list is rebuilt from the 3 elements that still count, so appending 8 gives 4, 5, 6, 8.
    EXPECT_EQ(a->SetEditing(1), 0);
    EXPECT_EQ(faces->AppendValue(8), 0);
    EXPECT_EQ(IndicesOf(faces.get()), std::vector<int>({4, 5, 6, 8}));
  }
  EXPECT_EQ(live.Delta(), 0);
}

TEST(Array, EditsDropThePackedCacheAndSetDataNullKeepsTheList) {
  SceneCore core;
  LiveElements live;
  {
    auto positions = Positions(core.get(), {{1, 2, 3}});
    Array* a = A(positions.get());
    void* first = positions->GetData();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(positions->GetData(), first) << "the cache is kept while nothing changes";
    // An edit makes the packed copy stale, so the next GetData has to build a new one. A pointer
    // fetched before an edit must not be used after it.
    positions->AppendValue(4, 5, 6);
    EXPECT_EQ(FloatsOf(positions->GetData(), 6), std::vector<float>({1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(a->SetData(nullptr), 0);
    EXPECT_EQ(positions->GetCount(), 2) << "SetData(null) in the edit form keeps the list";
    EXPECT_EQ(FloatsOf(positions->GetData(), 6), std::vector<float>({1, 2, 3, 4, 5, 6}));

    // A buffer given in the edit form is read back into the list.
    auto* buffer = static_cast<float*>(std::malloc(6 * sizeof(float)));
    const float values[6] = {7, 8, 9, 10, 11, 12};
    std::memcpy(buffer, values, sizeof(values));
    EXPECT_EQ(a->SetData(buffer), 0);
    Vector3 v{};
    // Element 1 starts at the fourth float of the buffer, so x is 10 and z is 12.
    a->Last();
    positions->GetCurrentValue(&v);
    EXPECT_EQ(v.x, 10.0f);
    EXPECT_EQ(v.z, 12.0f);

    // In the packed form a null buffer leaves the array empty.
    a->SetEditing(0);
    // Unlike in the edit form, there is no list behind the buffer here, so the count drops to 0
    // with it.
    EXPECT_EQ(a->SetData(nullptr), 0);
    EXPECT_EQ(positions->GetCount(), 0);
    EXPECT_EQ(a->First(), 0);
    EXPECT_EQ(a->GetCurrent(), nullptr);
    // v still holds 10, 11, 12 from the earlier read, so a zero here shows that the call writes
    // its output even without a current element.
    positions->GetCurrentValue(&v);
    EXPECT_EQ(v.x, 0.0f) << "no current element reads as zeros";
  }
  EXPECT_EQ(live.Delta(), 0);
}

TEST(Array, PositionsQuantiseInsideTheirBox) {
  SceneCore core;
  auto positions = Positions(core.get(), {{0, 0, 0}, {2, 4, 0}});
  EXPECT_EQ(positions->SetArgument(1), 0);
  EXPECT_EQ(positions->GetArgument(), 1);
  EXPECT_FALSE(A(positions.get())->IsEditing()) << "a conversion leaves the packed form";
  auto* imp = static_cast<PositionArrayImp*>(positions.get());
  EXPECT_EQ(std::vector<float>(imp->GetBoxOrigin(), imp->GetBoxOrigin() + 3), std::vector<float>({0, 0, 0}));
  EXPECT_EQ(std::vector<float>(imp->GetBoxSize(), imp->GetBoxSize() + 3), std::vector<float>({2, 4, 0}));
  const auto* q = static_cast<const int16_t*>(positions->GetData());
  // Each axis maps its smallest value to 0 and its largest to 32767. The z axis is flat, with size
  // 0, and both of its values become 0.
  EXPECT_EQ(std::vector<int>(q, q + 6), std::vector<int>({0, 0, 0, 32767, 32767, 0}));
  EXPECT_EQ(positions->SetArgument(1), 0) << "the current format changes nothing";
  EXPECT_EQ(positions->SetArgument(2), 1);
  EXPECT_EQ(positions->SetArgument(0), 0);
  EXPECT_EQ(FloatsOf(positions->GetData(), 6), std::vector<float>({0, 0, 0, 2, 4, 0}));

  // One step of the box is size / 32767: 1.0 in a box from 0 to 3 comes
  // back a little short.
  auto third = Positions(core.get(), {{0, 0, 0}, {1, 0, 0}, {3, 0, 0}});
  third->SetArgument(1);
  // 1 / 3 x 32767 is 10922.33, cut to 10922. Reading back gives 10922 x 3 / 32767 = 0.9999695.
  // Index 3 is the x of element 1, as each position takes three values.
  EXPECT_EQ(static_cast<const int16_t*>(third->GetData())[3], 10922);
  A(third.get())->Seek(1);
  Vector3 v{};
  third->GetCurrentValue(&v);
  EXPECT_EQ(v.x, 0.9999695f) << "a quantised element reads de-quantised";
  third->SetArgument(0);
  EXPECT_EQ(FloatsOf(third->GetData(), 9)[3], 0.9999695f);

  // Empty arrays only store the format; unknown formats are refused.
  auto empty = Make<PositionArray>(core.get());
  EXPECT_EQ(empty->SetArgument(1), 0);
  EXPECT_EQ(empty->GetArgument(), 1);
  EXPECT_EQ(empty->SetArgument(7), 1);
  EXPECT_EQ(empty->GetArgument(), 1);
  // The stored format 1 does not survive the first append, so a caller who wants quantised data
  // must call SetArgument after filling the array.
  empty->AppendValue(1, 1, 1);
  EXPECT_EQ(empty->GetArgument(), 0) << "elements added in the edit form are floats";
}

TEST(Array, TextureCoordinatesQuantiseLikePositions) {
  SceneCore core;
  auto uvs = Make<UVArray>(core.get());
  uvs->AppendValue(0.5f, -1);
  uvs->AppendValue(1.5f, 1);
  uvs->AppendValue(1.0f, 0);
  ASSERT_EQ(uvs->SetArgument(1), 0);
  auto* imp = static_cast<UVArrayImp*>(uvs.get());
  EXPECT_EQ(imp->GetBoxOrigin()[0], 0.5f);
  EXPECT_EQ(imp->GetBoxSize()[1], 2.0f);
  const auto* q = static_cast<const int16_t*>(uvs->GetData());
  // The pairs are u then v. For the third element both axes lie halfway: 0.5 x 32767 = 16383.5,
  // cut to 16383.
  EXPECT_EQ(std::vector<int>(q, q + 6), std::vector<int>({0, 0, 32767, 32767, 16383, 16383}));
  ASSERT_EQ(uvs->SetArgument(0), 0);
  const auto* f = static_cast<const float*>(uvs->GetData());
  EXPECT_EQ(f[2], 1.5f);
  EXPECT_NEAR(f[4], 1.0f, 2.0f / 32767);
  // Entering the edit form widens a quantised array first.
  uvs->SetArgument(1);
  // The edit form holds floats, so the format becomes 0 as a side effect. The first element sits
  // at the low corner of the box and comes back exact.
  EXPECT_EQ(A(uvs.get())->SetEditing(1), 0);
  EXPECT_EQ(uvs->GetArgument(), 0);
  UVCoord c{};
  A(uvs.get())->First();
  uvs->GetCurrentValue(&c);
  EXPECT_EQ(c.u, 0.5f);
  EXPECT_EQ(c.v, -1.0f);
}

TEST(Array, ValuesThatAreNotFiniteQuantiseToTheEndsOfTheBoxOfTheFiniteOnes) {
  SceneCore core;
  const float nan = std::nanf("");
  const float inf = INFINITY;
  struct Case {
    const char* what;
    // Only x varies; y and z stay 0. The box is taken from the finite values alone: NaN goes to 0,
    // +infinity to 32767 and -infinity to 0. In the last row the width 6e38 exceeds the float
    // range and becomes infinite, and then every x lands on 0.
    std::vector<float> x;
    float origin, size;
    std::vector<int> q;
  } cases[] = {
      {"NaN first", {nan, 0, 2}, 0, 2, {0, 0, 32767}},
      {"NaN between", {1, nan, 3}, 1, 2, {0, 0, 32767}},
      {"+infinity", {0, inf, 2}, 0, 2, {0, 32767, 32767}},
      {"-infinity", {-inf, 1, 5}, 1, 4, {0, 0, 32767}},
      {"nothing finite", {nan, inf, -inf}, 0, 0, {0, 0, 0}},
      {"a box wider than a float", {-3e38f, 0, 3e38f}, -3e38f, inf, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    auto positions = Make<PositionArray>(core.get());
    for (float x : c.x) positions->AppendValue(x, 0, 0);
    ASSERT_EQ(positions->SetArgument(1), 0) << c.what;
    auto* imp = static_cast<PositionArrayImp*>(positions.get());
    EXPECT_EQ(imp->GetBoxOrigin()[0], c.origin) << c.what;
    EXPECT_EQ(imp->GetBoxSize()[0], c.size) << c.what;
    const auto* q = static_cast<const int16_t*>(positions->GetData());
    std::vector<int> xs;
    // A quantised position is three 16-bit values, so x is found at every third one.
    for (size_t i = 0; i < c.x.size(); ++i) xs.push_back(q[3 * i]);
    EXPECT_EQ(xs, c.q) << c.what;
  }
  // Normals with parts that are not finite encode as defined bytes too.
  auto normals = Make<NormalArray>(core.get());
  // One bad component is enough: this normal has a valid y of 1 and still encodes as 0, 0, the
  // same bytes as straight up.
  normals->AppendValue(nan, 1, 0);
  normals->AppendValue(0, inf, nan);
  normals->AppendValue(0, 1, 0);
  ASSERT_EQ(normals->SetArgument(2), 0);
  const auto* bytes = static_cast<const uint8_t*>(normals->GetData());
  EXPECT_EQ(std::vector<int>(bytes, bytes + 6), std::vector<int>({0, 0, 0, 0, 0, 0}));
}

TEST(Array, NormalsEncodeAsTwoAngleBytes) {
  SceneCore core;
  struct {
    Vector3 normal;
    // A full turn is 256 steps, so 64 is a quarter turn. The rows fit x = sin a cos b, y = cos a,
    // z = sin a sin b: for -z, a = 64 and b = 192 give 1 x -1. The -x row also pins the choice of
    // 192, 0 over the equivalent 64, 128.
    int a, b;
  } cases[] = {
      {{0, 1, 0}, 0, 0},    {{1, 0, 0}, 64, 0},   {{0, -1, 0}, 128, 0},
      {{-1, 0, 0}, 192, 0}, {{0, 0, 1}, 64, 64},  {{0, 0, -1}, 64, 192},
  };
  auto normals = Make<NormalArray>(core.get());
  for (const auto& c : cases) normals->AppendValue(c.normal.x, c.normal.y, c.normal.z);
  ASSERT_EQ(normals->SetArgument(2), 0);
  const auto* bytes = static_cast<const uint8_t*>(normals->GetData());
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(bytes[2 * i], cases[i].a) << i;
    EXPECT_EQ(bytes[2 * i + 1], cases[i].b) << i;
  }
  // Element 5 is the -z normal. GetCurrentValue decodes the two bytes without changing the array's
  // format.
  A(normals.get())->Seek(5);
  Vector3 decoded{};
  normals->GetCurrentValue(&decoded);
  EXPECT_NEAR(decoded.z, -1.0f, 1e-6);
  ASSERT_EQ(normals->SetArgument(0), 0);
  const auto* f = static_cast<const float*>(normals->GetData());
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_NEAR(f[3 * i], cases[i].normal.x, 1e-6) << i;
    EXPECT_NEAR(f[3 * i + 1], cases[i].normal.y, 1e-6) << i;
    EXPECT_NEAR(f[3 * i + 2], cases[i].normal.z, 1e-6) << i;
  }
  EXPECT_EQ(normals->SetArgument(1), 1) << "no conversion makes six-byte normals";
  EXPECT_EQ(normals->SetArgument(3), 1);
  EXPECT_EQ(normals->GetArgument(), 0);
}

TEST(Array, SixByteNormalsAreKeptAsStoredAndNeverConverted) {
  SceneCore core;
  auto normals = Make<NormalArray>(core.get(), 1);
  // The record is a count of 2 followed by 6 bytes for each normal. It does not name its format,
  // so the reader depends on the argument 1 given at creation.
  const std::vector<unsigned char> record =
      Bytes().U32(2).U8({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  ASSERT_EQ(LoadRecord(core.get(), normals.get(), record), 0);
  EXPECT_EQ(normals->GetCount(), 2);
  EXPECT_EQ(normals->SetArgument(0), 1);
  EXPECT_EQ(normals->SetArgument(2), 1);
  EXPECT_EQ(A(normals.get())->SetEditing(1), 1) << "the edit form holds floats only";
  EXPECT_EQ(normals->GetArgument(), 1);
  // The nines make sure the zero below was written by the call and not left over.
  Vector3 v{9, 9, 9};
  A(normals.get())->First();
  normals->GetCurrentValue(&v);
  EXPECT_EQ(v.x, 0.0f) << "six-byte normals are never read as floats";
  EXPECT_EQ(RecordOf(core.get(), normals.get()), record);

  // Compared byte by byte.
  auto same = Make<NormalArray>(core.get(), 1);
  LoadRecord(core.get(), same.get(), record);
  auto other = Make<NormalArray>(core.get(), 1);
  // Only the last byte differs, 13 for 12, and that is enough for Compare to return -1.
  LoadRecord(core.get(), other.get(), Bytes().U32(2).U8({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13}));
  EXPECT_EQ(InterfaceOf<Crunch>(normals.get())->Compare(same.get()), 0);
  EXPECT_EQ(InterfaceOf<Crunch>(normals.get())->Compare(other.get()), -1);
}

TEST(Array, StripsBecomeTriangleLists) {
  SceneCore core;
  struct {
    // Each index from the third on closes a triangle with the two before it, and every second one
    // is written back to front to keep the winding. Triangles that repeat an index are dropped but
    // still count for the alternation: in 0 1 2 3 3 4 5, two are skipped and 3, 4, 5 is the fifth,
    // so it keeps its order.
    std::vector<int> strip, list;
  } cases[] = {
      {{0, 1, 2, 3}, {0, 1, 2, 3, 2, 1}},
      {{0, 1, 2, 3, 3, 4, 5}, {0, 1, 2, 3, 2, 1, 3, 4, 5}},
      {{0, 1, 1}, {}},
      {{5, 5, 5}, {}},
      {{0, 1, 2, 2}, {0, 1, 2}},
  };
  for (const auto& c : cases) {
    auto faces = Faces(core.get(), c.strip, 1);
    // Packing first makes the IsEditing check below meaningful, since Faces hands back an array in
    // the edit form.
    A(faces.get())->SetEditing(0);
    EXPECT_EQ(faces->SetArgument(0), 0);
    EXPECT_EQ(faces->GetArgument(), 0);
    EXPECT_EQ(IndicesOf(faces.get()), c.list) << ::testing::PrintToString(c.strip);
    EXPECT_TRUE(A(faces.get())->IsEditing()) << "a converted strip is left in the edit form";
  }
  // Reading a list or line list as something else is refused.
  auto list = Faces(core.get(), {0, 1, 2}, 0);
  EXPECT_EQ(list->SetArgument(1), 1);
  EXPECT_EQ(list->SetArgument(2), 1);
  EXPECT_EQ(list->SetArgument(3), 1);
  auto lines = Faces(core.get(), {0, 1, 1, 2}, 2);
  EXPECT_EQ(lines->GetArgument(), 2);
  EXPECT_EQ(lines->SetArgument(0), 1);
  EXPECT_EQ(IndicesOf(lines.get()), std::vector<int>({0, 1, 1, 2}));
  // With no indices there is nothing to reinterpret, so an empty array takes the new format that a
  // filled list refuses.
  auto empty = Make<FaceArray>(core.get());
  EXPECT_EQ(empty->SetArgument(1), 0);
  EXPECT_EQ(empty->GetArgument(), 1);
}

TEST(Array, RecordsOfEveryFormat) {
  SceneCore core;
  auto positions = Positions(core.get(), {{1, 2, 3}, {-1, 0.5f, 3}});
  auto normals = Make<NormalArray>(core.get());
  normals->AppendValue(0, 0, 1);
  auto uvs = Make<UVArray>(core.get());
  uvs->AppendValue(0.25f, 0.75f);
  auto colours = Make<ColorArray>(core.get());
  colours->AppendValue(0x80FF0000u);
  colours->AppendValue(0x12345678u);
  // Seven indices make two whole triangles, 7 / 3 = 2, so the trailing 9 is left out of the
  // record. The seven line indices below lose their last one in the same way.
  auto list = Faces(core.get(), {0, 1, 2, 2, 1, 3, 9});
  auto strip = Faces(core.get(), {0, 1, 2, 3, 4}, 1);
  auto lines = Faces(core.get(), {0, 1, 1, 2, 2, 3, 3}, 2);
  auto emptyPositions = Make<PositionArray>(core.get());
  auto emptyQuantised = Make<PositionArray>(core.get(), 1);
  auto emptyFaces = Make<FaceArray>(core.get());
  auto emptyStrip = Make<FaceArray>(core.get(), 1);

  struct {
    const char* what;
    Element* array;
    // The count word means different things: for a list it is the number of triangles, for a strip
    // the number of indices with 0x01 in the top byte. Five strip indices give 0x01000005.
    // Quantised arrays also write their box, origin then size, even when empty.
    std::vector<unsigned char> record;
  } cases[] = {
      {"empty positions", emptyPositions.get(), Bytes().U32(0)},
      {"empty quantised positions", emptyQuantised.get(), Bytes().U32(0).Floats({0, 0, 0, 0, 0, 0})},
      {"empty faces", emptyFaces.get(), Bytes().U32(0)},
      {"empty strip", emptyStrip.get(), Bytes().U32(0x01000000)},
      {"positions", positions.get(), Bytes().U32(2).Floats({1, 2, 3, -1, 0.5f, 3})},
      {"normals", normals.get(), Bytes().U32(1).Floats({0, 0, 1})},
      {"uvs", uvs.get(), Bytes().U32(1).Floats({0.25f, 0.75f})},
      {"colours", colours.get(), Bytes().U32(2).U32(0x80FF0000u).U32(0x12345678u)},
      {"a list writes whole triangles", list.get(), Bytes().U32(2).U16(0).U16(1).U16(2).U16(2).U16(1).U16(3)},
      {"a strip writes its count", strip.get(), Bytes().U32(0x01000005).U16(0).U16(1).U16(2).U16(3).U16(4)},
      {"a line list is saved as triangles", lines.get(), Bytes().U32(2).U16(0).U16(1).U16(1).U16(2).U16(2).U16(3)},
  };
  for (const auto& c : cases) EXPECT_EQ(RecordOf(core.get(), c.array), c.record) << c.what;

  // The compact formats.
  positions->SetArgument(1);
  // The box starts at -1, 0.5, 3 and measures 2, 1.5, 0. The first position is at its far corner
  // in x and y and gives 32767 twice; the flat z gives 0.
  EXPECT_EQ(RecordOf(core.get(), positions.get()),
            static_cast<const std::vector<unsigned char>&>(
                Bytes().U32(2).Floats({-1, 0.5f, 3, 2, 1.5f, 0}).I16(32767).I16(32767).I16(0).I16(0).I16(0).I16(0)));
  normals->SetArgument(2);
  EXPECT_EQ(RecordOf(core.get(), normals.get()), static_cast<const std::vector<unsigned char>&>(Bytes().U32(1).U8({64, 64})));
  // A single coordinate pair makes a box of size 0, so both values are stored as 0 and the origin
  // alone carries the position.
  uvs->SetArgument(1);
  EXPECT_EQ(RecordOf(core.get(), uvs.get()),
            static_cast<const std::vector<unsigned char>&>(Bytes().U32(1).Floats({0.25f, 0.75f, 0, 0}).I16(0).I16(0)));
}

TEST(Array, RecordsLoadIntoThePackedForm) {
  SceneCore core;
  LiveElements live;
  {
    // Each reader knows its format from the Element argument.
    auto positions = Make<PositionArray>(core.get(), 1);
    // The box runs from 0, 0, 0 with size 2, 4, 0, so the stored 32767 values come back as exactly
    // 2 and 4 after the conversion below.
    ASSERT_EQ(LoadRecord(core.get(), positions.get(),
                         Bytes().U32(2).Floats({0, 0, 0, 2, 4, 0}).I16(0).I16(0).I16(0).I16(32767).I16(32767).I16(0)),
              0);
    EXPECT_FALSE(A(positions.get())->IsEditing());
    EXPECT_EQ(positions->AppendValue(1, 1, 1), 1);
    ASSERT_EQ(positions->SetArgument(0), 0);
    EXPECT_EQ(FloatsOf(positions->GetData(), 6), std::vector<float>({0, 0, 0, 2, 4, 0}));

    // The top byte of the face count word tells strips from lists.
    auto strip = Make<FaceArray>(core.get());
    // The array was created as a list and becomes a strip: for faces the record decides the
    // format, whereas positions rely on their argument.
    ASSERT_EQ(LoadRecord(core.get(), strip.get(), Bytes().U32(0x01000005).U16(0).U16(1).U16(2).U16(3).U16(4)), 0);
    EXPECT_EQ(strip->GetArgument(), 1);
    EXPECT_EQ(IndicesOf(strip.get()), std::vector<int>({0, 1, 2, 3, 4}));
    auto list = Make<FaceArray>(core.get(), 2);
    ASSERT_EQ(LoadRecord(core.get(), list.get(), Bytes().U32(2).U16(0).U16(1).U16(2).U16(2).U16(1).U16(3)), 0);
    EXPECT_EQ(list->GetArgument(), 0) << "a line list comes back as a triangle list";
    EXPECT_EQ(IndicesOf(list.get()), std::vector<int>({0, 1, 2, 2, 1, 3}));

    auto colours = Make<ColorArray>(core.get());
    ASSERT_EQ(LoadRecord(core.get(), colours.get(), Bytes().U32(1).U32(0xFF00FF00u)), 0);
    PackedColor colour = 0;
    // Loading is followed by First so that the cursor is on an element before the value is read
    // through the returned pointer.
    A(colours.get())->First();
    EXPECT_EQ(*colours->GetCurrentValue(&colour), 0xFF00FF00u);
  }
  EXPECT_EQ(live.Delta(), 0);
}

TEST(Array, RecordsThatAnnounceTooMuchAreRefusedWithoutChange) {
  SceneCore core;
  struct {
    const char* what;
    int kind, format;
    // Each row promises more than it holds: two positions need 24 bytes and get 20, and a
    // quantised box needs 24 and gets 12. The uvs count shows why sizes need more than 32 bits:
    // 0x40000000 x 8 is 0x200000000, whose low 32 bits are 0, so a narrow product would pass as no
    // data at all.
    std::vector<unsigned char> record;
  } cases[] = {
      {"positions", Kind::PositionArray, 0, Bytes().U32(2).Floats({1, 2, 3, 4, 5})},
      {"huge count", Kind::PositionArray, 0, Bytes().U32(0xFFFFFFFFu).Floats({1, 2, 3})},
      {"quantised box cut", Kind::PositionArray, 1, Bytes().U32(0).Floats({0, 0, 0})},
      {"normals", Kind::NormalArray, 2, Bytes().U32(3).U8({1, 2, 3, 4})},
      {"uvs", Kind::UVArray, 0, Bytes().U32(0x40000000).Floats({1, 2})},
      {"colours", Kind::ColorArray, 0, Bytes().U32(2).U32(1)},
      {"triangles", Kind::FaceArray, 0, Bytes().U32(0x00FFFFFF).U16(1).U16(2).U16(3)},
      {"strip", Kind::FaceArray, 0, Bytes().U32(0x01000004).U16(1).U16(2).U16(3)},
      {"no count", Kind::ColorArray, 0, Bytes().U8({1, 2})},
  };
  for (const auto& c : cases) {
    Ref<Element> array(core->Create(c.kind, c.format));
    ASSERT_TRUE(array) << c.what;
    // Something the failed read must not lose (an element added in the
    // edit form would make a compact format 0).
    const unsigned char value[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    if (c.format == 0) A(array.get())->Append(value);
    const std::vector<unsigned char> before = RecordOf(core.get(), array.get());
    EXPECT_EQ(LoadRecord(core.get(), array.get(), c.record), 1) << c.what;
    EXPECT_EQ(RecordOf(core.get(), array.get()), before) << c.what;
    // The record alone would not reveal a lost face index, because one index makes no whole
    // triangle and is not written. The count is therefore checked as well.
    EXPECT_EQ(A(array.get())->GetCount(), c.format == 0 ? 1 : 0) << c.what;
    EXPECT_EQ(array->GetArgument(), c.format) << c.what;
  }
}

TEST(Array, CompareMatchesWithinEachClassTolerance) {
  SceneCore core;
  // Only x of the first position changes, so each comparison hangs on one difference. Compare
  // returns 0 for a match and -1 otherwise.
  auto positions = [&](float x) { return Positions(core.get(), {{x, 0, 0}, {1, 1, 1}}); };
  auto normals = [&](float y) {
    auto n = Make<NormalArray>(core.get());
    n->AppendValue(0, y, 0);
    return n;
  };
  auto uvs = [&](float u) {
    auto t = Make<UVArray>(core.get());
    t->AppendValue(u, 0);
    return t;
  };
  auto colours = [&](uint32_t c) {
    auto a = Make<ColorArray>(core.get());
    a->AppendValue(c);
    return a;
  };
  // It holds the same points as its partner in the table, but quantised. Compare does not convert,
  // so a different format alone makes the arrays unequal.
  auto quantised = Positions(core.get(), {{0, 0, 0}, {1, 1, 1}});
  quantised->SetArgument(1);
  struct {
    const char* what;
    // The helpers return Refs to different classes, and wrapping each in Ref<Element> lets them
    // share one table.
    Ref<Element> a, b;
    int result;
  } cases[] = {
      {"positions within 0.001", Ref<Element>(positions(0).get()), Ref<Element>(positions(0.001f).get()), 0},
      {"positions beyond 0.001", Ref<Element>(positions(0).get()), Ref<Element>(positions(0.0011f).get()), -1},
      {"positions of other counts", Ref<Element>(positions(0).get()),
       Ref<Element>(Positions(core.get(), {{0, 0, 0}}).get()), -1},
      {"positions in other formats", Ref<Element>(Positions(core.get(), {{0, 0, 0}, {1, 1, 1}}).get()),
       Ref<Element>(quantised.get()), -1},
      {"normals within 0.1", Ref<Element>(normals(1).get()), Ref<Element>(normals(0.92f).get()), 0},
      {"normals beyond 0.1", Ref<Element>(normals(1).get()), Ref<Element>(normals(0.85f).get()), -1},
      {"uvs within 0.0001", Ref<Element>(uvs(0.5f).get()), Ref<Element>(uvs(0.50009f).get()), 0},
      {"uvs beyond 0.0001", Ref<Element>(uvs(0.5f).get()), Ref<Element>(uvs(0.5002f).get()), -1},
      {"equal colours", Ref<Element>(colours(0xFF102030u).get()), Ref<Element>(colours(0xFF102030u).get()), 0},
      {"colours differing in alpha", Ref<Element>(colours(0xFF102030u).get()),
       Ref<Element>(colours(0xFE102030u).get()), -1},
      {"equal indices", Ref<Element>(Faces(core.get(), {1, 2, 3}).get()), Ref<Element>(Faces(core.get(), {1, 2, 3}).get()),
       0},
      {"other indices", Ref<Element>(Faces(core.get(), {1, 2, 3}).get()), Ref<Element>(Faces(core.get(), {1, 3, 2}).get()),
       -1},
      {"a strip is no list", Ref<Element>(Faces(core.get(), {1, 2, 3}, 1).get()),
       Ref<Element>(Faces(core.get(), {1, 2, 3}).get()), -1},
      {"another kind", Ref<Element>(Faces(core.get(), {1, 2, 3}).get()), Ref<Element>(colours(1).get()), -1},
  };
  // The position limit is inclusive, as 0 against 0.001 matches. Normals allow far more, so 1
  // against 0.92 still matches, while colours and indices must be identical.
  for (const auto& c : cases) EXPECT_EQ(InterfaceOf<Crunch>(c.a.get())->Compare(c.b.get()), c.result) << c.what;
}

TEST(Array, ElementSidesAndDefaults) {
  SceneCore core;
  for (int kind : {Kind::PositionArray, Kind::NormalArray, Kind::UVArray, Kind::ColorArray, Kind::FaceArray}) {
    Ref<Element> array(core->Create(kind, 0));
    ASSERT_TRUE(array) << kind;
    EXPECT_EQ(array->GetKind(), kind);
    EXPECT_NE(array->GetInterface(InterfaceId::Array), nullptr);
    EXPECT_NE(array->GetInterface(InterfaceId::Crunch), nullptr);
    EXPECT_NE(array->GetInterface(InterfaceId::IO), nullptr);
    // Arrays offer no Name interface, so callers must expect null when they ask for it.
    EXPECT_EQ(array->GetInterface(InterfaceId::Name), nullptr);
    auto* crunch = InterfaceOf<Crunch>(array.get());
    EXPECT_EQ(crunch->GetSaveIndex(), -1);
    for (int pass : {1, 2, 3, 4}) {
      // Every pass accepts a null scene and reports success, so arrays have nothing to look up or
      // register there.
      EXPECT_EQ(crunch->CrunchPass(nullptr, pass), 0);
      EXPECT_EQ(crunch->Decrunch(nullptr, pass), 0);
    }
    EXPECT_TRUE(A(array.get())->IsEditing());
    EXPECT_EQ(A(array.get())->GetCount(), 0);
  }
  auto colours = Make<ColorArray>(core.get(), 3);
  // The unsupported format 3 is not kept at creation. SetArgument(0) is then refused although 0 is
  // the current format, unlike for positions, where asking for the current format succeeds.
  EXPECT_EQ(colours->GetArgument(), 0);
  EXPECT_EQ(colours->SetArgument(0), 1) << "colours have one form";
}
