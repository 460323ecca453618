// The scene construction service builds polygon meshes through the real
// polygonizer: an outline with a hole, as lists of plan points.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/ElementContainer.h"
#include "core/Iterator.h"
#include "interfaces/SceneGraphUtil.h"
#include "scene/FaceArray.h"
#include "scene/FaceSegment.h"
#include "scene/Mesh.h"
#include "scene/MeshFrame.h"
#include "scene/Node.h"
#include "scene/NormalArray.h"
#include "scene/PositionArray.h"
#include "scene/SceneGraph.h"
#include "scene/VertexSegment.h"
#include "script/ScriptKinds.h"
#include "tests/plan/PlanFakes.h"
#include "tests/plan/PlanTestSupport.h"

using namespace MRV2;
using namespace MRV2Test;

namespace {

/// A list of plan points, held by the list.
Ref<ElementContainer> PointList(Core* core, const Contour& contour) {
  Ref<ElementContainer> list = NewList(core);
  Iterator* it = list->GetIterator(IteratorType::Edit);
  // Points are listed as Element pointers, the type under which the list's readers take them back.
  // The height 2.5 is not zero, so a result that drops it can be told from one that keeps it.
  for (const P2& p : contour) it->Append(static_cast<Element*>(new FakePoint(core, p.x, p.y, 2.5)));
  list->ReleaseIterator(&it);
  return list;
}

template <class T>
T* First(Iterator* it) {
  it->First();
  return it->IsEnd() ? nullptr : KindCastAs<T>(static_cast<Element*>(it->GetCurrent()));
}

}  // namespace

// Builds the same slab twice, plain and flipped, each with a fresh core. Plain triangles must run
// anticlockwise at height 0 with normals up; flipped ones clockwise at 2.5 with normals down.
TEST(PolygonMesh, AnOutlineWithAHoleThroughThePolygonizer) {
  for (bool flip : {false, true}) {
    PlanCore core;
    RegisterScriptKinds(core.Creators());
    auto scene = Make<SceneGraph>(core.get());
    auto* root = static_cast<Node*>(core->Create(Kind::Node, 0));
    scene->SetSceneRoot(root);
    // Adopt takes over the reference that the call hands out instead of adding another one.
    Ref<SceneGraphUtil> util = Ref<SceneGraphUtil>::Adopt(AcquireInstanceAs<SceneGraphUtil>(core.get()));

    // The outline anticlockwise; the hole listed anticlockwise too, since
    // holes are read last point first.
    Ref<ElementContainer> outline = NewList(core.get());
    Ref<ElementContainer> outer = PointList(core.get(), {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    Ref<ElementContainer> hole = PointList(core.get(), {{3, 3}, {7, 3}, {7, 7}, {3, 7}});
    Iterator* lists = outline->GetIterator(IteratorType::Edit);
    // The order counts: the first list is the outline, and with option -1 the lists after it are
    // holes.
    lists->Append(outer.get());
    lists->Append(hole.get());
    outline->ReleaseIterator(&lists);

    Node* node = util->CreatePolygonMesh(scene.get(), "Floor", outline.get(), flip, -1);
    ASSERT_NE(node, nullptr) << flip;
    Mesh* mesh = util->FindMesh(node);
    ASSERT_NE(mesh, nullptr);
    // These calls return the parts that CreatePolygonMesh has already filled, which is why the
    // counts below are not zero.
    FaceSegment* segment = util->GetOrCreateFaceSegment(util->GetOrCreateMeshFrame(mesh));
    VertexSegment* vertices = util->GetOrCreateVertexSegment(segment);
    PositionArray* positions = vertices->GetPositionArray();
    ASSERT_EQ(positions->GetCount(), 8);
    const auto* p = static_cast<const float*>(positions->GetData());
    FaceArray* faces = segment->GetFaceArray();
    // Cutting a region with one hole into triangles takes points + 2 - 2 of them: 8 for 8 points,
    // with three indices each.
    ASSERT_EQ(faces->GetCount(), 24) << "eight triangles";
    const auto* f = static_cast<const uint16_t*>(faces->GetData());
    double area = 0;
    for (int t = 0; t < 8; ++t) {
      const float* a = p + 3 * f[3 * t];
      const float* b = p + 3 * f[3 * t + 1];
      const float* c = p + 3 * f[3 * t + 2];
      // Half the cross product of two sides: positive when a, b, c run anticlockwise seen from
      // above. For (0, 0), (10, 0), (10, 10) it is 50.
      double signedArea = ((b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1])) / 2;
      EXPECT_EQ(signedArea > 0, !flip) << "triangle " << t << " turns the wrong way";
      area += std::fabs(signedArea);
      EXPECT_EQ(a[2], flip ? 2.5f : 0.0f) << "heights are kept only when flipped";
    }
    // The outline's 100 less the hole's 4 by 4. A mesh that filled the hole would come to 100.
    EXPECT_NEAR(area, 84.0, 1e-9);
    NormalArray* normals = vertices->GetNormalArray();
    ASSERT_NE(normals, nullptr);
    ASSERT_EQ(normals->GetCount(), 8);
    const auto* n = static_cast<const float*>(normals->GetData());
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(n[3 * i + 0], 0.0f);
      EXPECT_EQ(n[3 * i + 1], 0.0f);
      EXPECT_EQ(n[3 * i + 2], flip ? -1.0f : 1.0f);
    }
    // Gives the service up while the lists and the scene still exist. Left to the end of the
    // block, it would go after the lists, which were declared later.
    util.Reset();
  }
}
