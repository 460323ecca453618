/*
 * Checks IntervalOverlap, IntersectSegments and IntersectLines against tables of hand-worked rows.
 * Each loop seeds the outputs with a value that no row expects, makes the call, then compares the
 * result and the outputs that the result makes meaningful.
 */
#include <gtest/gtest.h>

#include "plan/PlanGeometry2D.h"

using namespace MRV2;

TEST(PlanGeometry2D, IntervalOverlap) {
  struct Case {
    double a0, a1, b0, b1;
    // Values expected in out: 0 for disjoint, 1 for a shared end, 2 for a stretch. 0..4 with 1..2
    // gives 2 and the ends 1 and 2; with count 1, v1 is only filler.
    int count;
    double v0, v1;
  } const cases[] = {
      {0, 1, 2, 3, 0, 0, 0},       // disjoint
      {2, 3, 0, 1, 0, 0, 0},       // disjoint the other way
      {0, 1, 1, 2, 1, 1, 0},       // touching at a1
      {1, 2, 0, 1, 1, 1, 0},       // touching at a0
      {0, 1, 0.5, 2, 2, 0.5, 1},   // overlap
      {0, 4, 1, 2, 2, 1, 2},       // containment
      {0, 1, 0, 1, 2, 0, 1},       // equal
  };
  for (const Case& c : cases) {
    double out[2] = {-9, -9};
    EXPECT_EQ(IntervalOverlap(c.a0, c.a1, c.b0, c.b1, out), c.count) << c.a0 << " " << c.b0;
    if (c.count >= 1) EXPECT_EQ(out[0], c.v0);
    if (c.count == 2) EXPECT_EQ(out[1], c.v1);
    // Still the seed, so a disjoint pair must leave out[0] unwritten.
    if (c.count == 0) EXPECT_EQ(out[0], -9);
  }
}

TEST(PlanGeometry2D, SegmentsAndLines) {
  struct Case {
    const char* name;
    double a[2], b[2], p[2], q[2];
    bool segmentHit;
    double sx, sy;
    // Kept apart from segmentHit because the two calls can differ on the same points: the
    // collinear overlap of 0..10 with 5..20 misses as segments but meets as lines at (10, 0),
    // which is b.
    bool lineHit;
    double lx, ly;
  } const cases[] = {
      {"right angle at a shared end", {0, 0}, {10, 0}, {10, 0}, {10, 10}, true, 10, 0, true, 10, 0},
      {"crossing", {0, 0}, {10, 10}, {0, 10}, {10, 0}, true, 5, 5, true, 5, 5},
      {"lines meet beyond the segments", {0, 0}, {1, 0}, {5, 1}, {5, 2}, false, 0, 0, true, 5, 0},
      {"parallel, ends 0.05 apart: A near P wins", {0, 0}, {10, 0}, {0.05, 0.05}, {10.05, 0.05}, true, 0, 0, true,
       0, 0},
      {"parallel, B near P", {0, 0}, {10, 0}, {10.05, 0.05}, {20, 0.05}, true, 10, 0, true, 10, 0},
      {"parallel and apart", {0, 0}, {10, 0}, {0, 5}, {10, 5}, false, 0, 0, false, 0, 0},
      {"collinear overlap", {0, 0}, {10, 0}, {5, 0}, {20, 0}, false, 0, 0, true, 10, 0},
      {"collinear touching", {0, 0}, {10, 0}, {10.5, 0}, {20, 0}, false, 0, 0, false, 0, 0},
      {"zero-length first segment, vertical P-Q", {50, 3}, {50, 3}, {0, 0}, {0.05, 10}, true, 0, 3, true, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double x = -1, y = -1;
    EXPECT_EQ(IntersectSegments(&x, &y, c.a[0], c.a[1], c.b[0], c.b[1], c.p[0], c.p[1], c.q[0], c.q[1]),
              c.segmentHit);
    if (c.segmentHit) {
      EXPECT_NEAR(x, c.sx, 1e-12);
      EXPECT_NEAR(y, c.sy, 1e-12);
    } else {
      EXPECT_EQ(x, -1);  // nothing written
    }
    // Seeded again, or a point left by IntersectSegments could pass for one from IntersectLines.
    x = y = -1;
    EXPECT_EQ(IntersectLines(&x, &y, c.a[0], c.a[1], c.b[0], c.b[1], c.p[0], c.p[1], c.q[0], c.q[1]), c.lineHit);
    if (c.lineHit) {
      EXPECT_NEAR(x, c.lx, 1e-12);
      EXPECT_NEAR(y, c.ly, 1e-12);
    }
  }
}
