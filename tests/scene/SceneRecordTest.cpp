// The scene record: its header, the section table, golden bytes of the
// records every element kind writes by default, and hostile records.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/ElementContainer.h"
#include "core/EntryMode.h"
#include "scene/SceneGraphImp.h"
#include "tests/scene/RecordTestSupport.h"
#include "tests/scene/SceneFileSupport.h"

using namespace MRV2;
using namespace MRV2Test;

namespace {

/// Builds scene records: a header, sections whose end positions follow
/// from their content unless given, and the end tag.
struct RecordBuilder {
  // The record so far. Its length is the current position in the stream, which Section relies on,
  // so the calls must follow the order of the file: header, Groups, Sections, End.
  Bytes bytes;
  explicit RecordBuilder(int16_t major = 3, int16_t minor = 1, const char* magic = "M3D") {
    // Four bytes of magic include the terminating zero, so the argument needs at least three
    // characters. With the two version numbers and 44 zero bytes the fixed header is 52 bytes.
    bytes.Raw(magic, 4).I16(major).I16(minor);
    for (int i = 0; i < 44; ++i) bytes.U8({0});
  }
  /// The three header groups: a u16 group, the u32 pairs, a 4-byte group.
  RecordBuilder& Groups(const std::vector<std::pair<uint16_t, uint32_t>>& u32 = {}) {
    // An end tag takes two bytes, so three empty groups add six and the first section then starts
    // at 58.
    bytes.End();
    for (auto [tag, value] : u32) bytes.U16(tag).U32(value);
    bytes.End().End();
    return *this;
  }
  /// A section of count records in body; end replaces the true end position
  /// when not negative.
  RecordBuilder& Section(uint16_t id, uint32_t count, const ByteList& body, int64_t end = -1) {
    // End positions count from the start of the record, and 10 is the section's own header: id 2,
    // end 4, count 4. A node record of 26 bytes in a section starting at 58 ends at 58 + 10 + 26 =
    // 94.
    const size_t start = bytes.v.size();
    bytes.U16(id).U32(end >= 0 ? static_cast<uint32_t>(end) : static_cast<uint32_t>(start + 10 + body.size()));
    bytes.U32(count);
    bytes.v.insert(bytes.v.end(), body.begin(), body.end());
    return *this;
  }
  RecordBuilder& End() {
    bytes.End();
    return *this;
  }
  size_t Size() const { return bytes.v.size(); }
  const ByteList& Done() const { return bytes.v; }
};

/// The default record of a Node named by the String at nameIndex.
ByteList NodeRecord(int32_t nameIndex = -1) {
  // Name index, frame count, frame list, child count and child list, then three empty groups: 5 *
  // 4 + 3 * 2 = 26 bytes. An index of -1 refers to nothing.
  return Bytes().I32(nameIndex).U32(0).I32(-1).U32(0).I32(-1).End().End().End().v;
}

/// A String record.
ByteList StringRecord(const char* text) {
  Bytes b;
  // The length counts the terminating zero and must fit 16 bits: "hall" is written as 5 and five
  // bytes.
  b.U16(static_cast<uint16_t>(std::strlen(text) + 1)).Raw(text, std::strlen(text) + 1);
  return b.v;
}

ByteList Concat(std::initializer_list<ByteList> parts) {
  ByteList out;
  for (const ByteList& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Lists the nodes in scene order. A node without a name appears as "(none)" instead of being left
// out, so a comparison also checks how many there are.
std::vector<std::string> NodeNames(SceneGraph* scene) {
  std::vector<std::string> out;
  for (Element* e : ListOf(scene, Kind::Node)) out.push_back(NameOf(e) ? NameOf(e) : "(none)");
  return out;
}

}  // namespace

TEST(SceneRecord, AnEmptySceneIsSixtyBytes) {
  SceneCore core;
  auto scene = Make<SceneGraph>(core.get());
  Bytes expected;
  expected.U8({'M', '3', 'D', 0}).I16(3).I16(1).U32(0).U32(0).U32(0x7FFFFFFF);
  for (int i = 0; i < 32; ++i) expected.U8({0});
  // Three tags close the header groups and the fourth ends the section table: 52 + 4 * 2 = 60.
  expected.End().End().End().End();
  int result = -1;
  ByteList record = RecordOfScene(core.get(), scene.get(), true, &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(record.size(), 60u);
  EXPECT_EQ(record, expected.v);
  int minor = -1;
  EXPECT_TRUE(scene->GetIntegerOption(15, &minor));
  EXPECT_EQ(minor, 1);
}

TEST(SceneRecord, HeaderValuesAreWrittenOnlyWhenTheyDifferFromTheirDefaults) {
  SceneCore core;
  auto scene = Make<SceneGraph>(core.get());
  scene->SetSceneRoot(KindCastAs<Node>(scene->CreateElement(Kind::Node, "root")));
  scene->CreateElement(Kind::Camera, "eye");
  ByteList record = RecordOfScene(core.get(), scene.get(), true);
  // Root and camera both have save index 0; option 3 is 0 and not written.
  ByteList header(record.begin() + 52, record.begin() + 52 + 18);
  // Two bytes for the empty u16 group, two pairs of six and two end tags make the 18 bytes
  // compared. Tag 1 carries the root's index and tag 4 the camera's.
  EXPECT_EQ(header, Bytes().End().U16(1).U32(0).U16(4).U32(0).End().End().v);

  auto other = Make<SceneGraph>(core.get());
  // Option numbers and header tags are not the same: option 3 is written under tag 2 and option 2
  // under tag 3.
  other->SetIntegerOption(3, 7);
  other->SetIntegerOption(2, 250);
  record = RecordOfScene(core.get(), other.get(), false);
  header.assign(record.begin() + 52, record.end());
  EXPECT_EQ(header, Bytes().End().U16(2).U32(7).U16(3).U32(250).End().End().End().v);
}

TEST(SceneRecord, ReservedHeaderValuesAreKeptAsRead) {
  SceneCore core;
  RecordBuilder in(2, 1);
  // Values run from 1 to 216, distinct and nonzero, so a byte that was lost, moved or reset shows
  // up.
  for (int i = 0; i < 44; ++i) in.bytes.v[8 + i] = static_cast<unsigned char>(i * 5 + 1);
  // The tags go in as 5, 2 and are expected back in ascending order. Tag 2 is option 3; tag 5 is
  // carried through unchanged. The result has 52 + 2 + 12 + 2 + 2 + 2 = 72 bytes.
  in.Groups({{5, 1234}, {2, 9}}).End();
  auto scene = Make<SceneGraph>(core.get());
  ASSERT_EQ(ReadScene(core.get(), scene.get(), in.Done()), 0);
  int kept = 0;
  scene->GetIntegerOption(3, &kept);
  EXPECT_EQ(kept, 9);
  ByteList out = RecordOfScene(core.get(), scene.get(), false);
  ASSERT_EQ(out.size(), 72u);
  EXPECT_TRUE(std::equal(out.begin() + 8, out.begin() + 52, in.Done().begin() + 8)) << "reserved block";
  EXPECT_EQ(ByteList(out.begin() + 52, out.end()), Bytes().End().U16(2).U32(9).U16(5).U32(1234).End().End().End().v);
  EXPECT_EQ(ByteList(out.begin() + 4, out.begin() + 8), Bytes().I16(3).I16(1).v) << "written as version 3.1";
}

TEST(SceneRecord, DefaultRecordsOfEveryElementKind) {
  SceneCore core;
  const auto empty3 = [](Bytes b) { return b.End().End().End().v; };
  const Bytes floats0 = Bytes().U32(0);
  // The expected bytes are literals, not the result of a round trip, so a change made alike in
  // reader and writer still fails here. Quantised arrays are not four bytes when empty: positions
  // write a count and six floats, 4 + 24 = 28.
  struct Case {
    const char* name;
    int kind, argument;
    ByteList record;
  } cases[] = {
      {"Viewport", Kind::Viewport, 0, empty3(Bytes().I32(0).I32(-1))},
      {"Node", Kind::Node, 0, NodeRecord()},
      {"Mesh", Kind::Mesh, 0, Concat({empty3(Bytes().I32(-1).I32(-1).U32(0).I32(-1)), Bytes().U32(0).v})},
      {"Camera", Kind::Camera, 0, empty3(Bytes().I32(-1).I32(-1).I32(-1).U32(0).I32(-1))},
      {"Light", Kind::Light, 0, empty3(Bytes().I32(-1).I32(-1).U32(0).I32(-1))},
      {"Animation", Kind::Animation, 0, Bytes().I32(0).I32(0x7FFFFFFE).I32(30).I32(-1).I32(0).I32(-1).U8({0}).v},
      {"ViewportFrame", Kind::ViewportFrame, 0, Concat({ByteList(32, 0), Bytes().U32(0xFFFFFFFF).v, ByteList(16, 0)})},
      {"MeshFrame", Kind::MeshFrame, 0, Bytes().U32(0).I32(-1).v},
      {"CameraFrame", Kind::CameraFrame, 0, Bytes().F32(0.95f).F32(1.0f).F32(-1.0f).v},
      {"Quaternion", Kind::Quaternion, 0, ByteList(16, 0)},
      {"Translation", Kind::Translation, 0, ByteList(12, 0)},
      {"Matrix", Kind::Matrix, 0, Bytes().Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}).v},
      {"FaceSegment", Kind::FaceSegment, 0, empty3(Bytes().I32(-1).I32(-1).I32(-1).U32(0).I32(-1).U32(0).I32(-1))},
      {"VertexSegment", Kind::VertexSegment, 0, Bytes().I32(-1).I32(-1).I32(-1).v},
      {"TextureFragment", Kind::TextureFragment, 0, Bytes().I32(-1).I32(-1).I32(-1).F32(1.0f).v},
      {"Material", Kind::Material, 0, empty3(Bytes().Floats({1, 1, 1, 1, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 1}).F32(0))},
      {"Texture", Kind::Texture, 0, empty3(Bytes().U32(0).I32(-1))},
      {"Bitmap", Kind::Bitmap, 0, empty3(Bytes().I32(-1))},
      {"Wave", Kind::Wave, 0, Bytes().U32(0xFFFFFFFF).U32(0).v},
      {"String", Kind::String, 0, Bytes().U16(0).v},
      {"ElementContainer 4-byte", Kind::ElementContainer, 0, floats0.v},
      {"ElementContainer 2-byte", Kind::ElementContainer, 1, floats0.v},
      {"PositionArray floats", Kind::PositionArray, 0, floats0.v},
      {"PositionArray quantised", Kind::PositionArray, 1, ByteList(28, 0)},
      {"NormalArray floats", Kind::NormalArray, 0, floats0.v},
      {"NormalArray six bytes", Kind::NormalArray, 1, floats0.v},
      {"NormalArray angles", Kind::NormalArray, 2, floats0.v},
      {"UVArray floats", Kind::UVArray, 0, floats0.v},
      {"UVArray quantised", Kind::UVArray, 1, ByteList(20, 0)},
      {"FaceArray", Kind::FaceArray, 0, floats0.v},
      {"ColorArray", Kind::ColorArray, 0, floats0.v},
      {"DiscreteLOD", Kind::DiscreteLOD, 0, empty3(Bytes().I32(-1).I32(-1).U32(0).I32(-1))},
      {"LODRangeInfo", Kind::LODRangeInfo, 0, Bytes().I32(-1).F32(0).v},
      {"NodeDistEvent", Kind::NodeDistEvent, 0, Bytes().I32(-1).I32(-1).I32(0).F32(0).F32(1.0f).v},
  };
  for (const Case& c : cases) {
    Ref<Element> element(core->Create(c.kind, c.argument));
    ASSERT_TRUE(element) << c.name;
    EXPECT_EQ(RecordOf(core.get(), element.get()), c.record) << c.name;
  }
  // The light frame's 104-byte block: colours white (ambient black), range
  // the largest, attenuation 1, 0, 0.
  Ref<Element> light(core->Create(Kind::LightFrame, 0));
  ByteList block = RecordOf(core.get(), light.get());
  EXPECT_EQ(block.size(), 104u);
}

TEST(SceneRecord, SectionsComeInIdOrderAndEmptyOnesAreLeftOut) {
  SceneCore core;
  auto scene = Make<SceneGraph>(core.get());
  BuildSampleScene(core.get(), scene.get());
  int result = -1;
  ByteList record = RecordOfScene(core.get(), scene.get(), true, &result);
  ASSERT_EQ(result, 0);
  // Comparing the whole id list checks order and presence at once. Kinds with several storage
  // formats have one id per format, so the list also tells which format was written.
  std::vector<int> ids;
  for (auto [id, count] : SectionsOf(record)) {
    ids.push_back(id);
    EXPECT_GT(count, 0u) << "section " << id;
  }
  // Compact formats: quantised positions (25), angle normals (28),
  // quantised texture coordinates (30) and 2-byte index containers (23).
  EXPECT_EQ(ids, std::vector<int>({1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 14, 15,
                                   16, 17, 18, 19, 21, 23, 25, 28, 30, 31, 32, 33, 34, 37}));
  EXPECT_EQ(record.size() >= 2 ? ByteList(record.end() - 2, record.end()) : ByteList(), Bytes().End().v);
}

TEST(SceneRecord, ReadersSkipUnknownSectionsAndHeaderTags) {
  SceneCore core;
  RecordBuilder in;
  // Unknown tags in all three header groups.
  in.bytes.U16(9).U16(0xABCD).End();
  // The groups are written by hand because Groups cannot put tags in the first and third. A
  // value's size depends only on its group, 2 bytes in the first and 4 in the others, which is how
  // an unknown tag can be stepped over.
  in.bytes.U16(1).U32(1).U16(77).U32(5).End();
  in.bytes.U16(3).F32(2.5f).End();
  // Sections 0 and 38 hold bytes that form no record, so the reader has to jump to their end
  // positions to find the next section.
  in.Section(0, 1, ByteList(7, 0xEE))
      .Section(2, 2, Concat({NodeRecord(0), NodeRecord(1)}))
      .Section(38, 3, ByteList(5, 0x11))
      .Section(21, 2, Concat({StringRecord("first"), StringRecord("second")}))
      .End();
  auto scene = Make<SceneGraph>(core.get());
  ASSERT_EQ(ReadScene(core.get(), scene.get(), in.Done()), 0);
  // Reading stores indices only; Decrunch resolves them once all sections are in. The nodes of
  // section 2 name strings that arrive later, in section 21, so names cannot be checked before
  // this call.
  InterfaceOf<Crunch>(scene.get())->Decrunch(scene.get(), 0);
  EXPECT_EQ(NodeNames(scene.get()), std::vector<std::string>({"first", "second"}));
  ASSERT_NE(scene->GetSceneRoot(), nullptr);
  EXPECT_STREQ(NameOf(scene->GetSceneRoot()), "second") << "root index from the u32 header tag 1";
}

TEST(SceneRecord, SectionsInAnyOrderAndEndsBeyondTheirRecords) {
  SceneCore core;
  // The string section comes first; the node section claims four bytes
  // more than its record, which the reader skips.
  RecordBuilder in;
  in.Groups();
  in.Section(21, 1, StringRecord("hall"));
  ByteList nodes = Concat({NodeRecord(0), ByteList(4, 0xCC)});
  in.Section(2, 1, nodes).End();
  auto scene = Make<SceneGraph>(core.get());
  ASSERT_EQ(ReadScene(core.get(), scene.get(), in.Done()), 0);
  InterfaceOf<Crunch>(scene.get())->Decrunch(scene.get(), 0);
  EXPECT_EQ(NodeNames(scene.get()), std::vector<std::string>({"hall"}));
}

// Versions up to 3.1 are read, older and even negative ones included, so the numbers are compared
// as signed: -1 taken as unsigned would be 65535 and refused. A newer minor or major version, or a
// magic differing in one letter or its case, gives 1 with no node in the scene.
TEST(SceneRecord, VersionsAndMagic) {
  SceneCore core;
  struct Case {
    const char* magic;
    int16_t major, minor;
    int result;
  } cases[] = {
      {"M3D", 3, 1, 0}, {"M3D", 2, 1, 0}, {"M3D", 0, 0, 0}, {"M3D", -1, 0, 0},
      {"M3D", 4, 0, 1}, {"M3D", 3, 2, 1}, {"M3E", 3, 1, 1}, {"m3D", 3, 1, 1},
  };
  for (const Case& c : cases) {
    RecordBuilder in(c.major, c.minor, c.magic);
    in.Groups().Section(2, 1, NodeRecord()).End();
    auto scene = Make<SceneGraph>(core.get());
    EXPECT_EQ(ReadScene(core.get(), scene.get(), in.Done()), c.result) << c.major << "." << c.minor << " " << c.magic;
    EXPECT_EQ(ListOf(scene.get(), Kind::Node).size(), c.result == 0 ? 1u : 0u);
  }
}

TEST(SceneRecord, DamagedRecordsAreRefused) {
  SceneCore core;
  const ByteList node = NodeRecord();
  struct Case {
    const char* what;
    ByteList record;
  };
  std::vector<Case> cases;
  {
    RecordBuilder in;
    in.Groups();
    const size_t start = in.Size();
    // Following this end position would bring the reader back to the same section header again and
    // again, so an end must lie beyond the header.
    in.Section(2, 1, node, static_cast<int64_t>(start)).End();
    cases.push_back({"end at the section's own start", in.Done()});
  }
  {
    RecordBuilder in;
    in.Groups();
    in.Section(2, 1, node, 3).End();
    cases.push_back({"end before the section", in.Done()});
  }
  {
    RecordBuilder in;
    in.Groups();
    const size_t start = in.Size();
    // start + 6 is just after the id and end fields, where the count begins, so even a section of
    // no records cannot end there.
    in.Section(2, 0, {}, static_cast<int64_t>(start + 6)).End();
    cases.push_back({"end inside the section header", in.Done()});
  }
  {
    RecordBuilder in;
    in.Groups();
    in.Section(2, 1, node, 1 << 20).End();
    cases.push_back({"end past the stream", in.Done()});
  }
  {
    RecordBuilder in;
    in.Groups();
    // An unknown section is skipped by its end position alone, so that position needs the same
    // bounds check as a known section's.
    in.Section(99, 0, {}, 1 << 20).End();
    cases.push_back({"unknown section ending past the stream", in.Done()});
  }
  {
    RecordBuilder in;
    in.Groups();
    in.Section(2, 0xFFFFFFF0u, node).End();
    cases.push_back({"count far beyond the section", in.Done()});
  }
  {
    RecordBuilder in;
    in.Groups();
    in.Section(2, 2, node).End();
    cases.push_back({"two node records in the bytes of one", in.Done()});
  }
  {
    RecordBuilder in;
    in.Groups();
    in.Section(2, 1, node);
    cases.push_back({"no end tag", in.Done()});
  }
  {
    RecordBuilder in;
    // The first group is closed, then tag 1 opens the u32 group without the four bytes of its
    // value.
    in.bytes.End().U16(1);
    cases.push_back({"header group cut short", in.Done()});
  }
  cases.push_back({"header cut short", ByteList{'M', '3', 'D', 0, 3, 0, 1}});
  cases.push_back({"nothing", {}});
  for (const Case& c : cases) {
    auto scene = Make<SceneGraph>(core.get());
    EXPECT_EQ(ReadScene(core.get(), scene.get(), c.record), 1) << c.what;
  }
}

TEST(SceneRecord, OfTwoVariantSectionsOfAKindTheLaterIsKept) {
  SceneCore core;
  RecordBuilder in;
  in.Groups();
  // Sections 24 and 25 both hold PositionArray, as floats and quantised. One array against two
  // makes it visible which section survived: the size must be 2 and the argument 1, so the lists
  // are replaced, not joined.
  in.Section(24, 1, Bytes().U32(1).Floats({1, 2, 3}).v);
  in.Section(25, 2, Concat({Bytes().U32(0).Floats({0, 0, 0, 1, 1, 1}).v, Bytes().U32(0).Floats({0, 0, 0, 1, 1, 1}).v}));
  in.End();
  auto scene = Make<SceneGraph>(core.get());
  ASSERT_EQ(ReadScene(core.get(), scene.get(), in.Done()), 0);
  std::vector<Element*> arrays = ListOf(scene.get(), Kind::PositionArray);
  ASSERT_EQ(arrays.size(), 2u);
  EXPECT_EQ(arrays[0]->GetArgument(), 1);
}

TEST(SceneRecord, WritingFailsWhenARecordCannotBeWrittenWhole) {
  SceneCore core;
  auto scene = Make<SceneGraph>(core.get());
  // A 2-byte container holding an index it cannot store.
  Ref<ElementContainer> container(static_cast<ElementContainer*>(core->Create(Kind::ElementContainer, 1)));
  container->SetEntryMode(EntryMode::PlainIndex);
  {
    ScopedIterator it(container.get(), IteratorType::Edit);
    // A 2-byte entry reaches 65535 at most, so 70000 does not fit.
    it->Append(PlainContent(70000));
  }
  Iterator* list = scene->GetList(Kind::ElementContainer, IteratorType::Edit);
  list->Append(static_cast<Element*>(container.get()));
  scene->ReleaseList(Kind::ElementContainer, &list);
  int result = 0;
  RecordOfScene(core.get(), scene.get(), false, &result);
  EXPECT_NE(result, 0);

  // Positions stored in two formats would need two sections of one kind.
  auto mixed = Make<SceneGraph>(core.get());
  list = mixed->GetList(Kind::PositionArray, IteratorType::Edit);
  // Format 0 belongs to section 24 and format 1 to section 25. The list has to hold its own
  // reference to each array, since the Ref ends with each pass.
  for (int format : {0, 1}) {
    Ref<Element> array(core->Create(Kind::PositionArray, format));
    list->Append(array.get());
  }
  mixed->ReleaseList(Kind::PositionArray, &list);
  result = 0;
  RecordOfScene(core.get(), mixed.get(), false, &result);
  EXPECT_NE(result, 0);
}

TEST(SceneRecord, DamagedBytesAnywhereNeverBreakTheReader) {
  SceneCore core;
  ByteList record;
  {
    auto scene = Make<SceneGraph>(core.get());
    BuildSampleScene(core.get(), scene.get());
    record = RecordOfScene(core.get(), scene.get(), true);
    // The sample scene is emptied and gone before live starts counting, so the final difference
    // covers only the damaged loads.
    scene->CleanUp();
  }
  ASSERT_GT(record.size(), 200u);
  LiveElements live;
  int accepted = 0;
  for (size_t at = 0; at < record.size(); ++at) {
    for (unsigned char value : {static_cast<unsigned char>(record[at] ^ 0xFF), static_cast<unsigned char>(0x7F)}) {
      // Skips a value that would leave the record unchanged, and tries 0x7F only at every fifth
      // position, which limits the number of loads.
      if (value == record[at] || (value == 0x7F && at % 5 != 0)) continue;
      ByteList damaged = record;
      damaged[at] = value;
      auto scene = Make<SceneGraph>(core.get());
      if (ReadScene(core.get(), scene.get(), damaged) == 0) {
        ++accepted;
        // A record that is accepted is taken through the steps that follow a load, since a wrong
        // index only comes into use when Decrunch resolves it and the root walks its tree.
        auto* crunch = InterfaceOf<Crunch>(scene.get());
        crunch->Decrunch(scene.get(), 0);
        crunch->Decrunch(scene.get(), 1);
        if (Node* root = scene->GetSceneRoot()) root->UpdateWorldMatrix();
      }
      // Runs after a refused load as well, because elements read before the failure may already be
      // in the scene.
      scene->CleanUp();
    }
  }
  EXPECT_GT(accepted, 0) << "damage inside element values still reads";
  EXPECT_EQ(live.Delta(), 0);
}

TEST(SceneRecord, SectionsTakeRecordsDownToTheirKindsSmallestAndReadersRefuseRecordsCutShort) {
  SceneCore core;
  // Maps each section id to the kind and storage variant it holds, such as 24 and 25 for the two
  // PositionArray formats.
  struct Case {
    uint16_t id;
    int kind, variant;
  } cases[] = {
      {1, Kind::Viewport, 0},         {2, Kind::Node, 0},           {3, Kind::Mesh, 0},
      {4, Kind::Camera, 0},           {5, Kind::Light, 0},          {6, Kind::Animation, 0},
      {7, Kind::ViewportFrame, 0},    {8, Kind::MeshFrame, 0},      {9, Kind::CameraFrame, 0},
      {10, Kind::LightFrame, 0},      {11, Kind::Quaternion, 0},    {12, Kind::Translation, 0},
      {13, Kind::Matrix, 0},          {14, Kind::FaceSegment, 0},   {15, Kind::VertexSegment, 0},
      {16, Kind::TextureFragment, 0}, {17, Kind::Material, 0},      {18, Kind::Texture, 0},
      {19, Kind::Bitmap, 0},          {20, Kind::Wave, 0},          {21, Kind::String, 0},
      {22, Kind::ElementContainer, 0}, {23, Kind::ElementContainer, 1}, {24, Kind::PositionArray, 0},
      {25, Kind::PositionArray, 1},   {26, Kind::NormalArray, 0},   {27, Kind::NormalArray, 1},
      {28, Kind::NormalArray, 2},     {29, Kind::UVArray, 0},       {30, Kind::UVArray, 1},
      {31, Kind::FaceArray, 0},       {32, Kind::ColorArray, 0},    {33, Kind::DiscreteLOD, 0},
      {34, Kind::LODRangeInfo, 0},    {35, Kind::InformationProbe, 0}, {37, Kind::NodeDistEvent, 0},
  };
  for (const Case& c : cases) {
    Ref<Element> fresh(core->Create(c.kind, c.variant));
    ASSERT_TRUE(fresh) << "section " << c.id;
    // A fresh element writes its kind's smallest record: fixed part, empty
    // groups, zero counts.
    const ByteList smallest = RecordOf(core.get(), fresh.get());
    ASSERT_FALSE(smallest.empty()) << "section " << c.id;
    {
      RecordBuilder in;
      // A count of one with exactly the smallest record must pass, so the size bound cannot be set
      // too high.
      in.Groups().Section(c.id, 1, smallest).End();
      auto scene = Make<SceneGraph>(core.get());
      EXPECT_EQ(ReadScene(core.get(), scene.get(), in.Done()), 0) << "section " << c.id;
      EXPECT_EQ(ListOf(scene.get(), c.kind).size(), 1u) << "section " << c.id;
    }
    {
      // Two records never fit in a byte less than two smallest ones.
      ByteList body = smallest;
      // For a node this is 2 * 26 - 1 = 51 bytes with a count of 2. Refusing it shows that the
      // bound is not set too low either.
      body.resize(2 * smallest.size() - 1, 0);
      RecordBuilder in;
      in.Groups().Section(c.id, 2, body).End();
      auto scene = Make<SceneGraph>(core.get());
      EXPECT_EQ(ReadScene(core.get(), scene.get(), in.Done()), 1) << "section " << c.id;
    }
    // The Matrix reader answers 0 whatever the stream did; its fixed size
    // is bounded by the section's count check above.
    for (size_t cut = 0; c.kind != Kind::Matrix && cut < smallest.size(); ++cut) {
      // Cuts run from no bytes to one short of the whole, so the record ends once at each field
      // boundary and at each point within a field, with a new element for every try.
      Ref<Element> element(core->Create(c.kind, c.variant));
      EXPECT_NE(LoadRecord(core.get(), element.get(), ByteList(smallest.begin(), smallest.begin() + cut)), 0)
          << "section " << c.id << " record cut to " << cut << " of " << smallest.size() << " bytes";
    }
  }
}

TEST(SceneRecord, ARecordThatDoesNotReadWholeEndsItsSection) {
  SceneCore core;
  // The third node's u16 group never ends inside the section: it runs on
  // into the string section.
  ByteList broken = NodeRecord(2);
  // The first 20 bytes, the fixed fields, stay valid; the six after them become tags and values of
  // 0x0101 where the end tags were.
  std::fill(broken.begin() + 20, broken.end(), 0x01);
  RecordBuilder in;
  in.Groups({{1, 0}});
  in.Section(2, 3, Concat({NodeRecord(0), NodeRecord(1), broken}));
  in.Section(21, 3, Concat({StringRecord("a"), StringRecord("b"), StringRecord("c")})).End();
  LiveElements live;
  {
    auto scene = Make<SceneGraph>(core.get());
    ASSERT_EQ(ReadScene(core.get(), scene.get(), in.Done()), 0) << "the load goes on after the section";
    EXPECT_EQ(ListOf(scene.get(), Kind::String).size(), 3u);
    InterfaceOf<Crunch>(scene.get())->Decrunch(scene.get(), 0);
    // The two nodes read before the broken one are kept and it is dropped. All three strings load
    // because the reader resumes at the section's end position, not where the broken record left
    // the stream.
    EXPECT_EQ(NodeNames(scene.get()), std::vector<std::string>({"a", "b"}));
    scene->CleanUp();
  }
  EXPECT_EQ(live.Delta(), 0);
}

TEST(SceneRecord, CountsBeyondTheLoadsElementBudgetFailBeforeAnythingIsMade) {
  SceneCore core;
  LiveElements live;
  {
    // As many empty strings as the record holds bytes for, one more than a
    // load may make.
    const uint32_t count = LoadLimits::kElements + 1;
    RecordBuilder in;
    // An empty string takes two bytes, so the section's size does cover its count and the element
    // budget alone is what refuses it.
    in.Groups().Section(21, count, ByteList(static_cast<size_t>(count) * 2, 0)).End();
    auto scene = Make<SceneGraph>(core.get());
    EXPECT_EQ(ReadScene(core.get(), scene.get(), in.Done()), 1);
    EXPECT_TRUE(ListOf(scene.get(), Kind::String).empty());
  }
  EXPECT_EQ(live.Delta(), 0);

  // The budget spans every section of one load. A node makes four
  // elements (itself and its three lists), a string one, a probe one and
  // one per text.
  struct Case {
    uint32_t strings, nodes, probeTexts;
    int result;
  } cases[] = {{6, 1, 0, 0}, {7, 1, 0, 1}, {10, 0, 0, 0}, {0, 3, 0, 1},
               {2, 2, 0, 0}, {0, 0, 9, 0}, {0, 0, 10, 1}};
  for (const Case& c : cases) {
    ByteList strings, nodes;
    for (uint32_t i = 0; i < c.strings; ++i) strings = Concat({strings, StringRecord("s")});
    for (uint32_t i = 0; i < c.nodes; ++i) nodes = Concat({nodes, NodeRecord()});
    Bytes probe;
    probe.U32(c.probeTexts);
    for (uint32_t i = 0; i < c.probeTexts; ++i) probe.U16(0);
    probe.U32(0).U32(0);
    RecordBuilder in;
    in.Groups();
    if (c.strings) in.Section(21, c.strings, strings);
    if (c.nodes) in.Section(2, c.nodes, nodes);
    if (c.probeTexts) in.Section(35, 1, probe.v);
    in.End();
    auto scene = Make<SceneGraph>(core.get());
    // Ten elements are allowed and 100 references, more than needed. Six strings and a node make 6
    // + 4 = 10 and pass, a seventh string makes 11; a probe with nine texts is 1 + 9 = 10 and
    // passes, with ten it fails.
    SceneGraphImpOf(scene.get())->SetLoadLimits(10, 100, LoadLimits::kNodeDepth);
    EXPECT_EQ(ReadScene(core.get(), scene.get(), in.Done()), c.result)
        << c.strings << " strings, " << c.nodes << " nodes, " << c.probeTexts << " probe texts";
  }
}

TEST(SceneRecord, SharedIndexListsCountAgainstTheLoadsBudgets) {
  SceneCore core;
  // Three nodes whose frame lists all name one list of four matrices:
  // fourteen elements from the record (a node makes four), then twelve
  // references and twelve private matrix copies.
  const ByteList node = Bytes().I32(-1).U32(4).I32(0).U32(0).I32(-1).End().End().End().v;
  RecordBuilder in;
  in.Groups();
  in.Section(2, 3, Concat({node, node, node}));
  in.Section(13, 1, Bytes().Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}).v);
  in.Section(22, 1, Bytes().U32(4).I32(0).I32(0).I32(0).I32(0).v).End();
  struct Case {
    // Exactly 14 + 12 = 26 elements and 12 references are needed, so lowering either limit by one
    // must put the load over.
    uint32_t elements, references;
    bool over;
  } cases[] = {{26, 12, false}, {25, 12, true}, {26, 11, true}};
  for (const Case& c : cases) {
    LiveElements live;
    {
      auto scene = Make<SceneGraph>(core.get());
      SceneGraphImp* imp = SceneGraphImpOf(scene.get());
      imp->SetLoadLimits(c.elements, c.references, LoadLimits::kNodeDepth);
      // Reading succeeds in all three cases, since the shared list is charged when Decrunch copies
      // it for each node. That is why the outcome is asked of LoadOverLimit and not of the result.
      ASSERT_EQ(ReadScene(core.get(), scene.get(), in.Done()), 0);
      imp->Decrunch(scene.get(), 0);
      EXPECT_EQ(imp->LoadOverLimit(), c.over) << c.elements << " elements, " << c.references << " references";
      if (!c.over)
        for (Element* e : ListOf(scene.get(), Kind::Node)) EXPECT_EQ(FramesOf(e).size(), 4u);
      scene->CleanUp();
    }
    EXPECT_EQ(live.Delta(), 0);
  }
}

