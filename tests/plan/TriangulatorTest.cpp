/*
 * Checks a polygon triangulator twice over: by the triangles it gives for whole polygons, and by
 * its separate steps and helper functions. A run goes from a segment table, whose entries are
 * linked into rings, through a shuffled insertion order to trapezoids, then to monotone polygons
 * and at last to triangles. The element keeps its tables between those calls, so they must come in
 * that order after Allocate. Vertices, segments and table records are numbered from 1.
 */
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "plan/TriangulatorImp.h"
#include "tests/plan/PlanTestSupport.h"

using namespace MRV2;
using namespace MRV2Test;

namespace {

// The result holds three vertex numbers per triangle. They count from 1 and run on from one
// contour to the next, so a hole after a four-cornered outline has vertices 5 to 8.
std::vector<int> RunSteps(Triangulator* tri, const std::vector<Contour>& contours) {
  return RunTriangulatorSteps(tri, contours);
}

// Listed anticlockwise, as the outlines in these tests are; holes are listed clockwise.
const Contour kSquare = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

}  // namespace

TEST(Triangulator, SquareGivesTwoAnticlockwiseTriangles) {
  PlanCore core;
  auto tri = Make<Triangulator>(core.get());
  const std::vector<int> t = RunSteps(tri.get(), {kSquare});
  ASSERT_EQ(t.size(), 6u);
  // Five entries, as vertex numbers 1 to 4 index it directly and entry 0 stays unused.
  std::vector<bool> seen(5, false);
  for (size_t k = 0; k < t.size(); k += 3) {
    const P2 a = kSquare[t[k] - 1], b = kSquare[t[k + 1] - 1], c = kSquare[t[k + 2] - 1];
    // Twice the signed area, positive only for an anticlockwise triangle: (0,0), (1,0), (1,1)
    // gives 1 * 1 - 0 * 1 = 1.
    EXPECT_GT((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x), 0.0);
    for (int j = 0; j < 3; j++) seen[t[k + j]] = true;
  }
  for (int v = 1; v <= 4; v++) EXPECT_TRUE(seen[v]) << v;
}

TEST(Triangulator, SquareWithHoleGivesEightTriangles) {
  PlanCore core;
  auto tri = Make<Triangulator>(core.get());
  const Contour outer = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  const Contour hole = {{3, 3}, {3, 7}, {7, 7}, {7, 3}};
  // A polygon of n vertices with h holes splits into n + 2h - 2 triangles: 8 + 2 - 2 = 8, at three
  // numbers each.
  EXPECT_EQ(RunSteps(tri.get(), {outer, hole}).size(), 24u);
  // The query takes no contour, so it answers from what the run above left in the element and has
  // to follow it. (5, 5) lies in the hole, (20, 5) outside the outline.
  EXPECT_TRUE(tri->IsPointInsidePolygon(1, 1));
  EXPECT_FALSE(tri->IsPointInsidePolygon(5, 5));
  EXPECT_FALSE(tri->IsPointInsidePolygon(20, 5));
}

TEST(Triangulator, LoadsContoursFromVertexPairs) {
  PlanCore core;
  auto tri = Make<Triangulator>(core.get());
  tri->Allocate(4);
  const double vertices[] = {99, 99, 0, 0, 1, 0, 1, 1, 0, 1};  // pair 0 is not read
  const int sizes[] = {4};
  int triangles[Triangulator::kMaxTriangles * 3] = {};
  EXPECT_EQ(tri->TriangulatePolygon(1, sizes, vertices, triangles), 0);
  int n = 0;
  TriSegment* seg = tri->GetSegmentTable(&n);
  ASSERT_EQ(n, 4);
  // The four segments form a ring, each ending where the next starts, so segment 4 ends at vertex
  // 1. The coordinates also show where reading began: had pair 0 counted as a vertex, segment 4
  // would end at x = 99 and segment 2 start at x = 0.
  EXPECT_EQ(seg[1].next, 2);
  EXPECT_EQ(seg[1].prev, 4);
  EXPECT_EQ(seg[4].next, 1);
  EXPECT_DOUBLE_EQ(seg[4].end.x, 0.0);
  EXPECT_DOUBLE_EQ(seg[2].start.x, 1.0);
  EXPECT_GT(triangles[0], 0);
}

