/*
 * Draws the viewer's cursors in code and registers them with the platform. Each resource id
 * selects a recipe that fills a Shape with rectangles, discs and polygons, and may ink details on
 * top. Shape::Image then turns the body and ink grids into the AND and XOR masks of a two-colour
 * cursor. Primitives merge into one body, so the outline runs round their union and not round each
 * part.
 */
#include "viewer/CursorImages.h"

#include <cmath>
#include <mutex>
#include <vector>

namespace MRV2 {

namespace {

constexpr int N = Platform::CursorImage::kSize;

/// A shape on a 32 x 32 grid, built from filled primitives and drawn as a
/// white body with a black outline one pixel wide.
class Shape {
public:
  // Both corners are included, so Rect(0, 0, 0, 1) fills two pixels; Set drops whatever falls off
  // the grid.
  void Rect(int x0, int y0, int x1, int y1) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) Set(x, y);
  }
  void Disc(float cx, float cy, float r) {
    for (int y = 0; y < N; ++y)
      for (int x = 0; x < N; ++x)
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) Set(x, y);
  }
  /// A convex or concave polygon, filled by the even-odd rule at pixel
  /// centres.
  void Polygon(const std::vector<std::pair<float, float>>& points) {
    for (int y = 0; y < N; ++y)
      for (int x = 0; x < N; ++x) {
        float px = x + 0.5f, py = y + 0.5f;
        bool inside = false;
        // j trails i by one and starts at the last point, which closes the polygon.
        for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
          auto [xi, yi] = points[i];
          auto [xj, yj] = points[j];
          // Comparing both ends with the same strict test counts a vertex level with the centre
          // once and skips horizontal edges, so yj - yi is not zero in the division.
          if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi) inside = !inside;
        }
        if (inside) Set(x, y);
      }
  }
  /// Inks a ring of the body black.
  void InkRing(float cx, float cy, float r, float width) {
    for (int y = 0; y < N; ++y)
      for (int x = 0; x < N; ++x) {
        float d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
        if (d <= r && d >= r - width) Ink(x, y);
      }
  }
  /// Marks pixels black inside the body (drawn details such as a glyph).
  void Ink(int x, int y) {
    // Only records the mark: Image ignores ink where there is no body, so a glyph needs a filled
    // shape under it.
    if (In(x, y)) mInk[y][x] = true;
  }

  // AND 1 with XOR 0 leaves the screen as it is, AND 0 with XOR 0 is black, and AND 0 with XOR 1
  // is white. The hot spot is in grid pixels.
  Platform::CursorImage Image(int hotX, int hotY) const {
    Platform::CursorImage image;
    image.hotX = hotX;
    image.hotY = hotY;
    for (int y = 0; y < N; ++y) {
      for (int x = 0; x < N; ++x) {
        uint32_t bit = 1u << (31 - x);
        if (!mBody[y][x]) {
          image.andMask[y] |= bit;
          continue;
        }
        // Body is false beyond the grid, so pixels on the grid's border are outlined too, such as
        // the arrow's left side at x = 0.
        bool edge = mInk[y][x] || !Body(x - 1, y) || !Body(x + 1, y) || !Body(x, y - 1) || !Body(x, y + 1);
        if (!edge) image.xorMask[y] |= bit;
      }
    }
    return image;
  }

private:
  static bool In(int x, int y) { return x >= 0 && y >= 0 && x < N && y < N; }
  void Set(int x, int y) {
    if (In(x, y)) mBody[y][x] = true;
  }
  bool Body(int x, int y) const { return In(x, y) && mBody[y][x]; }

  bool mBody[N][N] = {};
  bool mInk[N][N] = {};
};

void Arrow(Shape& s) {
  s.Polygon({{0, 0}, {0, 22}, {5.5f, 17}, {9, 25.5f}, {12.5f, 24}, {9, 16}, {16, 16}});
  // The centre of pixel (0, 0) lies exactly on the polygon's diagonal edge, so the fill leaves it
  // out.
  s.Rect(0, 0, 0, 1);  // the tip is the hot spot
}