namespace {

/// A scene file whose root heads a chain of count nodes, each the only
/// child of the one before; in reverse the list holds the leaf first.
void WriteChain(Core* core, const fs::path& file, int count, bool reverse) {
  ByteList nodes, lists;
  std::vector<ByteList> records(static_cast<size_t>(count));
  // The list position of the node depth + 1 levels down, and of its list
  // of children (only the leaf has none).
  const auto at = [&](int depth) { return reverse ? count - 1 - depth : depth; };
  for (int depth = 0; depth < count; ++depth) {
    const bool last = depth == count - 1;
    // Child lists are numbered by depth whichever way the nodes are ordered. For three nodes in
    // reverse, the root is node 2, list 0 holds node 1 and list 1 holds node 0.
    records[static_cast<size_t>(at(depth))] =
        Bytes().I32(-1).U32(0).I32(-1).U32(last ? 0 : 1).I32(last ? -1 : depth).End().End().End().v;
    if (!last) {
      const ByteList list = Bytes().U32(1).I32(at(depth + 1)).v;
      lists.insert(lists.end(), list.begin(), list.end());
    }
  }
  for (const ByteList& record : records) nodes.insert(nodes.end(), record.begin(), record.end());
  RecordBuilder in;
  in.Groups({{1, static_cast<uint32_t>(at(0))}});
  in.Section(2, static_cast<uint32_t>(count), nodes);
  // A chain of one node has no child lists, so the section is left out instead of written with a
  // count of 0.
  if (count > 1) in.Section(22, static_cast<uint32_t>(count - 1), lists);
  in.End();
  WriteArchive(core, file, {{"chain.M3D", std::string(in.Done().begin(), in.Done().end())}});
}

}  // namespace