TEST(Triangulator, FreshElementsGiveEqualTriangles) {
  PlanCore core;
  const Contour room = {{0, 0}, {40, 0}, {40, 10}, {25, 10}, {25, 30}, {0, 30}};
  auto a = Make<Triangulator>(core.get());
  auto b = Make<Triangulator>(core.get());
  const std::vector<int> first = RunSteps(a.get(), {room});
  EXPECT_EQ(first.size(), 12u);
  // Compares order as well as content, so the shuffle must start alike in each element and not
  // carry on from one to the other.
  EXPECT_EQ(first, RunSteps(b.get(), {room}));
}

// The exact triangle lists of orthogonal rooms, with and without holes:
// any change to the shuffle, the point order or the walks shows here.
TEST(Triangulator, RoomsKeepTheirTriangleLists) {
  struct Case {
    const char* name;
    std::vector<Contour> contours;
    std::vector<int> triangles;
  };
  // Vertex numbers run on through the holes: in the last case the outline is 1 to 8 and the holes
  // are 9 to 12 and 13 to 16, giving 16 + 4 - 2 = 18 triangles, or 54 numbers.
  const std::vector<Case> cases = {
      {"L", {{{0, 0}, {500, 0}, {500, 200}, {200, 200}, {200, 400}, {0, 400}}}, {1, 2, 4, 1, 4, 6, 2, 3, 4, 4, 5, 6}},
      {"U",
       {{{0, 0}, {600, 0}, {600, 400}, {450, 400}, {450, 150}, {150, 150}, {150, 400}, {0, 400}}},
       {1, 2, 6, 1, 6, 8, 3, 4, 5, 5, 6, 2, 3, 5, 2, 6, 7, 8}},
      {"staircase",
       {{{0, 0}, {120, 0}, {120, 80}, {250, 80}, {250, 190}, {330, 190}, {330, 300}, {0, 300}}},
       {1, 2, 3, 3, 4, 5, 1, 3, 5, 5, 6, 8, 1, 5, 8, 6, 7, 8}},
      {"square with a hole",
       {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{3, 3}, {3, 7}, {7, 7}, {7, 3}}},
       {1, 2, 5, 1, 5, 6, 6, 7, 4, 1, 6, 4, 3, 4, 7, 3, 7, 8, 8, 5, 2, 3, 8, 2}},
      {"notched room with two holes",
       {{{0, 0}, {4, 0}, {4, 2}, {6, 2}, {6, 0}, {10, 0}, {10, 5}, {0, 5}},
        {{1, 1}, {1, 3}, {2, 3}, {2, 1}},
        {{7, 1}, {7, 4}, {9, 4}, {9, 1}}},
       {5,  6, 13, 5,  13, 4, 7, 8,  15, 7, 15, 16, 16, 13, 6,  7, 16, 6,  14, 11, 4, 14, 4,  13, 3, 4, 11,
        12, 3, 11, 1,  2,  9, 1, 9,  10, 10, 11, 14, 14, 15, 8, 10, 14, 8, 1,  10, 8, 12, 9,  2,  3, 12, 2}},
  };
  PlanCore core;
  for (const Case& c : cases) {
    auto tri = Make<Triangulator>(core.get());
    EXPECT_EQ(RunSteps(tri.get(), c.contours), c.triangles) << c.name;
  }
}

// Star-shaped polygons of random radii at every angle step: n - 2
// anticlockwise triangles that cover the polygon's area exactly, whatever
// the shuffle meets on the way down.
TEST(Triangulator, RandomStarPolygonsAreCoveredExactly) {
  PlanCore core;
  std::mt19937 random(7);
  std::uniform_real_distribution<double> radius(1.0, 10.0);
  for (int n = 5; n <= 60; n++) {
    Contour star;
    for (int k = 0; k < n; k++) {
      // Angles only grow and radii stay positive, so the outline never crosses itself and runs
      // anticlockwise, which makes the area summed below positive.
      const double angle = 2 * 3.14159265358979 * k / n, r = radius(random);
      star.push_back({r * std::cos(angle), r * std::sin(angle)});
    }
    double area = 0;
    for (int k = 0; k < n; k++) {
      const P2 a = star[k], b = star[(k + 1) % n];
      area += (a.x * b.y - b.x * a.y) / 2;
    }
    auto tri = Make<Triangulator>(core.get());
    const std::vector<int> t = RunSteps(tri.get(), {star});
    ASSERT_EQ(t.size(), 3u * (n - 2)) << n;
    double covered = 0;
    for (size_t k = 0; k < t.size(); k += 3) {
      const P2 a = star[t[k] - 1], b = star[t[k + 1] - 1], c = star[t[k + 2] - 1];
      const double twice = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
      // Needed beside the sum: a reversed triangle would count as negative area and could hide an
      // overlap elsewhere.
      EXPECT_GT(twice, 0.0) << n;
      covered += twice / 2;
    }
    EXPECT_NEAR(covered, area, 1e-9 * area) << n;
  }
}

