// The plan record: byte-exact for hand-built plans, read back equal, and
// refused (without allocating) when its counts, lengths or values are
// hostile.
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core/Crunch.h"
#include "core/IO.h"
#include "core/MemoryStream.h"
#include "core/Stream.h"
#include "plan/BHole.h"
#include "plan/BWall.h"
#include "tests/plan/PlanSceneSupport.h"

using namespace MRV2;
using namespace MRV2Test;

namespace {

using Bytes = std::vector<unsigned char>;

// Assembles expected records by hand, field by field. Values are appended with their in-memory
// bytes and no padding, so offsets are plain sums of field sizes, and the byte order is that of
// the machine running the test.
struct RecordBuilder {
  Bytes bytes;
  void U16(uint16_t v) { Raw(&v, 2); }
  void U32(uint32_t v) { Raw(&v, 4); }
  void I32(int32_t v) { Raw(&v, 4); }
  void F32(float v) { Raw(&v, 4); }
  void F64(double v) { Raw(&v, 8); }
  void Raw(const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    bytes.insert(bytes.end(), b, b + n);
  }
};

// Serialises through the element's IO interface into a memory stream and copies the whole stream
// out. The bytes come back even when Write fails; the code goes to result when the caller asks for
// it.
Bytes WriteRecord(Core* core, Element* element, int* result = nullptr) {
  auto memory = Make<MemoryStream>(core);
  Stream* stream = InterfaceOf<Stream>(memory.get());
  const int written = InterfaceOf<IO>(element)->Write(stream, nullptr);
  if (result) *result = written;
  int size = 0;
  stream->GetSize(&size);
  Bytes bytes(static_cast<size_t>(size));
  // Writing leaves the stream at its end, so it must be rewound before the bytes can be read back.
  stream->Seek(0);
  if (size) stream->Read(bytes.data(), size);
  return bytes;
}

// Returns Read's own code, 0 for success. The element may already hold content, which lets a test
// check what a read does to it.
int ReadRecord(Core* core, Element* element, const Bytes& bytes) {
  auto memory = Make<MemoryStream>(core);
  memory->SetData(bytes.data(), static_cast<int>(bytes.size()));
  return InterfaceOf<IO>(element)->Read(InterfaceOf<Stream>(memory.get()), nullptr);
}

Ref<BPlanTool> NewTool(Core* core) { return Make<BPlanTool>(core); }

// A floor appended to the tool.
BFloor* NewFloor(Core* core, BPlanTool* tool) {
  // The local Ref ends with this function, so the returned raw pointer relies on the tool's list
  // keeping the floor. It is borrowed and must not be used after the floor leaves the list.
  Ref<BFloor> floor = Make<BFloor>(core);
  floor->SetPlanTool(tool);
  Iterator* floors = tool->GetFloors(IteratorType::Edit);
  floors->Append(floor.get());
  tool->ReleaseFloors(&floors);
  return floor.get();
}

// Append order matters: the record names points by their position in this list, so the first point
// made is index 0. The pointer is borrowed from the floor, as with NewFloor.
BPoint* NewPoint(Core* core, BFloor* floor, double x, double y, double z = 0) {
  Ref<BPoint> point = Make<BPoint>(core, 1);
  point->SetFloor(floor);
  point->SetX(x);
  point->SetY(y);
  point->SetZ(z);
  Iterator* points = floor->GetElements(Kind::BPoint, IteratorType::Edit);
  points->Append(point.get());
  floor->ReleaseElements(Kind::BPoint, &points);
  return point.get();
}

// Either end may be null; the record then carries -1 in place of that point's index.
BWall* NewWall(Core* core, BFloor* floor, BPoint* a, BPoint* b) {
  Ref<BWall> wall = Make<BWall>(core);
  wall->SetFloor(floor);
  wall->SetPoint(0, a);
  wall->SetPoint(1, b);
  Iterator* walls = floor->GetElements(Kind::BWall, IteratorType::Edit);
  walls->Append(wall.get());
  floor->ReleaseElements(Kind::BWall, &walls);
  return wall.get();
}

BHole* NewHole(Core* core, BWall* wall, float offset, float width, float start, float stop) {
  Ref<BHole> hole = Make<BHole>(core);
  hole->SetOffset(offset);
  hole->SetWidth(width);
  hole->SetStartHeight(start);
  hole->SetStopHeight(stop);
  Iterator* holes = wall->GetHoles();
  holes->Append(hole.get());
  wall->ReleaseHoles(&holes);
  return hole.get();
}

// Gives -1 when there is no list at all, so that case can't pass for an empty plan in the checks
// against 0.
int FloorCount(BPlanTool* tool) {
  Iterator* floors = tool->GetFloors(IteratorType::Read);
  const int n = floors ? floors->GetCount() : -1;
  tool->ReleaseFloors(&floors);
  return n;
}

// The index must exist, since the position is not checked after the seek. The floor stays owned by
// the tool.
BFloor* FloorAt(BPlanTool* tool, int index) {
  Iterator* floors = tool->GetFloors(IteratorType::Read);
  floors->Seek(index);
  auto* floor = KindCastAs<BFloor>(static_cast<Element*>(floors->GetCurrent()));
  tool->ReleaseFloors(&floors);
  return floor;
}

// Picks the list from the type's own kind, so index counts only elements of that kind. Past the
// end it gives null, unlike FloorAt.
template <class T>
T* ItemAt(BFloor* floor, int index) {
  Iterator* items = floor->GetElements(T::kKind, IteratorType::Read);
  items->Seek(index);
  T* item = items->IsEnd() ? nullptr : KindCastAs<T>(static_cast<Element*>(items->GetCurrent()));
  floor->ReleaseElements(T::kKind, &items);
  return item;
}

// Takes 18 bytes: three 2-byte tags, two 4-byte indices and the floor count, which therefore sits
// at offset 14.
void PlanHead(RecordBuilder& r, uint32_t floors) {
  r.U16(0x7fff);
  r.U16(0x7fff);
  r.U16(0x7fff);
  r.I32(-1);
  r.I32(-1);
  r.U32(floors);
}

// The plan of the byte-exact test: three points, a wall with default
// thickness, one with its own thickness and two holes, one without its
// destination.
Ref<BPlanTool> SamplePlan(Core* core) {
  Ref<BPlanTool> tool = NewTool(core);
  BFloor* floor = NewFloor(core, tool.get());
  BPoint* a = NewPoint(core, floor, 0, 0);
  BPoint* b = NewPoint(core, floor, 400, 0, 5);
  BPoint* c = NewPoint(core, floor, 400, 300.5);
  NewWall(core, floor, a, b);
  BWall* own = NewWall(core, floor, b, c);
  own->SetOwnThickness(1);
  own->SetThickness(0, 6);
  own->SetThickness(1, 9);
  own->SetHeight(200);
  NewHole(core, own, 0.25f, 80, 0, 200);
  NewHole(core, own, 0.75f, 60, 90, 150);
  NewWall(core, floor, c, nullptr);
  return tool;
}

// Spelled out independently of the writer, so a writer error can't hide in the expectation. It
// must follow SamplePlan in content and order. The total is 214 bytes: head 18, floor values 12,
// point count and points 76, wall count 4, three walls of 24 and two holes of 16.
Bytes SampleBytes() {
  RecordBuilder r;
  PlanHead(r, 1);
  r.F32(4);
  r.F32(13);
  r.F32(230);
  r.U32(3);
  for (double v : {0.0, 0.0, 0.0, 400.0, 0.0, 5.0, 400.0, 300.5, 0.0}) r.F64(v);
  r.U32(3);
  // Each wall is source index, destination index, two thicknesses, height and hole count, with its
  // holes following directly. Thicknesses of -1 mean the wall has none of its own and takes the
  // floor's, here 4.
  r.I32(0), r.I32(1), r.F32(-1), r.F32(-1), r.F32(230), r.U32(0);
  r.I32(1), r.I32(2), r.F32(6), r.F32(9), r.F32(200), r.U32(2);
  r.F32(0.25f), r.F32(80), r.F32(0), r.F32(200);
  r.F32(0.75f), r.F32(60), r.F32(90), r.F32(150);
  r.I32(2), r.I32(-1), r.F32(-1), r.F32(-1), r.F32(230), r.U32(0);
  return r.bytes;
}

}  // namespace