// The root counts as one level, so kNodeDepth nodes still load and one more fails the load whole,
// leaving no nodes. The reversed order puts children ahead of their parents in the list, so the
// limit has to hold whichever end of the chain comes first.
TEST(SceneRecord, NodeTreesDeeperThanAllowedFailTheLoad) {
  SceneCore core;
  fs::path folder = NewFolder("deepchains");
  struct Case {
    int count;
    bool reverse;
    int result;
  } cases[] = {{LoadLimits::kNodeDepth, false, 0},
               {LoadLimits::kNodeDepth + 1, false, 1},
               {LoadLimits::kNodeDepth, true, 0},
               {LoadLimits::kNodeDepth + 1, true, 1}};
  for (const Case& c : cases) {
    const fs::path file = folder / ("chain" + std::to_string(c.count) + (c.reverse ? "r" : "") + ".mrv");
    WriteChain(core.get(), file, c.count, c.reverse);
    LiveElements live;
    {
      auto scene = Make<SceneGraph>(core.get());
      scene->SetFileName(file.c_str());
      EXPECT_EQ(scene->Load(), c.result) << c.count << (c.reverse ? " reversed" : "");
      int depth = 0;
      // Counts levels by following first children. After a failed load there is no root, so the
      // loop does not run and depth stays 0.
      for (Node* node = scene->GetSceneRoot(); node; ++depth) {
        std::vector<Element*> children = ChildrenOf(node);
        node = children.empty() ? nullptr : KindCastAs<Node>(children[0]);
      }
      EXPECT_EQ(depth, c.result == 0 ? c.count : 0) << c.count << (c.reverse ? " reversed" : "");
      EXPECT_EQ(ListOf(scene.get(), Kind::Node).size(), c.result == 0 ? static_cast<size_t>(c.count) : 0u);
      scene->CleanUp();
    }
    EXPECT_EQ(live.Delta(), 0);
  }
}