TEST(Triangulator, LogStarAndBounds) {
  PlanCore core;
  auto tri = Make<Triangulator>(core.get());
  // The expected values count how often the natural logarithm can be taken with the result still
  // at least 1. For 15 it gives 2.71, then 0.996, so 1; for 16 it gives 2.77, then 1.02, so 2.
  struct Case {
    int n, logStar;
  } const cases[] = {{1, 0}, {2, 0}, {3, 1}, {15, 1}, {16, 2}, {199, 2}};
  for (const Case& c : cases) EXPECT_EQ(tri->LogStarN(c.n), c.logStar) << c.n;
  // The bound is n divided by its h-fold natural logarithm, rounded up: 10 / 10 = 1 for h = 0, 10
  // / 2.303 = 4.34 gives 5 for h = 1, and 16 / 1.02 = 15.7 gives 16 for h = 2.
  struct Bound {
    int n, h, bound;
  } const bounds[] = {{10, 0, 1}, {10, 1, 5}, {16, 1, 6}, {16, 2, 16}, {199, 1, 38}, {199, 2, 120}};
  for (const Bound& b : bounds) EXPECT_EQ(tri->NthBound(b.n, b.h), b.bound) << b.n << " " << b.h;
}

TEST(Triangulator, FreshShuffleOrder) {
  PlanCore core;
  struct Case {
    int n;
    std::vector<int> order;
  } const cases[] = {
      // k = 1 mod 4, 2 mod 3, 3 mod 2, 4 mod 1 over 1, 2, 3, 4.
      {4, {2, 4, 1, 3}},
      {1, {1}},
      {3, {2, 1, 3}},
  };
  // The lists follow if the front entry fills the place of the one taken and the front is then
  // dropped. From 1, 2, 3, 4 place 1 gives 2 and leaves 1, 3, 4; place 2 gives 4 and leaves 3, 1;
  // place 1 gives 1, and 3 is last.
  for (const Case& c : cases) {
    auto tri = Make<Triangulator>(core.get());
    tri->Allocate(c.n);
    tri->GenerateRandomOrdering(c.n);
    std::vector<int> order;
    for (int i = 0; i < c.n; i++) order.push_back(tri->ChooseSegment());
    EXPECT_EQ(order, c.order) << c.n;
  }
}

TEST(Triangulator, PointOrder) {
  PlanCore core;
  auto tri = Make<Triangulator>(core.get());
  struct Case {
    TriPoint a, b;
    bool greater, equal, greaterOrEqual, less;
  } const cases[] = {
      {{0, 1, 0}, {5, 0, 0}, true, false, true, false},
      {{0, 0, 0}, {5, 1, 0}, false, false, false, true},
      // y within 1e-7: x alone decides.
      {{2, 0.5e-7, 0}, {1, 0, 0}, true, false, true, false},
      {{1, 0.5e-7, 0}, {2, 0, 0}, false, false, false, true},
      {{1, 0, 0}, {1, 0.5e-7, 0}, false, true, true, false},
      {{1 + 0.5e-7, 0, 0}, {1, 0, 0}, true, true, true, false},
  };
  // Greater and equal are not exclusive: in the last case x differs by less than the tolerance,
  // which EqualTo allows for but GreaterThan does not.
  for (const Case& c : cases) {
    EXPECT_EQ(tri->GreaterThan(c.a, c.b), c.greater);
    EXPECT_EQ(tri->EqualTo(c.a, c.b), c.equal);
    EXPECT_EQ(tri->GreaterThanOrEqual(c.a, c.b), c.greaterOrEqual);
    EXPECT_EQ(tri->LessThan(c.a, c.b), c.less);
  }
  TriPoint out{};
  tri->Max(&out, TriPoint{1, 0, 0}, TriPoint{1 + 0.5e-7, 0, 0});
  EXPECT_EQ(out.x, 1 + 0.5e-7);  // the x tie takes no tolerance here...
  tri->Max(&out, TriPoint{1 + 0.5e-7, 0, 0}, TriPoint{1, 0, 0});
  EXPECT_EQ(out.x, 1.0);  // ...but needs more than 1e-7 to pick the first
  // The lower y wins although its x is larger.
  tri->Min(&out, TriPoint{0, 2, 0}, TriPoint{9, 1, 0});
  EXPECT_EQ(out.x, 9.0);
}