TEST(PlanRecord, NoFloorsIsThreeEndTagsTwoIndicesAndACount) {
  PlanCore core;
  // Taken once the core exists and compared after the inner block has dropped its Refs, so a
  // nonzero delta means elements outlived the plans.
  LiveElements live;
  {
    Ref<BPlanTool> tool = NewTool(core.get());
    RecordBuilder expected;
    PlanHead(expected, 0);
    EXPECT_EQ(WriteRecord(core.get(), tool.get()), expected.bytes);
    Ref<BPlanTool> read = NewTool(core.get());
    // The target starts with one floor, so a count of 0 afterwards shows that reading replaces the
    // old content instead of adding to it.
    NewFloor(core.get(), read.get());
    EXPECT_EQ(ReadRecord(core.get(), read.get(), expected.bytes), 0);
    EXPECT_EQ(FloorCount(read.get()), 0);
  }
  EXPECT_EQ(live.Delta(), 0);
}

TEST(PlanRecord, PointsWallsAndHolesAreByteExactAndReadBackEqual) {
  PlanCore core;
  LiveElements live;
  {
    Ref<BPlanTool> tool = SamplePlan(core.get());
    int result = -1;
    const Bytes bytes = WriteRecord(core.get(), tool.get(), &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(bytes, SampleBytes());

    Ref<BPlanTool> read = NewTool(core.get());
    ASSERT_EQ(ReadRecord(core.get(), read.get(), bytes), 0);
    // Writing the read plan again compares every recorded field at once; the checks below cover
    // what the bytes alone don't show.
    EXPECT_EQ(WriteRecord(core.get(), read.get()), bytes);
    BFloor* floor = FloorAt(read.get(), 0);
    BWall* plain = ItemAt<BWall>(floor, 0);
    BWall* own = ItemAt<BWall>(floor, 1);
    BWall* half = ItemAt<BWall>(floor, 2);
    EXPECT_EQ(plain->HasOwnThickness(), 0);
    EXPECT_EQ(plain->GetThickness(0), 4.0f);
    EXPECT_EQ(own->HasOwnThickness(), 1);
    EXPECT_EQ(own->GetThickness(1), 9.0f);
    // Compares pointers, not coordinates: the wall must be joined to the point object in the new
    // floor's own list.
    EXPECT_EQ(own->GetPoint(0), ItemAt<BPoint>(floor, 1));
    EXPECT_EQ(half->GetPoint(0), ItemAt<BPoint>(floor, 2));
    EXPECT_EQ(half->GetPoint(1), nullptr) << "a missing end reads back unset";
    float value = 0;
    floor->GetValue(1, &value);
    // 40 is not among the three floor values in the record, which are 4, 13 and 230.
    EXPECT_EQ(value, 40.0f);
  }
  EXPECT_EQ(live.Delta(), 0);
}

TEST(PlanRecord, EveryCutRecordIsRefused) {
  PlanCore core;
  LiveElements live;
  {
    const Bytes bytes = SampleBytes();
    // Runs over lengths 0 to 213, leaving out the complete record, which is valid. Each length
    // gets a new tool, so no floor can carry over from an earlier read.
    for (size_t length = 0; length < bytes.size(); length++) {
      Ref<BPlanTool> read = NewTool(core.get());
      Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
      EXPECT_NE(ReadRecord(core.get(), read.get(), cut), 0) << length;
      EXPECT_EQ(FloorCount(read.get()), 0) << "a failed floor is not kept, at " << length;
    }
  }
  EXPECT_EQ(live.Delta(), 0);
}

TEST(PlanRecord, HostileCountsAndValuesAreRefused) {
  PlanCore core;
  LiveElements live;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Offsets into SampleBytes(): head 18, floor values 18..29, point count
  // 30, points 34..105, wall count 106, first wall 110..133.
  struct Case {
    const char* what;
    size_t at;
    Bytes value;
  };
  // Lowest byte first, which agrees with RecordBuilder::U32 on a little-endian machine.
  auto u32 = [](uint32_t v) { return Bytes{static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                           static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)}; };
  auto f32 = [](float v) {
    Bytes b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
  };
  auto f64 = [](double v) {
    Bytes b(8);
    std::memcpy(b.data(), &v, 8);
    return b;
  };
  // Offsets are written as base plus field. The hole count at 130 + 24 = 154 belongs to the second
  // wall, the one with holes, whose first hole starts at 158. The 2^30 coordinates are finite, so
  // they show that a range limit applies as well as the check for NaN and infinity. Index 7 fails
  // because the floor has only three points.
  const Case cases[] = {
      {"floor count", 14, u32(0xffffffffu)},
      {"floor count past the bytes", 14, u32(40)},
      {"point count", 30, u32(0x7fffffffu)},
      {"point count past the bytes", 30, u32(100)},
      {"wall count", 106, u32(0x10000000u)},
      {"hole count", 130 + 24, u32(1000)},
      {"storey height NaN", 26, f32(nan)},
      {"point x infinite", 34, f64(inf)},
      {"point z NaN", 34 + 16, f64(std::numeric_limits<double>::quiet_NaN())},
      {"point x 2^30", 34, f64(1073741824.0)},
      {"point y -2^30", 34 + 8, f64(-1073741824.0)},
      {"point x 1.0e37", 34 + 24, f64(1.0e37)},
      {"wall height NaN", 110 + 16, f32(nan)},
      {"thickness NaN", 134 + 8, f32(nan)},
      {"hole width NaN", 158 + 4, f32(nan)},
      {"source index past the points", 110, u32(7)},
  };
  for (const Case& c : cases) {
    // Each case changes one field of an otherwise valid record and keeps its length, so a refusal
    // can only come from that value.
    Bytes bytes = SampleBytes();
    ASSERT_LE(c.at + c.value.size(), bytes.size()) << c.what;
    std::copy(c.value.begin(), c.value.end(), bytes.begin() + static_cast<std::ptrdiff_t>(c.at));
    Ref<BPlanTool> read = NewTool(core.get());
    EXPECT_EQ(ReadRecord(core.get(), read.get(), bytes), 1) << c.what;
    EXPECT_EQ(FloorCount(read.get()), 0) << c.what;
  }
  EXPECT_EQ(live.Delta(), 0);
}

TEST(PlanRecord, AStrayEntryInAHoleListFailsTheWriteButKeepsTheRecordWhole) {
  PlanCore core;
  LiveElements live;
  {
    Ref<BPlanTool> tool = SamplePlan(core.get());
    // Wall 1 is the one with two holes, so the stray entry shares the list with real ones.
    BWall* own = ItemAt<BWall>(FloorAt(tool.get(), 0), 1);
    Iterator* holes = own->GetHoles();
    holes->First();
    holes->Insert(Make<BPoint>(core.get()).get());
    own->ReleaseHoles(&holes);
    // Starts at 0, so the nonzero check below passes only if Write reported the failure itself.
    int result = 0;
    const Bytes bytes = WriteRecord(core.get(), tool.get(), &result);
    EXPECT_NE(result, 0);
    // The point must be left out of both the hole data and the count, which stays 2. Counting it
    // would write 3 ahead of two holes, and a reader would take the next wall's bytes for a hole.
    EXPECT_EQ(bytes, SampleBytes()) << "the count says how many holes follow";
  }
  EXPECT_EQ(live.Delta(), 0);
}
