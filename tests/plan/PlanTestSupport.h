// Helpers shared by the plan tests: a Core that builds the scene and plan
// kinds, polygon runs through the polygonizer and checks of their
// triangles.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/Core.h"
#include "core/CoreImp.h"
#include "core/ElementContainer.h"
#include "core/Iterator.h"
#include "plan/BPolygonizer.h"
#include "plan/PlanKinds.h"
#include "plan/Triangulator.h"
#include "scene/FaceArray.h"
#include "scene/PositionArray.h"
#include "scene/SceneKinds.h"
#include "script/ScriptKinds.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/support/TestEnvironment.h"

namespace MRV2Test {

/// A Core bound to the test thread that builds the scene, script and plan
/// kinds (floors take the scene construction service).
class PlanCore {
public:
  PlanCore() {
    MRV2::RegisterSceneKinds(Creators());
    MRV2::RegisterScriptKinds(Creators());
    MRV2::RegisterPlanKinds(Creators());
  }
  MRV2::Core* get() const { return mCore.get(); }
  MRV2::Core* operator->() const { return mCore.get(); }
  MRV2::CreatorTable& Creators() { return MRV2::Imp(mCore.get())->Creators(); }

private:
  ScopedCore mCore;
};

struct P2 {
  double x, y;
};
using Contour = std::vector<P2>;

/// Loads contours into the segment table as the polygonizer does and runs
/// the four steps; the triangles as 1-based triples.
inline std::vector<int> RunTriangulatorSteps(MRV2::Triangulator* tri, const std::vector<Contour>& contours) {
  int n = 0;
  for (const Contour& c : contours) n += static_cast<int>(c.size());
  tri->Allocate(n);
  int size = 0;
  MRV2::TriSegment* seg = tri->GetSegmentTable(&size);
  if (!seg) return {};
  int i = 1;
  for (const Contour& c : contours) {
    const int first = i, last = i + static_cast<int>(c.size()) - 1;
    for (const P2& p : c) {
      seg[i].start = MRV2::TriPoint{p.x, p.y, 0};
      seg[i].next = i == last ? first : i + 1;
      seg[i].prev = i == first ? last : i - 1;
      i++;
    }
    for (int k = first; k <= last; k++) seg[k].end = seg[seg[k].next].start;
  }
  tri->GenerateRandomOrdering(n);
  tri->ConstructTrapezoids(n);
  const int pieces = tri->MonotonateTrapezoids(n);
  std::vector<int> out(MRV2::Triangulator::kMaxTriangles * 3);
  const int count = tri->TriangulateMonotonePolygons(n, pieces, out.data());
  out.resize(3 * static_cast<size_t>(count));
  return out;
}

/// What a polygonizer run wrote: positions (x, y, z), indices and the error
/// stream.
struct Mesh2D {
  std::vector<float> positions;
  std::vector<int> indices;
  std::string errors;
  int Triangles() const { return static_cast<int>(indices.size() / 3); }
  bool operator==(const Mesh2D& o) const { return positions == o.positions && indices == o.indices; }
};

inline MRV2::Ref<MRV2::PositionArray> ArrayOf(MRV2::Core* core, const Contour& c, float z = 0.0f) {
  auto a = Make<MRV2::PositionArray>(core);
  for (const P2& p : c) a->AppendValue(static_cast<float>(p.x), static_cast<float>(p.y), z);
  return a;
}

inline Mesh2D Collect(MRV2::PositionArray* positions, MRV2::FaceArray* faces) {
  Mesh2D m;
  const auto* p = static_cast<const float*>(positions->GetCount() ? positions->GetData() : nullptr);
  if (p) m.positions.assign(p, p + 3 * positions->GetCount());
  const auto* f = static_cast<const uint16_t*>(faces->GetCount() ? faces->GetData() : nullptr);
  if (f) m.indices.assign(f, f + faces->GetCount());
  return m;
}

/// Outline and holes through a fresh polygonizer's own lists and
/// TriangulateArrays.
inline Mesh2D TriangulateContours(MRV2::Core* core, const Contour& outline, const std::vector<Contour>& holes,
                                  bool flip = false) {
  auto polygonizer = Make<MRV2::BPolygonizer>(core);
  {
    MRV2::Iterator* it = polygonizer->GetOutlines();
    if (!outline.empty()) it->Append(ArrayOf(core, outline).get());
    polygonizer->ReleaseOutlines(&it);
    it = polygonizer->GetHoles();
    for (const Contour& h : holes) it->Append(ArrayOf(core, h).get());
    polygonizer->ReleaseHoles(&it);
  }
  auto positions = Make<MRV2::PositionArray>(core);
  auto faces = Make<MRV2::FaceArray>(core);
  testing::internal::CaptureStderr();
  polygonizer->TriangulateArrays(positions.get(), faces.get(), flip);
  Mesh2D m = Collect(positions.get(), faces.get());
  m.errors = testing::internal::GetCapturedStderr();
  return m;
}

inline double SignedArea(const Contour& c) {
  double s = 0;
  for (size_t i = 0; i < c.size(); i++) {
    const P2& a = c[i];
    const P2& b = c[(i + 1) % c.size()];
    s += a.x * b.y - b.x * a.y;
  }
  return 0.5 * s;
}

/// Strictly inside by the even-odd rule (points on an edge count as
/// outside).
inline bool StrictlyInside(const Contour& c, double x, double y) {
  bool in = false;
  for (size_t i = 0, j = c.size() - 1; i < c.size(); j = i++) {
    const P2& a = c[i];
    const P2& b = c[j];
    if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
  }
  return in;
}

}  // namespace MRV2Test
