// Plan outlines with holes into triangle meshes through the triangulator.
#include "plan/BPolygonizerImp.h"

#include <cmath>
#include <cstdio>

#include "core/Core.h"
#include "core/ElementContainer.h"
#include "core/Iterator.h"
#include "plan/BPoint.h"
#include "plan/BRoom.h"
#include "plan/Triangulator.h"
#include "scene/FaceArray.h"
#include "scene/PositionArray.h"

namespace MRV2 {

namespace {

constexpr double kEps = 1.0e-7;
// 2^30, the triangulator's outer bounds: coordinates lie strictly within.
constexpr double kOuterLimit = 1073741824.0;

bool SamePoint(const TriPoint& a, const TriPoint& b) {
  return std::fabs(a.x - b.x) <= kEps && std::fabs(a.y - b.y) <= kEps;
}

}  // namespace

/// The contours of one run, numbered 1..total in the order taken. Points
/// equal to their contour's previous point, and closing points equal to the
/// first, are not loaded; a later contour left with fewer than 3 points is
/// dropped. Counting goes on past the capacity so that too large input can
/// be reported with its size.
struct PolygonRun {
  static constexpr int kCapacity = BPolygonizer::kMaxPoints;
  TriPoint points[kCapacity + 1];  // from index 1
  int sizes[kCapacity];
  int contours = 0;
  int total = 0;
  bool badCoordinate = false;
  int open = 0;    // points of the contour being loaded
  int given = 0;   // points handed in for it, repeats included
  bool collapsedOutline = false;  // the outline had 3 or more points, all but 2 repeats