TEST(SceneRecord, ASmallFileClaimingMillionsOfElementsFailsWithoutMakingThem) {
  SceneCore core;
  fs::path folder = NewFolder("claims");
  // Millions of empty strings pack into a few kilobytes.
  const uint32_t count = LoadLimits::kElements + 1;
  RecordBuilder in;
  in.Groups().Section(21, count, ByteList(static_cast<size_t>(count) * 2, 0)).End();
  const fs::path file = folder / "claims.mrv";
  WriteArchive(core.get(), file, {{"claims.M3D", std::string(in.Done().begin(), in.Done().end())}});
  EXPECT_LT(fs::file_size(file), 64u * 1024u);
  LiveElements live;
  {
    auto scene = Make<SceneGraph>(core.get());
    scene->SetFileName(file.c_str());
    EXPECT_EQ(scene->Load(), 1);
    EXPECT_TRUE(ListOf(scene.get(), Kind::String).empty());
  }
  EXPECT_EQ(live.Delta(), 0);
}

namespace {

/// A node record with a name and a list of children (-1: none).
ByteList ParentRecord(int32_t nameIndex, int32_t childList, uint32_t childCount = 1) {
  // The layout of NodeRecord with the child fields filled in; childList is an index into the
  // records of section 22.
  return Bytes().I32(nameIndex).U32(0).I32(-1).U32(childCount).I32(childList).End().End().End().v;
}

/// The name of a node's parent, "(none)" without one.
std::string ParentName(SceneGraph* scene, const char* node) {
  auto* found = KindCastAs<Node>(scene->FindByName(Kind::Node, node));
  Node* parent = found ? found->GetParent() : nullptr;
  return parent && NameOf(parent) ? NameOf(parent) : "(none)";
}

}  // namespace

