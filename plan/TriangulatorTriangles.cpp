// The reflex-chain triangulation of each monotone piece.
#include "plan/TriangulatorShared.h"

namespace MRV2 {

// ---- triangles -------------------------------------------------------------

void TriangulatorImp::EmitTriangle(int* out, int a, int b, int c) {
  if (mTriangleCount >= kMaxTriangles) {
    Spoil();
    return;
  }
  out[3 * mTriangleCount] = a;
  out[3 * mTriangleCount + 1] = b;
  out[3 * mTriangleCount + 2] = c;
  mTriangleCount++;
}

void TriangulatorImp::TriangulateSinglePolygon(int n, int top, int side, int* out) {
  if (mSpoiled) return;
  int chain[kReflexChainSize];
  int ri = 0;
  int vpos, v, endv;
  if (side == kRight) {  // the right chain is a single segment
    chain[0] = Chain(top).vnum;
    const int tmp = Chain(top).next;
    chain[1] = Chain(tmp).vnum;
    ri = 1;
    vpos = Chain(tmp).next;
    v = Chain(vpos).vnum;
    endv = Chain(Chain(top).prev).vnum;
    if (endv == 0) endv = n;
  } else {  // the left chain is a single segment
    int tmp = Chain(top).next;
    chain[0] = Chain(tmp).vnum;
    tmp = Chain(tmp).next;
    chain[1] = Chain(tmp).vnum;
    ri = 1;
    vpos = Chain(tmp).next;
    v = Chain(vpos).vnum;
    endv = Chain(top).vnum;
  }
  // The points of the chain's vertices and of the current one, each looked
  // up once.
  const TriPoint* at[kReflexChainSize];
  at[0] = &Vert(chain[0]).pt;
  at[1] = &Vert(chain[1]).pt;
  const TriPoint* atV = &Vert(v).pt;
  // Every step cuts a triangle or moves on along the chain: bounded by the
  // chain table (the step after the last allowed one spoils the run).
  size_t budget = 2 * mChain.size() + 6;
  while ((v != endv || ri > 1) && !mSpoiled) {
    if (--budget == 0) {
      Spoil();
      return;
    }
    if (ri > 0) {
      if (Cross(*atV, *at[ri - 1], *at[ri]) > 0) {  // convex: cut it off
        EmitTriangle(out, chain[ri - 1], chain[ri], v);
        ri--;
      } else {
        if (ri + 1 >= kReflexChainSize) {
          Spoil();
          return;
        }
        chain[++ri] = v;
        at[ri] = atV;
        vpos = Chain(vpos).next;
        v = Chain(vpos).vnum;
        atV = &Vert(v).pt;
      }
    } else {
      chain[++ri] = v;
      at[ri] = atV;
      vpos = Chain(vpos).next;
      v = Chain(vpos).vnum;
      atV = &Vert(v).pt;
    }
  }
  if (mSpoiled || ri < 1) return;
  EmitTriangle(out, chain[ri - 1], chain[ri], v);
}

int TriangulatorImp::TriangulateMonotonePolygons(int n, int pieces, int* out) {
  mTriangleCount = 0;
  if (!Usable(n) || !out) return 0;
  for (int i = 0; i < pieces && !mSpoiled; i++) {
    const int startPos = Mon(i);
    int vcount = 1;
    bool processed = false;
    const int vfirst = Chain(startPos).vnum;
    TriPoint ymax = Vert(vfirst).pt;
    TriPoint ymin = ymax;
    int posmax = startPos;
    Chain(startPos).marked = 1;
    int p = Chain(startPos).next;
    int v;
    while (!mSpoiled) {
      ChainEntry& c = Chain(p);
      if ((v = c.vnum) == vfirst) break;
      if (c.marked) {
        processed = true;
        break;
      }
      c.marked = 1;
      const TriPoint& pt = Vert(v).pt;
      if (Above(pt, ymax)) {
        ymax = pt;
        posmax = p;
      }
      if (Below(pt, ymin)) ymin = pt;
      p = c.next;
      vcount++;
    }
    if (processed || mSpoiled) continue;
    if (vcount == 3) {
      EmitTriangle(out, Chain(p).vnum, Chain(Chain(p).next).vnum, Chain(Chain(p).prev).vnum);
    } else {
      v = Chain(Chain(posmax).next).vnum;
      TriangulateSinglePolygon(n, posmax, Same(Vert(v).pt, ymin) ? kLeft : kRight, out);
    }
  }
  return mSpoiled ? 0 : mTriangleCount;
}

}  // namespace MRV2