/// A hand seen from its back: palm, thumb and four fingers whose heights
/// say how far each is raised (0 bent down to the knuckles).
void Hand(Shape& s, int top, const int (&raise)[4], int palmTop) {
  s.Rect(8, palmTop, 23, 28);
  s.Disc(15.5f, 27, 7.5f);
  const int fingerX[4] = {8, 12, 16, 20};
  for (int i = 0; i < 4; ++i) {
    // With palmTop 14, raises of 8, 11, 10 and 7 put the finger tops at rows 6, 3, 4 and 7; a
    // raise of 2 puts them at row 12.
    int y0 = palmTop - raise[i];
    s.Rect(fingerX[i], y0 + 1, fingerX[i] + 3, palmTop + 2);
    // Rounds the tip: at row y0 the disc reaches only the middle two of the finger's four columns.
    s.Disc(fingerX[i] + 1.5f, static_cast<float>(y0 + 1), 1.6f);
  }
  s.Polygon({{8, static_cast<float>(palmTop + 6)}, {3, static_cast<float>(palmTop + 1)},
             {1, static_cast<float>(palmTop + 3)}, {8, static_cast<float>(palmTop + 12)}});
  (void)top;
}

void Finger(Shape& s, int tipY) {
  s.Rect(10, tipY + 1, 14, 18);
  s.Disc(12, static_cast<float>(tipY + 1.5f), 2.5f);
  s.Rect(10, 14, 24, 28);
  s.Disc(17, 27, 7.5f);
  s.Rect(15, 12, 18, 16);
  s.Rect(19, 13, 22, 16);
  s.Polygon({{10, 21}, {5, 16}, {3, 18}, {10, 27}});
}

void Glyph(Shape& s, int x0, int y0, const char* const* rows, int count) {
  for (int y = 0; y < count; ++y)
    for (int x = 0; rows[y][x]; ++x)
      if (rows[y][x] == '#') s.Ink(x0 + x, y0 + y);
}

}  // namespace

bool DrawViewerCursor(int resourceId, Platform::CursorImage* out) {
  Shape s;
  int hotX = 0, hotY = 0;
  switch (resourceId) {
    case kCursorArrow:
      Arrow(s);
      break;
    case kCursorHelp: {
      Arrow(s);
      s.Rect(18, 4, 28, 19);
      static const char* const question[] = {" ### ", "#   #", "    #", "   # ", "  #  ", "  #  ", "     ", "  #  "};
      Glyph(s, 21, 7, question, 8);
      break;
    }
    case kCursorFinger:
      Finger(s, 2);
      hotX = 12, hotY = 6;
      break;
    case kCursorFingerClick:
      Finger(s, 5);
      // The finger is drawn three rows lower than in kCursorFinger, but the hot spot stays put, so
      // the point aimed at does not shift on a click.
      hotX = 12, hotY = 6;
      break;
    case kCursorHand: {
      const int raise[4] = {8, 11, 10, 7};
      Hand(s, 3, raise, 14);
      hotX = 16, hotY = 16;
      break;
    }
    case kCursorHandGrab: {
      const int raise[4] = {2, 2, 2, 2};
      Hand(s, 10, raise, 14);
      hotX = 16, hotY = 16;
      break;
    }
    case kCursorHourGlass:
      s.Rect(0, 0, 14, 1);
      s.Rect(0, 21, 14, 22);
      s.Polygon({{1, 2}, {14, 2}, {9.5f, 11.5f}, {14, 21}, {1, 21}, {5.5f, 11.5f}});
      hotX = 7, hotY = 11;
      break;
    case kCursorMagnify:
      s.Disc(16, 10, 8.5f);
      s.InkRing(16, 10, 8.5f, 2.5f);
      s.Polygon({{21, 14}, {23.5f, 16.5f}, {30, 29}, {27.5f, 30.5f}});
      hotX = 16, hotY = 10;
      break;
    default:
      return false;
  }
  // A null out only tests whether the id is known; for an unknown id out is left untouched.
  if (out) *out = s.Image(hotX, hotY);
  return true;
}

void RegisterViewerCursors(Platform::HINSTANCE instance) {
  static std::mutex lock;
  static std::vector<Platform::HINSTANCE> done;
  // Held until the images are registered, so a second caller with the same instance does not
  // return before they are.
  std::lock_guard<std::mutex> guard(lock);
  for (Platform::HINSTANCE d : done)
    if (d == instance) return;
  done.push_back(instance);
  // Relies on the ids being consecutive from kCursorHandGrab to kCursorHelp.
  for (int id = kCursorHandGrab; id <= kCursorHelp; ++id) {
    Platform::CursorImage image;
    if (DrawViewerCursor(id, &image)) Platform::RegisterCursorImage(instance, id, image);
  }
}

}  // namespace MRV2