// For a chain of 8 the lists cost 8 + 1 = 9 references and the two walks 8 each, 9 + 16 = 25, so
// 24 is one too few. With a chain of 9 the owner is already deeper than 8, and no reference budget
// helps.
TEST(SceneRecord, HangingAChildWithChildrenIsBoundedByDepthAndReferenceBudget) {
  SceneCore core;
  // "top" (with its child "leaf") is named last, by the bottom of a chain
  // of chain nodes; the depth allowed is 8. The lists resolve chain + 1
  // references; hanging "top" walks the chain twice (the owner's depth, then
  // SetParent's ancestor walk).
  struct Case {
    int chain;
    uint32_t references;
    bool hung;
  } cases[] = {{8, 25, true}, {8, 24, false}, {9, 100, false}};
  for (const Case& c : cases) {
    ByteList nodes = Concat({ParentRecord(0, 0), NodeRecord(1)});
    Bytes lists;
    // List 0 belongs to top and names node 1, the leaf.
    lists.U32(1).I32(1);
    for (int i = 0; i < c.chain; ++i) {
      const bool bottom = i == c.chain - 1;
      nodes = Concat({nodes, ParentRecord(-1, i + 1)});
      // Chain node i sits at list position i + 2 and owns list i + 1, so its child is node i + 3.
      // The bottom one names node 0 instead, top, which already has its own child by then.
      lists.U32(1).I32(bottom ? 0 : i + 3);
    }
    RecordBuilder in;
    in.Groups();
    in.Section(2, static_cast<uint32_t>(c.chain + 2), nodes);
    in.Section(21, 2, Concat({StringRecord("top"), StringRecord("leaf")}));
    in.Section(22, static_cast<uint32_t>(c.chain + 1), lists.v).End();
    auto scene = Make<SceneGraph>(core.get());
    SceneGraphImp* imp = SceneGraphImpOf(scene.get());
    imp->SetLoadLimits(LoadLimits::kElements, c.references, 8);
    ASSERT_EQ(ReadScene(core.get(), scene.get(), in.Done()), 0);
    imp->Decrunch(scene.get(), 0);
    EXPECT_EQ(ParentName(scene.get(), "leaf"), "top");
    auto* top = KindCastAs<Node>(scene->FindByName(Kind::Node, "top"));
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->GetParent() != nullptr, c.hung) << c.chain << " " << c.references;
    // Hung under a chain of 8, top is at level 9 and leaf at 10, so even the case that hangs it
    // exceeds the limit and has to be reported here.
    EXPECT_TRUE(imp->LoadOverLimit()) << "either way the tree is deeper than 8";
    scene->CleanUp();
  }
}
