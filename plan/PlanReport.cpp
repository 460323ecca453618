// The plan report: see PlanReport.h for the line formats.
#include "plan/PlanReport.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <vector>

#include "core/Name.h"
#include "interfaces/BPlanTool.h"
#include "plan/BFloor.h"
#include "plan/BHole.h"
#include "plan/BPoint.h"
#include "plan/BRoom.h"
#include "plan/BRoomManager.h"
#include "plan/BWallImp.h"
#include "plan/PlanRecord.h"
#include "scene/Animatable.h"
#include "scene/FaceArray.h"
#include "scene/FaceSegment.h"
#include "scene/Material.h"
#include "scene/Mesh.h"
#include "scene/MeshFrame.h"
#include "scene/Node.h"
#include "scene/NormalArray.h"
#include "scene/PositionArray.h"
#include "scene/SceneGraph.h"
#include "scene/VertexSegment.h"

namespace MRV2 {

namespace {

// Collects the report as one growing string; each call of Line adds one line to its end.
class Report {
public:
  /// Appends the formatted line, however long its fields are.
  void Line(const char* format, ...) {
    va_list args, again;
    va_start(args, format);
    // The text is formatted twice, first to measure and then to write. The first pass uses up
    // args, so the second needs its own copy.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length > 0) {
      const size_t at = mText.size();
      // The extra byte holds the terminator vsnprintf writes and is cut off again afterwards. A
      // line of 15 characters grows the text by 16, shrinks it to 15 and then gains the newline.
      mText.resize(at + static_cast<size_t>(length) + 1);
      std::vsnprintf(&mText[at], static_cast<size_t>(length) + 1, format, again);
      mText.resize(at + static_cast<size_t>(length));
    }
    va_end(again);
    mText += '\n';
  }
  std::string mText;
};

// Six significant digits: 1234567 becomes 1.23457e+06. The longest result, with sign and
// three-digit exponent, fits the buffer easily.
std::string Number(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.6g", value);
  return buffer;
}

/// The element's name as one field: each byte outside '!'-'~', and the
/// backslash, written as \xHH (lower-case hex); "-" for none.
std::string NameOf(Element* element) {
  Name* name = InterfaceOf<Name>(element);
  const char* text = name ? name->GetName() : nullptr;
  if (!text || !*text) return "-";
  static const char kHex[] = "0123456789abcdef";
  std::string field;
  for (const char* p = text; *p; ++p) {
    // Where char is signed, bytes from 0x80 up are negative; unsigned, they keep the shift and the
    // mask below within kHex.
    const auto byte = static_cast<unsigned char>(*p);
    // A space would split the field and a bare backslash would look like an escape, so both are
    // escaped: "a b" becomes a\x20b.
    if (byte >= 0x21 && byte <= 0x7E && byte != '\\') {
      field += static_cast<char>(byte);
      continue;
    }
    field += "\\x";
    field += kHex[byte >> 4];
    field += kHex[byte & 0xF];
  }
  return field;
}

// Copies a list into a vector so that the caller can give the iterator back at once; releasing it
// stays the caller's job. An entry of another kind is kept as null, so positions in the vector
// match those in the list. A null iterator gives an empty vector.
template <class T>
std::vector<T*> Items(Iterator* it) {
  std::vector<T*> items;
  if (it)
    for (it->First(); !it->IsEnd(); it->Next()) items.push_back(CurrentAs<T>(it));
  return items;
}

std::vector<BPoint*> PointsOf(BFloor* floor) {
  Iterator* it = floor->GetElements(Kind::BPoint, IteratorType::Read);
  std::vector<BPoint*> items = Items<BPoint>(it);
  if (it) floor->ReleaseElements(Kind::BPoint, &it);
  return items;
}

std::vector<BWall*> WallsOf(BFloor* floor) {
  Iterator* it = floor->GetElements(Kind::BWall, IteratorType::Read);
  std::vector<BWall*> items = Items<BWall>(it);
  if (it) floor->ReleaseElements(Kind::BWall, &it);
  return items;
}

// The point's position in the floor's list, the same number its "point" line carries. A null point
// answers "-" even when the list itself holds null entries.
std::string IndexIn(const std::vector<BPoint*>& points, BPoint* point) {
  for (size_t i = 0; i < points.size(); i++)
    if (points[i] == point && point) return std::to_string(i);
  return "-";
}

struct RoomEntry {
  BRoom* room;
  // Index of the parent in the vector RoomTree returns, -1 for the root.
  int parent;
};

// The room tree in depth-first order, parents first.
std::vector<RoomEntry> RoomTree(BRoom* root) {
  std::vector<RoomEntry> rooms;
  if (!root) return rooms;
  std::vector<RoomEntry> work{{root, -1}};
  while (!work.empty()) {
    // Copied, not referenced: the pop ends the stacked entry, and the pushes below may move the
    // vector's storage.
    RoomEntry entry = work.back();
    work.pop_back();
    const int index = static_cast<int>(rooms.size());
    rooms.push_back(entry);
    HeldList<BRoom> children(entry.room, entry.room->GetChildRooms(), &BRoom::ReleaseChildRooms);
    std::vector<BRoom*> list = Items<BRoom>(children.get());
    // Pushed in reverse so that the first child is popped first. A root with children A and B,
    // where A has a child C, is listed as root 0, A 1, C 2, B 3.
    for (auto it = list.rbegin(); it != list.rend(); ++it)
      if (*it) work.push_back({*it, index});
  }
  return rooms;
}

// Follows the node's first mesh, that mesh's first frame and its face segments, and prints one
// summary line. With geometry set, the vertices, triangles and material of each part follow. A
// node without a mesh frame still gets its summary, with zero counts.
void DescribeNode(Report& out, Node* node, bool geometry) {
  Mesh* mesh = nullptr;
  if (Iterator* it = node->GetElements(IteratorType::Read)) {
    for (it->First(); !it->IsEnd() && !mesh; it->Next()) mesh = CurrentAs<Mesh>(it);
    node->ReleaseElements(&it);
  }
  std::vector<FaceSegment*> segments;
  MeshFrame* frame = nullptr;
  if (Animatable* animatable = InterfaceOf<Animatable>(mesh))
    if (Iterator* frames = animatable->GetFrames(IteratorType::Read)) {
      frames->First();
      if (!frames->IsEnd()) frame = CurrentAs<MeshFrame>(frames);
      animatable->ReleaseFrames(&frames);
    }
  if (frame)
    if (Iterator* it = frame->GetFaceSegments(IteratorType::Read)) {
      segments = Items<FaceSegment>(it);
      frame->ReleaseFaceSegments(&it);
    }
  int positions = 0, triangles = 0;
  struct Part {
    PositionArray* positions = nullptr;
    NormalArray* normals = nullptr;
    FaceArray* faces = nullptr;
    Material* material = nullptr;
  };
  std::vector<Part> parts;
  for (FaceSegment* segment : segments) {
    if (!segment) continue;
    Part part;
    part.faces = segment->GetFaceArray();
    part.material = segment->GetMaterial();
    if (Iterator* it = segment->GetVertexSegments(IteratorType::Read)) {
      it->First();
      // Only the first vertex segment of a face segment is read.
      if (auto* vertices = it->IsEnd() ? nullptr : CurrentAs<VertexSegment>(it)) {
        part.positions = vertices->GetPositionArray();
        part.normals = vertices->GetNormalArray();
      }
      segment->ReleaseVertexSegments(&it);
    }
    if (part.positions) positions += part.positions->GetCount();
    // Whole triangles only: 7 indices count as 2.
    if (part.faces) triangles += part.faces->GetCount() / 3;
    parts.push_back(part);
  }
  out.Line("node %s parent %s z %s positions %d triangles %d", NameOf(node).c_str(),
           NameOf(node->GetParent()).c_str(), Number(node->GetLocalPositionZ(-1)).c_str(), positions, triangles);
  if (!geometry) return;
  // Each part's indices start at its own first vertex, while the "v" lines run on across the node.
  // With two parts of 4 vertices, index 1 of the second is printed as 5.
  int base = 0;
  for (const Part& part : parts) {
    const int count = part.positions ? part.positions->GetCount() : 0;
    const auto* p = count ? static_cast<const float*>(part.positions->GetData()) : nullptr;
    // Normals are read with the positions' index, so an array of another length is left out and
    // its fields print "-".
    const bool withNormals = part.normals && part.normals->GetCount() == count;
    const auto* n = withNormals ? static_cast<const float*>(part.normals->GetData()) : nullptr;
    for (int i = 0; i < count; i++)
      out.Line("v %s %s %s %s %s %s", Number(p[3 * i]).c_str(), Number(p[3 * i + 1]).c_str(),
               Number(p[3 * i + 2]).c_str(), n ? Number(n[3 * i]).c_str() : "-",
               n ? Number(n[3 * i + 1]).c_str() : "-", n ? Number(n[3 * i + 2]).c_str() : "-");
    const int indices = part.faces ? part.faces->GetCount() / 3 * 3 : 0;
    const auto* f = indices ? static_cast<const uint16_t*>(part.faces->GetData()) : nullptr;
    // The 16-bit indices are widened to int before base is added, so the sum may pass 65535.
    for (int i = 0; i < indices; i += 3) out.Line("t %d %d %d", base + f[i], base + f[i + 1], base + f[i + 2]);
    base += count;
    if (Material* m = part.material)
      out.Line("material 0x%08X 0x%08X 0x%08X 0x%08X %s", static_cast<unsigned>(m->GetMaterialDiffuseColor()),
               static_cast<unsigned>(m->GetMaterialAmbientColor()),
               static_cast<unsigned>(m->GetMaterialEmissiveColor()),
               static_cast<unsigned>(m->GetMaterialSpecularColor()), Number(m->GetMaterialPower()).c_str());
    else
      out.Line("material -");
  }
}

// Prints each child followed by its own descendants; the parent itself gets no line. The child
// list is released before the descent, so no iterator is held across the recursion.
void DescribeNodesBelow(Report& out, Node* parent, bool geometry) {
  std::vector<Node*> children;
  if (Iterator* it = parent->GetChildNodes(IteratorType::Read)) {
    children = Items<Node>(it);
    parent->ReleaseChildNodes(&it);
  }
  for (Node* child : children) {
    if (!child) continue;
    DescribeNode(out, child, geometry);
    DescribeNodesBelow(out, child, geometry);
  }
}

void DescribeFloor(Report& out, BFloor* floor, int f) {
  float values[5] = {};
  // Values 1 to 5 land in slots 0 to 4, so the elevation printed from values[4] is value 5 and the
  // height from values[3] is value 4. A slot that is not written stays 0.
  for (int i = 0; i < 5; i++) floor->GetValue(i + 1, &values[i]);
  int state = 0;
  floor->GetRebuild(1, &state);
  std::vector<BPoint*> points = PointsOf(floor);
  std::vector<BWall*> walls = WallsOf(floor);
  out.Line("floor %d elevation %s height %s inner %s outer %s state %d points %zu walls %zu", f,
           Number(values[4]).c_str(), Number(values[3]).c_str(), Number(values[1]).c_str(),
           Number(values[2]).c_str(), state, points.size(), walls.size());
  for (size_t p = 0; p < points.size(); p++) {
    BPoint* point = points[p];
    // Null entries get no line but keep their number, so the indices on the wall and room lines
    // stay right.
    if (!point) continue;
    HeldList<BPoint> list(point, point->GetWalls(IteratorType::Read), &BPoint::ReleaseWalls);
    out.Line("point %d.%zu %s %s %s walls %d", f, p, Number(point->GetX()).c_str(), Number(point->GetY()).c_str(),
             Number(point->GetZ()).c_str(), list ? list->GetCount() : 0);
  }
  BRoomManager* manager = floor->GetRoomManager(false);
  // The tree is built before the walls are printed because they name their rooms by tree index.
  // Without a manager it is empty, and the walls' rooms print "-".
  std::vector<RoomEntry> rooms = RoomTree(manager ? manager->GetRootRoom() : nullptr);
  auto roomName = [&](BRoom* room) -> std::string {
    for (size_t i = 0; i < rooms.size(); i++)
      if (rooms[i].room == room && room) return std::to_string(f) + "." + std::to_string(i);
    return "-";
  };
  for (size_t w = 0; w < walls.size(); w++) {
    BWall* wall = walls[w];
    if (!wall) continue;
    // The outline is not part of BWall's interface; a wall of another class prints "-" for its
    // corners and 0 segments.
    auto* imp = dynamic_cast<BWallImp*>(wall);
    std::string corners;
    for (int i = 0; i < 4; i++) {
      BPoint* c = imp ? imp->GetOutlineCorner(i) : nullptr;
      corners += i ? " " : "";
      corners += c ? Number(c->GetX()) + "," + Number(c->GetY()) : "-";
    }
    HeldList<BWall> holes(wall, wall->GetHoles(), &BWall::ReleaseHoles);
    std::vector<BHole*> holeList = Items<BHole>(holes.get());
    // Gives the hole list back before the lines are printed; the destructor then finds nothing
    // left to release.
    holes.Reset();
    // The c_str pointers stay valid because the temporary strings live until the end of the whole
    // call, and Line has copied their text by then.
    out.Line("wall %d.%zu from %s to %s height %s thickness %s %s own %d rooms %s %s corners %s segments %d holes %zu "
             "nodes %s %s",
             f, w, IndexIn(points, wall->GetPoint(0)).c_str(), IndexIn(points, wall->GetPoint(1)).c_str(),
             Number(wall->GetHeight()).c_str(), Number(wall->GetThickness(0)).c_str(),
             Number(wall->GetThickness(1)).c_str(), wall->HasOwnThickness(), roomName(wall->GetRoom(0)).c_str(),
             roomName(wall->GetRoom(1)).c_str(), corners.c_str(), imp ? imp->GetOutlineSegmentCount() : 0,
             holeList.size(), wall->GetWallNode(0) ? NameOf(wall->GetWallNode(0)).c_str() : "-",
             wall->GetWallNode(1) ? NameOf(wall->GetWallNode(1)).c_str() : "-");
    for (size_t h = 0; h < holeList.size(); h++)
      if (BHole* hole = holeList[h])
        out.Line("hole %d.%zu.%zu offset %s width %s start %s stop %s", f, w, h, Number(hole->GetOffset()).c_str(),
                 Number(hole->GetWidth()).c_str(), Number(hole->GetStartHeight()).c_str(),
                 Number(hole->GetStopHeight()).c_str());
  }
  for (size_t r = 0; r < rooms.size(); r++) {
    BRoom* room = rooms[r].room;
    // RoomTree puts the root first, so index 0 is "root" whatever IsOutline answers.
    const char* sort = r == 0 ? "root" : room->IsOutline() ? "outline" : "room";
    HeldList<BRoom> outline(room, room->GetOutlinePoints(), &BRoom::ReleaseOutlinePoints);
    std::vector<BPoint*> cycle = Items<BPoint>(outline.get());
    outline.Reset();
    std::string list;
    double area = 0.0;
    for (size_t i = 0; i < cycle.size(); i++) {
      list += i ? "," : "";
      list += IndexIn(points, cycle[i]);
      BPoint* a = cycle[i];
      // The modulo joins the last point to the first and closes the ring.
      BPoint* b = cycle[(i + 1) % cycle.size()];
      // Shoelace sum, twice the signed area: the corners (0,0), (4,0), (4,3), (0,3) add 0, 12, 12
      // and 0, and half of 24 is 12. The sign depends on the winding, hence the fabs when
      // printing. An edge with a null end adds nothing.
      if (a && b) area += a->GetX() * b->GetY() - b->GetX() * a->GetY();
    }
    out.Line("room %d.%zu %s final %d parent %s points %s area %s", f, r, sort, room->IsFinalRoom(),
             rooms[r].parent < 0 ? "-" : (std::to_string(f) + "." + std::to_string(rooms[r].parent)).c_str(),
             list.empty() ? "-" : list.c_str(), Number(std::fabs(area) * 0.5).c_str());
  }
}

}  // namespace