TEST(Triangulator, AllocateZeroOrTooManyMakesNoTables) {
  PlanCore core;
  auto tri = Make<TriangulatorImp>(core.get());
  // Starts at -1 so that the 0 expected below must have been written by the call.
  int n = -1;
  for (int size : {0, 200}) {
    tri->Allocate(size);
    EXPECT_EQ(tri->GetSegmentTable(&n), nullptr) << size;
    EXPECT_EQ(n, 0);
    // The later steps must also accept an element without tables and end with no triangles.
    tri->ConstructTrapezoids(size);
    int out[3] = {};
    EXPECT_EQ(tri->TriangulateMonotonePolygons(size, 1, out), 0);
  }
  // The largest size accepted, on the same element that has just refused two others.
  tri->Allocate(199);
  EXPECT_NE(tri->GetSegmentTable(&n), nullptr);
  EXPECT_EQ(n, 199);
  EXPECT_EQ(tri->TrapezoidCapacity(), 801);  // the fixed limits
  EXPECT_EQ(tri->NodeCapacity(), 1601);
}

TEST(Triangulator, TableOverflowEndsTheRunWithoutTriangles) {
  PlanCore core;
  struct Case {
    int n;         // allocated segments
    int granted;   // fresh records handed out before the refusal
    bool trapezoid;
    const char* message;
  } const cases[] = {
      {4, 37, true, "newtrap: Trapezoid-table overflow\n"},
      {199, 800, true, "newtrap: Trapezoid-table overflow\n"},
      {4, 75, false, "newnode: Query-table overflow\n"},
      {199, 1600, false, "newnode: Query-table overflow\n"},
  };
  for (const Case& c : cases) {
    auto tri = Make<TriangulatorImp>(core.get());
    tri->Allocate(c.n);
    // Records are handed out as 1, 2, 3 and so on. Number 0 is never given, so a capacity of 801
    // allows 800 trapezoids.
    for (int i = 1; i <= c.granted; i++) {
      const int got = c.trapezoid ? tri->NewTrapezoid() : tri->NewNode();
      ASSERT_EQ(got, i);
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.trapezoid ? tri->NewTrapezoid() : tri->NewNode(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_TRUE(tri->IsSpoiled());
  }
  // Overflow in the middle of a run: the square gets no triangle.
  auto tri = Make<TriangulatorImp>(core.get());
  tri->Allocate(4);
  // Uses up the trapezoid table first, so that the run below fails when it asks for a record.
  while (tri->NewTrapezoid() > 0) {
  }
  testing::internal::CaptureStderr();
  std::vector<int> none;
  {
    int size = 0;
    TriSegment* seg = tri->GetSegmentTable(&size);
    for (int i = 1; i <= 4; i++) {
      seg[i].start = TriPoint{kSquare[i - 1].x, kSquare[i - 1].y, 0};
      seg[i].next = i % 4 + 1;
      // Steps back one place in the ring: i = 1 gives 3 % 4 + 1 = 4, and i = 2 gives 4 % 4 + 1 =
      // 1.
      seg[i].prev = (i + 2) % 4 + 1;
    }
    // A loop of its own, because an end is copied from the next segment's start, which has to be
    // filled in already.
    for (int i = 1; i <= 4; i++) seg[i].end = seg[seg[i].next].start;
    tri->GenerateRandomOrdering(4);
    tri->ConstructTrapezoids(4);
    int out[Triangulator::kMaxTriangles * 3] = {};
    EXPECT_EQ(tri->TriangulateMonotonePolygons(4, tri->MonotonateTrapezoids(4), out), 0);
  }
  testing::internal::GetCapturedStderr();
}

TEST(Triangulator, AngleKeyFallsWithTheTurn) {
  PlanCore core;
  auto tri = Make<Triangulator>(core.get());
  const TriPoint o{0, 0, 0}, east{1, 0, 0};
  struct Case {
    TriPoint to;
    double key;
  } const cases[] = {{{1, 0, 0}, 1.0}, {{0, 1, 0}, 0.0}, {{-1, 0, 0}, -1.0}, {{0, -1, 0}, -2.0}};
  // Up to a half turn the key is the cosine of the anticlockwise angle from east. A three-quarter
  // turn has cosine 0, like a quarter turn, so its key of -2 is what keeps the order falling past
  // -1.
  for (const Case& c : cases) EXPECT_NEAR(tri->GetAngle(o, east, c.to), c.key, 1e-12);
}
