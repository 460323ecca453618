// Two-dimensional geometry of plan walls: interval overlap and the meeting
// points of segments and lines. Any thread.
#pragma once

namespace MRV2 {

/// Overlap of [a0, a1] and [b0, b1] (low ends first): 0 disjoint; 1 touching
/// at out[0]; 2 the overlap out[0]..out[1]. Writes only the values counted.
int IntervalOverlap(double a0, double a1, double b0, double b1, double out[2]);

/// Meeting point of the segments A-B and P-Q (ends included). Nearly
/// parallel segments meet only where an end lies within 0.1 of the other
/// segment's ends. *x, *y written only on true.
bool IntersectSegments(double* x, double* y, double ax, double ay, double bx, double by, double px, double py,
                       double qx, double qy);

/// Meeting point of the lines through A-B and P-Q; nearly parallel lines
/// meet at near ends or, when collinear and overlapping, at the end of the
/// overlap nearest B. *x, *y written only on true.
bool IntersectLines(double* x, double* y, double ax, double ay, double bx, double by, double px, double py,
                    double qx, double qy);

}  // namespace MRV2