// For each plan tool prints its floors first, then the nodes below the tool's node. Tools and
// floors are copied out of their lists and the iterators released before the describing starts. A
// null scene gives an empty text.
std::string DescribePlans(SceneGraph* scene, bool geometry) {
  Report out;
  if (!scene) return out.mText;
  std::vector<BPlanTool*> tools;
  if (Iterator* it = scene->GetList(Kind::BPlanTool, IteratorType::Read)) {
    tools = Items<BPlanTool>(it);
    scene->ReleaseList(Kind::BPlanTool, &it);
  }
  for (BPlanTool* tool : tools) {
    if (!tool) continue;
    std::vector<BFloor*> floors;
    if (Iterator* it = tool->GetFloors(IteratorType::Read)) {
      floors = Items<BFloor>(it);
      tool->ReleaseFloors(&it);
    }
    out.Line("plan %s floors %zu", NameOf(tool).c_str(), floors.size());
    // Floors are numbered by list position; a null entry is skipped but still counted in the
    // "plan" line.
    for (size_t f = 0; f < floors.size(); f++)
      if (floors[f]) DescribeFloor(out, floors[f], static_cast<int>(f));
    if (Node* node = tool->GetNode()) DescribeNodesBelow(out, node, geometry);
  }
  return out.mText;
}

}  // namespace MRV2
