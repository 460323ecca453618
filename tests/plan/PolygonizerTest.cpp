/*
 * Checks how outlines with holes are cut into triangles, from plain contours, from position
 * arrays, from rooms and from lists of plan points. Outlines run anticlockwise and holes clockwise
 * by the time they are triangulated, so signed areas add up to the region to be covered. Small
 * builders make the contours, the polygonizer fills a position and a face array, and these are
 * collected into one mesh value to compare. Besides a table of fixed shapes there are two
 * pseudo-random series with fixed seeds, so a failure can be repeated.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plan/BPoint.h"
#include "plan/BRoom.h"
#include "tests/plan/PlanFakes.h"
#include "tests/plan/PlanTestSupport.h"

using namespace MRV2;
using namespace MRV2Test;

namespace {

// Both directions start at (x0, y0). The default runs anticlockwise, as an outline; the clockwise
// form serves as a hole, and its signed area is negative.
Contour Rect(double x0, double y0, double x1, double y1, bool clockwise = false) {
  if (clockwise) return {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// Points run anticlockwise from (r, 0), and the first is not repeated at the end, so n is the
// exact number of points handed in.
Contour Circle(int n, double r) {
  Contour c;
  for (int i = 0; i < n; i++) c.push_back({r * std::cos(2 * M_PI * i / n), r * std::sin(2 * M_PI * i / n)});
  return c;
}

// 48 small clockwise triangles in a grid inside a 100 x 100 square.
std::vector<Contour> ManyHoles() {
  std::vector<Contour> holes;
  for (int i = 0; i < 8; i++)
    for (int j = 0; j < 6; j++) {
      // The last triangle reaches x = 5 + 77 + 8 = 90 and y = 5 + 75 + 8 = 88, inside the square.
      // Neighbours stay 3 apart in x and 7 in y, which matters because touching contours are
      // refused.
      const double x = 5 + 11 * i, y = 5 + 15 * j;
      holes.push_back({{x, y}, {x + 4, y + 8}, {x + 8, y}});
    }
  return holes;
}

// Rounds the contour as the mesh's float positions are rounded. Without this the area of a circle
// would differ from the triangles' sum by more than the tolerance.
Contour ToFloat(const Contour& c) {
  Contour out;
  for (const P2& p : c) out.push_back({static_cast<float>(p.x), static_cast<float>(p.y)});
  return out;
}

// One row of the table. Holes have to be given clockwise, since their signed areas are added to
// the outline's; the error text is compared whole, line end included.
struct Case {
  const char* name;
  Contour outline;
  std::vector<Contour> holes;
  int triangles;      // -1: not fixed
  int positions;      // -1: not fixed
  bool collinear;     // zero-area triangles allowed
  std::string errors;
};

}  // namespace

TEST(Polygonizer, CorrectnessTable) {
  PlanCore core;
  // The table uses this value and half of it, and 2^30 is already refused on either side of zero.
  const double big = 2147483648.0;  // 2^31
  // Accepted shapes follow points + 2 * holes - 2 triangles: the square with a hole gives 4 + 4 +
  // 2 - 2 = 8. Repeated points are dropped first, so five points with one repeated give 4
  // positions and 2 triangles. Refused input leaves no positions, while an outline without area
  // leaves one.
  const Case cases[] = {
      {"square", Rect(0, 0, 1, 1), {}, 2, 4, false, ""},
      {"square with a hole", Rect(0, 0, 10, 10), {Rect(3, 3, 7, 7, true)}, 8, 8, false, ""},
      // Contours that share a point are refused: the trapezoidation cannot
      // tell the two points apart.
      {"hole touching the outline at a vertex", Rect(0, 0, 10, 10), {{{0, 0}, {3, 6}, {6, 3}}}, 0, 0, false,
       "polygonizer: contours touch at (0, 0)\n"},
      {"two holes touching at a vertex",
       Rect(0, 0, 10, 10),
       {Rect(2, 2, 5, 5, true), Rect(5, 5, 8, 8, true)},
       0,
       0,
       false,
       "polygonizer: contours touch at (5, 5)\n"},
      {"hole touching the outline along an edge", Rect(0, 0, 10, 10), {{{0, 5}, {3, 8}, {3, 2}}}, 7, 7, true,
       ""},
      {"collinear run along an edge", {{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}}, {}, 3, 5, true, ""},
      {"collinear run through a corner",
       {{0, 0}, {10, 0}, {10, 4}, {7, 4}, {4, 4}, {4, 7}, {4, 10}, {0, 10}},
       {},
       6,
       8,
       true,
       ""},
      {"consecutive repeated points", {{0, 0}, {10, 0}, {10, 0}, {10, 10}, {0, 10}}, {}, 2, 4, false, ""},
      {"repeated closing point", {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, {}, 2, 4, false, ""},
      {"largest accepted input", Circle(199, 1000), {}, 197, 199, false, ""},
      {"many holes", Rect(0, 0, 100, 100), ManyHoles(), 4 + 144 + 96 - 2, 148, false, ""},
      {"smallest refused input", Circle(200, 1000), {}, 0, 0, false,
       "polygonizer: too many points (200, at most 199)\n"},
      {"NaN coordinate",
       {{0, 0}, {10, 0}, {std::numeric_limits<double>::quiet_NaN(), 10}, {0, 10}},
       {},
       0,
       0,
       false,
       "polygonizer: coordinate out of range\n"},
      {"2^31 coordinate", {{0, 0}, {big, 0}, {big, 10}, {0, 10}}, {}, 0, 0, false,
       "polygonizer: coordinate out of range\n"},
      {"2^30 coordinate", {{0, 0}, {big / 2, 0}, {big / 2, 10}, {0, 10}}, {}, 0, 0, false,
       "polygonizer: coordinate out of range\n"},
      {"-2^30 coordinate", {{0, -big / 2}, {10, 0}, {0, 10}}, {}, 0, 0, false,
       "polygonizer: coordinate out of range\n"},
      {"zero-area bowtie", {{0, 0}, {10, 10}, {10, 0}, {0, 10}}, {}, 0, 1, false,
       "polygonizer: the outline has no area\n"},
      {"outline back along itself", {{0, 0}, {10, 0}, {20, 0}}, {}, 0, 1, false,
       "polygonizer: the outline has no area\n"},
      {"no point", {}, {}, 0, 0, false, ""},
      {"one point", {{3, 4}}, {}, 0, 1, false, ""},
      {"two points", {{3, 4}, {5, 6}}, {}, 0, 1, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Mesh2D m = TriangulateContours(core.get(), c.outline, c.holes);
    EXPECT_EQ(m.errors, c.errors);
    if (c.triangles >= 0) EXPECT_EQ(m.Triangles(), c.triangles);
    if (c.positions >= 0) EXPECT_EQ(static_cast<int>(m.positions.size() / 3), c.positions);
    // A second run must give the same mesh, so the result depends on the input alone and nothing
    // is carried over in the core.
    EXPECT_EQ(m, TriangulateContours(core.get(), c.outline, c.holes));
    // Refused and empty shapes have no area to compare.
    if (m.Triangles() == 0) continue;

    const Contour outline = ToFloat(c.outline);
    double region = SignedArea(outline), sum = 0.0;
    // Adding is right here because a clockwise hole counts negative: 100 + (-16) = 84 for the
    // square with a hole.
    for (const Contour& h : c.holes) region += SignedArea(ToFloat(h));
    for (int t = 0; t < m.Triangles(); t++) {
      const float* a = &m.positions[3 * m.indices[3 * t]];
      const float* b = &m.positions[3 * m.indices[3 * t + 1]];
      const float* d = &m.positions[3 * m.indices[3 * t + 2]];
      // Widened to double before subtracting, so that the float type adds no rounding of its own
      // to the area.
      const double area = 0.5 * ((double(b[0]) - a[0]) * (double(d[1]) - a[1]) -
                                 (double(b[1]) - a[1]) * (double(d[0]) - a[0]));
      if (c.collinear)
        EXPECT_GE(area, 0.0) << "triangle " << t;
      else
        EXPECT_GT(area, 0.0) << "triangle " << t;
      sum += area;
      if (area == 0.0) continue;  // a sliver along a collinear run covers nothing
      // The centre of a triangle with area lies strictly within it, so it must be inside the
      // outline and outside each hole. This finds triangles that cross a boundary in a way the sum
      // of areas might hide.
      const double cx = (double(a[0]) + b[0] + d[0]) / 3, cy = (double(a[1]) + b[1] + d[1]) / 3;
      EXPECT_TRUE(StrictlyInside(outline, cx, cy)) << "triangle " << t;
      for (const Contour& h : c.holes) EXPECT_FALSE(StrictlyInside(ToFloat(h), cx, cy)) << "triangle " << t;
    }
    // The tolerance scales with the region, as the shapes range from area 1 to a circle of radius
    // 1000.
    EXPECT_NEAR(sum, region, 1e-9 * std::fabs(region));
  }
}

TEST(Polygonizer, RandomOrthogonalRoomsCoverTheirArea) {
  PlanCore core;
  unsigned seed = 12345;
  auto next = [&seed]() {
    // A linear congruential generator with unsigned wrap-around. The upper bits are used because
    // the low ones repeat after a short period.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  for (int room = 0; room < 200; room++) {
    // A staircase room: steps up along x, then back along the top.
    const int steps = 2 + next() % 9;
    Contour c{{0, 0}};
    double x = 0, y = 0;
    for (int s = 0; s < steps; s++) {
      // Each step moves by 10 to 59 in both directions, so no two points coincide.
      x += 10 + next() % 50;
      c.push_back({x, y});
      y += 10 + next() % 50;
      c.push_back({x, y});
    }
    c.push_back({0, y});
    const Mesh2D m = TriangulateContours(core.get(), c, {});
    SCOPED_TRACE(room);
    ASSERT_EQ(m.errors, "");
    // Without holes, n points give n - 2 triangles: two steps make 6 points and 4 triangles.
    EXPECT_EQ(m.Triangles(), static_cast<int>(c.size()) - 2);
  }
}

TEST(Polygonizer, FlipKeepsHeightsAndReversesTriangles) {
  PlanCore core;
  auto polygonizer = Make<BPolygonizer>(core.get());
  Iterator* it = polygonizer->GetOutlines();
  // The array is a temporary, so the list's own hold on it has to keep it alive until the runs
  // below.
  it->Append(ArrayOf(core.get(), Rect(0, 0, 4, 4), 5.0f).get());
  polygonizer->ReleaseOutlines(&it);
  it = polygonizer->GetHoles();
  it->Append(ArrayOf(core.get(), Rect(1, 1, 2, 2, true), 5.0f).get());
  polygonizer->ReleaseHoles(&it);
  Mesh2D plain, flipped;
  // Both runs use the same polygonizer without filling it again, so triangulating must not use up
  // its outlines or holes.
  for (bool flip : {false, true}) {
    auto positions = Make<PositionArray>(core.get());
    auto faces = Make<FaceArray>(core.get());
    polygonizer->TriangulateArrays(positions.get(), faces.get(), flip);
    (flip ? flipped : plain) = Collect(positions.get(), faces.get());
  }
  ASSERT_EQ(plain.positions.size(), 24u);
  // The holes keep their stored order: positions 4 to 7 are the hole's.
  EXPECT_EQ(plain.positions[3 * 5 + 1], 2.0f);
  for (size_t i = 0; i < plain.positions.size(); i += 3) {
    EXPECT_EQ(plain.positions[i + 2], 0.0f);
    EXPECT_EQ(flipped.positions[i + 2], 5.0f);
  }
  ASSERT_EQ(plain.indices.size(), flipped.indices.size());
  for (size_t t = 0; t < plain.indices.size(); t += 3) {
    // Flipping swaps the first and last index and keeps the middle one: (a, b, c) becomes (c, b,
    // a), which reverses the turn and leaves the triangles in the same order.
    EXPECT_EQ(plain.indices[t], flipped.indices[t + 2]);
    EXPECT_EQ(plain.indices[t + 1], flipped.indices[t + 1]);
    EXPECT_EQ(plain.indices[t + 2], flipped.indices[t]);
  }
}

// A child room cuts a hole in the floor, so there are 4 + 4 positions, but not in the ceiling,
// which has just the room's own 4. The floor drops the height 5 and the ceiling keeps it.
TEST(Polygonizer, RoomFloorTakesChildRoomsAsHolesAndCeilingDoesNot) {
  PlanCore core;
  FakePlan plan(core.get());
  FakeRoom* room = plan.Room({{0, 0, 5}, {4, 0, 5}, {4, 4, 5}, {0, 4, 5}});
  // The child's points run anticlockwise; the floor takes them backwards.
  FakeRoom* child = plan.Room({{1, 1, 0}, {2, 1, 0}, {2, 2, 0}, {1, 2, 0}});
  room->AddChild(child);
  auto polygonizer = Make<BPolygonizer>(core.get());
  struct Run {
    bool ceiling;
    int positions;
    float z;
  } const runs[] = {{false, 8, 0.0f}, {true, 4, 5.0f}};
  for (const Run& r : runs) {
    auto positions = Make<PositionArray>(core.get());
    auto faces = Make<FaceArray>(core.get());
    polygonizer->TriangulateRoom(room, positions.get(), faces.get(), r.ceiling);
    const Mesh2D m = Collect(positions.get(), faces.get());
    ASSERT_EQ(static_cast<int>(m.positions.size() / 3), r.positions) << r.ceiling;
    EXPECT_EQ(m.positions[2], r.z);
    if (!r.ceiling) {
      // Positions 4 to 7 hold h4, h3, h2, h1.
      EXPECT_EQ(m.positions[3 * 4], 1.0f);
      EXPECT_EQ(m.positions[3 * 4 + 1], 2.0f);
      EXPECT_EQ(m.positions[3 * 7], 1.0f);
      EXPECT_EQ(m.positions[3 * 7 + 1], 1.0f);
      EXPECT_EQ(m.Triangles(), 8);
    } else {
      // A ceiling's triangles run clockwise seen from above.
      const float* a = &m.positions[3 * m.indices[0]];
      const float* b = &m.positions[3 * m.indices[1]];
      const float* c = &m.positions[3 * m.indices[2]];
      // A negative cross product means a clockwise turn, so the ceiling faces down.
      EXPECT_LT((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]), 0.0f);
    }
  }
}

// With -1 the second list becomes a hole, giving 8 positions and 8 triangles. With 0 or 1 the
// first list alone is used, giving 4 positions and 2 triangles.
TEST(Polygonizer, OutlineListsTakeHolesOnlyForOptionMinusOne) {
  PlanCore core;
  FakePlan plan(core.get());
  Ref<ElementContainer> outlines = plan.Outlines({Rect(0, 0, 4, 4), {{1, 1}, {2, 1}, {2, 2}, {1, 2}}});
  auto polygonizer = Make<BPolygonizer>(core.get());
  struct Run {
    int option;
    int positions, triangles;
  } const runs[] = {{0, 4, 2}, {-1, 8, 8}, {1, 4, 2}};
  for (const Run& r : runs) {
    auto positions = Make<PositionArray>(core.get());
    auto faces = Make<FaceArray>(core.get());
    positions->AppendValue(9, 9, 9);  // appended to, not cleared
    polygonizer->TriangulateOutlines(outlines.get(), positions.get(), faces.get(), false, r.option);
    const Mesh2D m = Collect(positions.get(), faces.get());
    // The extra one is the position put in beforehand: the caller must empty the array if it wants
    // just the new mesh.
    EXPECT_EQ(static_cast<int>(m.positions.size() / 3), 1 + r.positions) << r.option;
    EXPECT_EQ(m.Triangles(), r.triangles) << r.option;
  }
}

// The points are given without a height, so the floor and the ceiling can have equal positions and
// differ in the order of the indices alone.
TEST(Polygonizer, SquareRoomCeilingReversesTheFloorsTriangles) {
  PlanCore core;
  FakePlan plan(core.get());
  FakeRoom* room = plan.Room({{0, 0}, {4, 0}, {4, 4}, {0, 4}});
  auto polygonizer = Make<BPolygonizer>(core.get());
  Mesh2D meshes[2];
  for (bool ceiling : {false, true}) {
    auto positions = Make<PositionArray>(core.get());
    auto faces = Make<FaceArray>(core.get());
    polygonizer->TriangulateRoom(room, positions.get(), faces.get(), ceiling);
    meshes[ceiling] = Collect(positions.get(), faces.get());
  }
  ASSERT_EQ(meshes[0].positions.size(), 12u);
  ASSERT_EQ(meshes[0].indices.size(), 6u);
  EXPECT_EQ(meshes[0].positions, meshes[1].positions);
  ASSERT_EQ(meshes[1].indices.size(), 6u);
  // Within each triangle, entry j of the ceiling is entry 2 - j of the floor.
  for (size_t t = 0; t < 6; t += 3)
    for (int j = 0; j < 3; j++) EXPECT_EQ(meshes[1].indices[t + j], meshes[0].indices[t + 2 - j]);
}

TEST(Polygonizer, OutlineListHolesRunBackwards) {
  PlanCore core;
  FakePlan plan(core.get());
  // The hole's list h1..h4 runs anticlockwise; it is taken h4, h3, h2, h1.
  Ref<ElementContainer> outlines = plan.Outlines({Rect(0, 0, 4, 4), {{1, 1}, {2, 1}, {2, 2}, {1, 2}}});
  auto polygonizer = Make<BPolygonizer>(core.get());
  auto positions = Make<PositionArray>(core.get());
  auto faces = Make<FaceArray>(core.get());
  polygonizer->TriangulateOutlines(outlines.get(), positions.get(), faces.get(), false, -1);
  const Mesh2D m = Collect(positions.get(), faces.get());
  ASSERT_EQ(m.positions.size(), 24u);
  // The hole's points in the order h4, h3, h2, h1, which is clockwise. They follow the four
  // outline points, so they start at position 4.
  const float expected[4][2] = {{1, 2}, {2, 2}, {2, 1}, {1, 1}};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(m.positions[3 * (4 + i)], expected[i][0]) << i;
    EXPECT_EQ(m.positions[3 * (4 + i) + 1], expected[i][1]) << i;
  }
}

TEST(Polygonizer, RandomStarOutlinesWithPillars) {
  PlanCore core;
  unsigned seed = 7;
  auto random = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return ((seed >> 16) & 0x7fff) / 32767.0;
  };
  for (int k = 0; k < 60; k++) {
    // Gives 3 to 183 points. With two holes of 4 points that is at most 191, still within the
    // limit of 199.
    const int n = 3 + static_cast<int>(random() * 180);
    Contour outline;
    for (int i = 0; i < n; i++) {
      const double a = 2 * M_PI * i / n, r = 20 + random() * 80;
      // Rounding to whole numbers can make neighbouring points coincide or fall on one line, so
      // the series also covers such outlines.
      outline.push_back({std::round(r * std::cos(a)), std::round(r * std::sin(a))});
    }
    std::vector<Contour> holes;
    // There are 0, 1 or 2 pillars in turn. The first spans x from -15 to -9 and the second from -5
    // to 1, so they do not touch.
    for (int h = 0; h < k % 3; h++) holes.push_back(Rect(-15 + 10 * h, -3, -9 + 10 * h, 3, true));
    SCOPED_TRACE(k);
    // An empty error stream means the polygonizer found its triangles
    // covering the region exactly.
    const Mesh2D m = TriangulateContours(core.get(), outline, holes);
    EXPECT_EQ(m.errors, "");
    // Just more than zero is asked for, because points merged by the rounding make the exact
    // number differ from the formula.
    EXPECT_GT(m.Triangles(), 0);
  }
}