  void Begin() { open = given = 0; }
  void Add(double x, double y, double z) {
    if (!(std::fabs(x) < kOuterLimit) || !(std::fabs(y) < kOuterLimit) || !std::isfinite(z)) {
      badCoordinate = true;
      return;
    }
    const TriPoint p{x, y, z};
    given++;
    if (open > 0 && total <= kCapacity && SamePoint(points[total], p)) return;
    total++;
    open++;
    if (total <= kCapacity) points[total] = p;
  }
  void End() {
    if (total <= kCapacity)
      while (open > 1 && SamePoint(points[total], points[total - open + 1])) {
        total--;
        open--;
      }
    if (contours == 0 && open < 3 && given >= 3) collapsedOutline = true;
    if (open == 0) return;
    if (contours > 0 && open < 3) {
      total -= open;
      return;
    }
    if (contours < kCapacity) sizes[contours++] = open;
  }
  // Contour k's signed area (anticlockwise positive).
  double SignedArea(int first, int size) const {
    double sum = 0.0;
    for (int i = 0; i < size; i++) {
      const TriPoint& a = points[first + i];
      const TriPoint& b = points[first + (i + 1) % size];
      sum += a.x * b.y - b.x * a.y;
    }
    return 0.5 * sum;
  }
};

int BPolygonizerImp::Init() {
  Element* outlines = mCore->Create(Kind::ElementContainer, 0);
  Element* holes = mCore->Create(Kind::ElementContainer, 0);
  if (outlines) AssignCounted(mOutlines, static_cast<ElementContainer*>(outlines));
  if (holes) AssignCounted(mHoles, static_cast<ElementContainer*>(holes));
  return mOutlines && mHoles ? 0 : 1;
}

int BPolygonizerImp::Destroy() {
  ReleaseAndClear(mOutlines);
  ReleaseAndClear(mHoles);
  delete this;
  return 0;
}

Iterator* BPolygonizerImp::GetOutlines() { return mOutlines ? mOutlines->GetIterator(IteratorType::Edit) : nullptr; }

int BPolygonizerImp::ReleaseOutlines(Iterator** iterator) {
  return mOutlines && iterator && *iterator ? mOutlines->ReleaseIterator(iterator) : 0;
}

Iterator* BPolygonizerImp::GetHoles() { return mHoles ? mHoles->GetIterator(IteratorType::Edit) : nullptr; }

int BPolygonizerImp::ReleaseHoles(Iterator** iterator) {
  return mHoles && iterator && *iterator ? mHoles->ReleaseIterator(iterator) : 0;
}

namespace {

// Loads a list of BPoint elements as one contour, first to last or last to
// first.
void LoadPoints(PolygonRun& run, Iterator* it, bool backwards, bool keepHeight) {
  run.Begin();
  if (it) {
    if (backwards)
      for (it->Last(); !it->IsBeforeFirst(); it->Previous()) {
        if (auto* p = KindCastAs<BPoint>(static_cast<Element*>(it->GetCurrent())))
          run.Add(p->GetX(), p->GetY(), keepHeight ? p->GetZ() : 0.0);
      }
    else
      for (it->First(); !it->IsEnd(); it->Next())
        if (auto* p = KindCastAs<BPoint>(static_cast<Element*>(it->GetCurrent())))
          run.Add(p->GetX(), p->GetY(), keepHeight ? p->GetZ() : 0.0);
  }
  run.End();
}

// Loads a position array (x, y, z floats per point) as one contour.
void LoadArray(PolygonRun& run, PositionArray* array, bool keepHeight) {
  if (!array || array->GetArgument() != 0) return;
  const int count = array->GetCount();
  const auto* data = static_cast<const float*>(count > 0 ? array->GetData() : nullptr);
  if (!data) return;
  run.Begin();
  for (int i = 0; i < count; i++) run.Add(data[3 * i], data[3 * i + 1], keepHeight ? data[3 * i + 2] : 0.0);
  run.End();
}

}  // namespace

void BPolygonizerImp::Run(PolygonRun& run, PositionArray* positions, FaceArray* faces, bool reversed) {
  if (run.badCoordinate) {
    std::fputs("polygonizer: coordinate out of range\n", stderr);
    return;
  }
  const int n = run.total;
  if (n > PolygonRun::kCapacity) {
    std::fprintf(stderr, "polygonizer: too many points (%d, at most %d)\n", n, PolygonRun::kCapacity);
    return;
  }
  if (n <= 0) return;
  auto writePoint = [&](int i) {
    if (positions)
      positions->AppendValue(static_cast<float>(run.points[i].x), static_cast<float>(run.points[i].y),
                             static_cast<float>(run.points[i].z));
  };
  if (n < 3 || run.contours == 0 || run.sizes[0] < 3) {  // nothing to triangulate
    if (run.collapsedOutline) std::fputs("polygonizer: the outline has no area\n", stderr);
    writePoint(1);
    return;
  }
  // An outline enclosing nothing (a run back along itself, a bowtie whose
  // loops cancel) has no region to cover: like an outline too short to
  // triangulate it leaves its first point, and says why.
  if (std::fabs(run.SignedArea(1, run.sizes[0])) <= kEps * kEps) {
    std::fputs("polygonizer: the outline has no area\n", stderr);
    writePoint(1);
    return;
  }
  // The trapezoidation needs every point apart from the points of the other
  // contours: contours that touch at a point are refused.
  for (int k = 0, first = 1; k < run.contours; first += run.sizes[k], k++)
    for (int i = first; i < first + run.sizes[k]; i++)
      for (int j = first + run.sizes[k]; j <= n; j++)
        if (SamePoint(run.points[i], run.points[j])) {
          std::fprintf(stderr, "polygonizer: contours touch at (%g, %g)\n", run.points[i].x, run.points[i].y);
          return;
        }

  Ref<Triangulator> tri(static_cast<Triangulator*>(mCore->Create(Kind::Triangulator, 0)));
  if (!tri) return;
  tri->Allocate(n);
  int size = 0;
  TriSegment* segs = tri->GetSegmentTable(&size);
  if (!segs || size != n) return;
  for (int k = 0, first = 1; k < run.contours; first += run.sizes[k], k++) {
    const int last = first + run.sizes[k] - 1;
    for (int i = first; i <= last; i++) {
      TriSegment& s = segs[i];
      s.start = run.points[i];
      s.next = i == last ? first : i + 1;
      s.prev = i == first ? last : i - 1;
      s.end = run.points[s.next];
      s.inserted = 0;
    }
  }
  int triangles[Triangulator::kMaxTriangles * 3];  // the run's triangle buffer
  tri->GenerateRandomOrdering(n);
  tri->ConstructTrapezoids(n);
  const int pieces = tri->MonotonateTrapezoids(n);
  const int count = tri->TriangulateMonotonePolygons(n, pieces, triangles);

  // The triangles must cover the region exactly: none turned over, their
  // areas summing to the outline's less its holes'.
  double region = 0.0, scale = 0.0;
  for (int k = 0, first = 1; k < run.contours; first += run.sizes[k], k++) {
    const double area = run.SignedArea(first, run.sizes[k]);
    region += area;
    scale += std::fabs(area);
  }
  double sum = 0.0;
  bool sound = region > 0.0 || (count == 0 && scale == 0.0);
  for (int t = 0; t < count && sound; t++) {
    const int* v = &triangles[3 * t];
    for (int j = 0; j < 3; j++) sound = sound && v[j] >= 1 && v[j] <= n;
    if (!sound) break;
    const TriPoint& a = run.points[v[0]];
    const TriPoint& b = run.points[v[1]];
    const TriPoint& c = run.points[v[2]];
    const double area = 0.5 * ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
    if (area < -1e-12 * scale) sound = false;
    sum += area;
  }
  if (sound && std::fabs(sum - region) > 1e-9 * scale) sound = false;
  if (!sound) {
    std::fputs("polygonizer: outline cannot be triangulated\n", stderr);
    return;
  }

  int largest = 0;
  for (int t = 0; t < count; t++) {
    const int a = triangles[3 * t] - 1, b = triangles[3 * t + 1] - 1, c = triangles[3 * t + 2] - 1;
    if (faces) {
      faces->AppendValue(static_cast<uint16_t>(reversed ? c : a));
      faces->AppendValue(static_cast<uint16_t>(b));
      faces->AppendValue(static_cast<uint16_t>(reversed ? a : c));
    }
    largest = std::max(largest, std::max(a, std::max(b, c)));
  }
  for (int i = 1; i <= largest + 1; i++) writePoint(i);
}

int BPolygonizerImp::TriangulateRoom(BRoom* room, PositionArray* positions, FaceArray* faces, bool ceiling) {
  if (!room) return 0;
  PolygonRun run;
  Iterator* outline = room->GetOutlinePoints();
  if (!outline) return 0;
  LoadPoints(run, outline, false, ceiling);
  room->ReleaseOutlinePoints(&outline);
  if (!ceiling) {
    if (Iterator* children = room->GetChildRooms()) {
      for (children->First(); !children->IsEnd(); children->Next()) {
        auto* child = KindCastAs<BRoom>(static_cast<Element*>(children->GetCurrent()));
        if (!child) continue;
        Iterator* points = child->GetOutlinePoints();
        LoadPoints(run, points, true, false);
        if (points) child->ReleaseOutlinePoints(&points);
      }
      room->ReleaseChildRooms(&children);
    }
  }
  if (run.total == 0 && !run.badCoordinate) return 0;
  Run(run, positions, faces, ceiling);
  return 0;
}

int BPolygonizerImp::TriangulateOutlines(ElementContainer* outlines, PositionArray* positions, FaceArray* faces,
                                         bool flip, int option) {
  if (!outlines) return 0;
  PolygonRun run;
  {
    ScopedIterator lists(outlines, IteratorType::Read);
    if (!lists) return 0;
    lists->First();
    if (lists->IsEnd()) return 0;
    bool first = true;
    for (; !lists->IsEnd(); lists->Next()) {
      auto* list = KindCastAs<ElementContainer>(static_cast<Element*>(lists->GetCurrent()));
      if (first && !list) return 0;
      if (!first && option != -1) break;
      if (list) {
        ScopedIterator points(list, IteratorType::Read);
        LoadPoints(run, points.get(), !first, flip);
      }
      first = false;
    }
  }
  if (run.total == 0 && !run.badCoordinate) return 0;
  Run(run, positions, faces, flip);
  return 0;
}

int BPolygonizerImp::TriangulateArrays(PositionArray* positions, FaceArray* faces, bool flip) {
  PolygonRun run;
  for (ElementContainer* list : {mOutlines, mHoles}) {
    ScopedIterator it(list, IteratorType::Read);
    if (!it) continue;
    for (it->First(); !it->IsEnd(); it->Next())
      LoadArray(run, KindCastAs<PositionArray>(static_cast<Element*>(it->GetCurrent())), flip);
  }
  Run(run, positions, faces, flip);
  return 0;
}

}  // namespace MRV2
