// Interval overlap and segment and line intersections of plan walls.
#include "plan/PlanGeometry2D.h"

#include <algorithm>
#include <cmath>

namespace MRV2 {

namespace {

// With this limit two lines count as parallel up to a sine of about 0.00316, roughly 0.18 degrees.
constexpr double kParallel = 0.00001;  // squared sine of the largest angle counted as parallel
constexpr double kNear = 0.1;          // per coordinate, for ends counted as the same point
constexpr double kZeroLength = 1.1920929e-7;

// The two axes are tested apart and strictly, so points 0.09 off along both x and y still match,
// although they lie about 0.127 from each other.
bool Near(double ux, double uy, double vx, double vy) {
  return std::fabs(ux - vx) < kNear && std::fabs(uy - vy) < kNear;
}

// Directions and cross product of A-B and P-Q, worked out once for both intersection tests. T and
// U divide by den, so Parallel must have answered false before either is called.
struct Lines {
  double ax, ay, bx, by, px, py, qx, qy;
  double d1x, d1y, d2x, d2y, den;
  Lines(double ax_, double ay_, double bx_, double by_, double px_, double py_, double qx_, double qy_)
      : ax(ax_), ay(ay_), bx(bx_), by(by_), px(px_), py(py_), qx(qx_), qy(qy_) {
    d1x = bx - ax;
    d1y = by - ay;
    d2x = qx - px;
    d2y = qy - py;
    den = d2y * d1x - d2x * d1y;
  }
  bool Parallel() const {
    const double l1 = d1x * d1x + d1y * d1y, l2 = d2x * d2x + d2y * d2y;
    // Comparing squares avoids roots and makes the test independent of the segments' lengths. A
    // segment of zero length gives 0 <= 0 and counts as parallel, which keeps a zero den out of T
    // and U.
    return den * den <= l1 * l2 * kParallel;
  }
  // Fraction along A-B where the lines meet; U is the same along P-Q. For A (0,0), B (10,0), P
  // (4,-5), Q (4,5), den is 100, T 0.4 and U 0.5: the point (4,0).
  double T() const { return (d2y * (px - ax) - d2x * (py - ay)) / den; }
  double U() const { return (d1y * (px - ax) - d1x * (py - ay)) / den; }
  // The end-point cases of nearly parallel lines, in their order.
  bool EndPoint(double* x, double* y) const {
    struct Case {
      bool applies;
      double x, y;
    };
    const Case cases[] = {
        {Near(ax, ay, px, py), ax, ay},
        {Near(ax, ay, qx, qy), ax, ay},
        {Near(bx, by, px, py), bx, by},
        {Near(bx, by, qx, qy), bx, by},
        {std::fabs(px - qx) < kNear && std::fabs(ay - by) < kNear, px, ay},
        {std::fabs(ax - bx) < kNear && std::fabs(py - qy) < kNear, ax, qy},
    };
    // The first case that applies wins, so a match at A is preferred to one at B.
    for (const Case& c : cases)
      if (c.applies) {
        *x = c.x;
        *y = c.y;
        return true;
      }
    return false;
  }
};

}  // namespace

int IntervalOverlap(double a0, double a1, double b0, double b1, double out[2]) {
  // Both intervals are closed: [0, 5] and [3, 8] give 2 with 3..5, while [0, 5] and [5, 8] share a
  // single value and give 1.
  if (a1 < b0 || a0 > b1) return 0;
  if (a1 == b0) {
    out[0] = a1;
    return 1;
  }
  if (a0 == b1) {
    out[0] = a0;
    return 1;
  }
  out[0] = std::max(a0, b0);
  out[1] = std::min(a1, b1);
  return 2;
}

bool IntersectSegments(double* x, double* y, double ax, double ay, double bx, double by, double px, double py,
                       double qx, double qy) {
  const Lines l(ax, ay, bx, by, px, py, qx, qy);
  if (l.Parallel()) return l.EndPoint(x, y);
  const double t = l.T();
  if (t < 0 || t > 1) return false;
  const double u = l.U();
  if (u < 0 || u > 1) return false;
  *x = ax + t * l.d1x;
  *y = ay + t * l.d1y;
  return true;
}

bool IntersectLines(double* x, double* y, double ax, double ay, double bx, double by, double px, double py,
                    double qx, double qy) {
  const Lines l(ax, ay, bx, by, px, py, qx, qy);
  if (!l.Parallel()) {
    const double t = l.T();
    *x = ax + t * l.d1x;
    *y = ay + t * l.d1y;
    return true;
  }
  if (l.EndPoint(x, y)) return true;
  // Collinear segments meet at the end of their overlap nearest B.
  const double wx = px - ax, wy = py - ay;
  const double d1 = l.d1x * l.d1x + l.d1y * l.d1y;
  // Cross product of A-B with A-P. Squared, it is compared like den in Parallel, so P counts as on
  // the line when A-P deviates by no more than the same small angle. The length test beside it
  // keeps the divisions by d1 below from dividing by zero.
  const double side = l.d1y * wx - l.d1x * wy;
  if (side * side <= (wx * wx + wy * wy) * d1 * kParallel && std::fabs(d1) > kZeroLength) {
    // P and Q as fractions of A-B, 0 at A and 1 at B. For A (0,0), B (10,0), P (-5,0), Q (6,0)
    // they are -0.5 and 0.6; the overlap with 0..1 is 0..0.6, and its upper end gives (6,0).
    const double sP = (wx * l.d1x + wy * l.d1y) / d1;
    const double sQ = sP + (l.d2x * l.d1x + l.d2y * l.d1y) / d1;
    double values[2];
    const int count = IntervalOverlap(0, 1, std::min(sP, sQ), std::max(sP, sQ), values);
    if (count > 0) {
      const double s = values[count - 1];
      *x = ax + l.d1x * s;
      *y = ay + l.d1y * s;
      return true;
    }
  }
  return false;
}

}  // namespace MRV2
