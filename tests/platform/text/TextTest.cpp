// The text layer: font metrics, DIB sections, object lifetime and text
// layout. FreeType versions draw glyphs a little differently, so drawings
// are checked by their ink boxes, not by exact pixels.
#include "platform/WindowBackend.h"
#include "platform/text/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace Platform;

namespace {

constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kRed = RGB(255, 0, 0);

/// The box of pixels that differ from the background; empty when none.
struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool Empty() const { return right <= left || bottom <= top; }
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

/// A memory DC with a 32-bit DIB section filled with white.
struct Canvas {
  Canvas(int w, int h, bool bottomUp = true) : width(w), height(h) {
    dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = bottomUp ? h : -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    old = SelectObject(dc, bitmap);
    HBRUSH white = CreateSolidBrush(kWhite);
    RECT all{0, 0, w, h};
    FillRect(dc, &all, white);
    DeleteObject(white);
  }
  ~Canvas() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    if (font) DeleteObject(font);
    DeleteDC(dc);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  void Font(int h, const char* face = "DejaVu Sans", int weight = FW_NORMAL, bool italic = false,
            bool underline = false, bool strike = false) {
    HFONT f = CreateFontA(h, 0, 0, 0, weight, italic, underline, strike, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                          CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, face);
    ASSERT_NE(f, nullptr);
    SelectObject(dc, f);
    if (font) DeleteObject(font);
    font = f;
  }
  SIZE Extent(const std::u16string& text) {
    SIZE s{};
    EXPECT_NE(GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &s), 0);
    return s;
  }
  Box Ink(COLORREF background = kWhite) const {
    Box b{width, height, 0, 0};
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (GetPixel(dc, x, y) != background) {
          b.left = std::min(b.left, x);
          b.top = std::min(b.top, y);
          b.right = std::max(b.right, x + 1);
          b.bottom = std::max(b.bottom, y + 1);
        }
    return b;
  }
  int Draw(const std::u16string& text, RECT r, uint32_t format) {
    return DrawTextW(dc, text.c_str(), -1, &r, format);
  }

  int width, height;
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  HFONT font = nullptr;
  void* bits = nullptr;
};

/// A popup window of a class of its own, width x height.
HWND MakePopup(const char* className, int width, int height) {
  WNDCLASSEX wc{};
  wc.lpfnWndProc = &DefWindowProc;
  wc.lpszClassName = className;
  RegisterClassEx(&wc);
  return CreateWindowEx(0, className, nullptr, WS_POPUP, 0, 0, width, height, 0, 0, nullptr, nullptr);
}

}  // namespace

TEST(PlatformText, PositiveHeightsAreCellsNegativeOnesEms) {
  Canvas c(8, 8);
  for (int h : {8, 12, 13, 20, 33, 64}) {
    c.Font(h);
    EXPECT_EQ(c.Extent(u"Hg").cy, h) << h;
    c.Font(-h);
    // DejaVu Sans' cell is about 1.16 em.
    EXPECT_GT(c.Extent(u"Hg").cy, h) << -h;
    EXPECT_LE(c.Extent(u"Hg").cy, h * 5 / 4 + 1) << -h;
  }
  c.Font(20);
  const SIZE one = c.Extent(u"W"), two = c.Extent(u"WW");
  EXPECT_GT(one.cx, 0);
  EXPECT_EQ(two.cx, 2 * one.cx);
  EXPECT_EQ(c.Extent(u"").cx, 0);
  EXPECT_EQ(c.Extent(u"").cy, 20);
}

TEST(PlatformText, UnknownFacesGiveDejaVuSansAndMissingStylesAreMade) {
  Canvas c(8, 8);
  const std::u16string text = u"The quick brown fox";
  c.Font(24, "DejaVu Sans");
  const SIZE dejavu = c.Extent(text);
  for (const char* face : {"Verdana", "NoSuchFamilyAtAll", ""}) {
    c.Font(24, face);
    EXPECT_EQ(c.Extent(text).cx, dejavu.cx) << face;
  }
  // Bold is wider and italic leans right, whether the family has such faces
  // or they are made from the regular one ("DejaVu Sans Light" has neither
  // when it is installed).
  for (const char* face : {"Verdana", "DejaVu Sans Light"}) {
    c.Font(24, face);
    const int regular = c.Extent(text).cx;
    c.Font(24, face, FW_BOLD);
    EXPECT_GT(c.Extent(text).cx, regular) << face;
    EXPECT_EQ(c.Extent(text).cy, 24) << face;
    Canvas upright(60, 60), slanted(60, 60);
    upright.Font(48, face);
    slanted.Font(48, face, FW_NORMAL, true);
    upright.Draw(u"l", {0, 0, 60, 60}, DT_NOPREFIX);
    slanted.Draw(u"l", {0, 0, 60, 60}, DT_NOPREFIX);
    EXPECT_GT(slanted.Ink().Width(), upright.Ink().Width() + 4) << face;
  }
}

TEST(PlatformText, WidthsStretchTheGlyphs) {
  Canvas c(8, 8);
  c.Font(20);
  const int natural = c.Extent(u"abcdefgh").cx;
  int previous = 0;
  for (int width : {4, 8, 16}) {
    HFONT f = CreateFontA(20, width, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "DejaVu Sans");
    ASSERT_NE(f, nullptr);
    HGDIOBJ old = SelectObject(c.dc, f);
    SIZE size{};
    ASSERT_NE(GetTextExtentPoint32W(c.dc, u"abcdefgh", 8, &size), 0);
    SelectObject(c.dc, old);
    DeleteObject(f);
    EXPECT_EQ(size.cy, 20);
    EXPECT_NEAR(size.cx, 8 * width, 8 + width) << width;  // about width per character
    EXPECT_GT(size.cx, previous);
    previous = size.cx;
  }
  EXPECT_GT(previous, natural);
}

TEST(PlatformText, DibSectionsKeepGdiRowOrder) {
  for (bool bottomUp : {true, false}) {
    Canvas c(4, 3, bottomUp);
    ASSERT_NE(c.bits, nullptr);
    EXPECT_EQ(SetPixel(c.dc, 1, 0, RGB(10, 20, 30)), RGB(10, 20, 30));
    const auto* p = static_cast<const uint8_t*>(c.bits) + (bottomUp ? 2 * 16 : 0) + 4;
    EXPECT_EQ(p[0], 30);  // blue, green, red
    EXPECT_EQ(p[1], 20);
    EXPECT_EQ(p[2], 10);
    EXPECT_EQ(GetPixel(c.dc, 1, 0), RGB(10, 20, 30));
    EXPECT_EQ(GetPixel(c.dc, 4, 0), CLR_INVALID);
    EXPECT_EQ(GetPixel(c.dc, 0, -1), CLR_INVALID);
  }
  struct Bad {
    int width, height, bits;
    uint32_t compression;
  };
  for (const Bad& b : {Bad{0, 4, 32, BI_RGB}, Bad{4, 0, 32, BI_RGB}, Bad{4, 4, 24, BI_RGB}, Bad{4, 4, 32, 3},
                       Bad{20000, 4, 32, BI_RGB}, Bad{16000, 16000, 32, BI_RGB}}) {
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), b.width, b.height, 1, static_cast<uint16_t>(b.bits), b.compression};
    void* bits = &info;
    EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr) << b.width;
    EXPECT_EQ(bits, nullptr);
  }
}

TEST(PlatformText, ObjectsLiveWhileSelected) {
  Canvas a(4, 4), b(4, 4);
  // A bitmap goes into one DC only.
  EXPECT_EQ(SelectObject(b.dc, a.bitmap), nullptr);
  // Deleting a selected bitmap waits until the DC lets it go; a second
  // delete is refused.
  HDC dc = CreateCompatibleDC(nullptr);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), 2, 2, 1, 32, BI_RGB};
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, bitmap);
  ASSERT_NE(old, nullptr);
  EXPECT_NE(DeleteObject(bitmap), 0);
  EXPECT_EQ(DeleteObject(bitmap), 0);
  EXPECT_EQ(SetPixel(dc, 1, 1, kRed), kRed);  // still drawable
  EXPECT_NE(DeleteDC(dc), 0);
  EXPECT_EQ(DeleteDC(dc), 0);
  EXPECT_NE(DeleteObject(GetStockObject(SYSTEM_FONT)), 0);  // stock objects stay
  EXPECT_EQ(GetStockObject(12345), nullptr);
  // Fonts of impossible sizes are not made.
  EXPECT_EQ(CreateFontA(100000, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "DejaVu Sans"), nullptr);
}

TEST(PlatformText, LinesAlignInsideTheRectangle) {
  struct Case {
    uint32_t format;
    int expectedLeft;  // -1: centred
  };
  for (const Case& k : {Case{0, 10}, Case{DT_CENTER, -1}, Case{DT_RIGHT, 190}}) {
    Canvas c(200, 100);
    c.Font(20);
    SetBkMode(c.dc, TRANSPARENT);
    SetTextColor(c.dc, kRed);
    const SIZE size = c.Extent(u"Hello");
    EXPECT_EQ(c.Draw(u"Hello", {10, 5, 190, 95}, k.format | DT_NOPREFIX), 20);
    const Box ink = c.Ink();
    ASSERT_FALSE(ink.Empty());
    EXPECT_GE(ink.top, 5);
    EXPECT_LE(ink.bottom, 25);
    EXPECT_LE(ink.Width(), size.cx);
    if (k.expectedLeft == 10) {
      EXPECT_GE(ink.left, 10);
      EXPECT_LE(ink.left, 13);
    } else if (k.expectedLeft == 190) {
      EXPECT_LE(ink.right, 190);
      EXPECT_GE(ink.right, 186);
    } else {
      EXPECT_LE(std::abs((ink.left + ink.right) - 200), 4) << ink.left << " " << ink.right;
    }
  }
}

TEST(PlatformText, LineBreaksWordBreaksAndVerticalAlignment) {
  Canvas c(120, 120);
  c.Font(16);
  SetBkMode(c.dc, TRANSPARENT);
  const int lineWidth = c.Extent(u"aaaa bbbb").cx;
  struct Case {
    const char16_t* text;
    int right;
    uint32_t format;
    int height;  // what DrawTextW answers
  };
  const Case cases[] = {
      {u"aaaa\nbbbb", 120, 0, 32},
      {u"aaaa\r\nbbbb\ncc", 120, 0, 48},
      {u"aaaa bbbb", 120, DT_WORDBREAK, 16},
      {u"aaaa bbbb", lineWidth - 1, DT_WORDBREAK, 32},
      {u"aaaa bbbb", lineWidth - 1, 0, 16},
      {u"aaaa\nbbbb", 120, DT_SINGLELINE, 16},
      {u"aaaaaaaaaaaaaaaaaaaaaaaaa", 20, DT_WORDBREAK, 16},  // a long word is not cut
  };
  for (const Case& k : cases) {
    Canvas d(120, 120);
    d.Font(16);
    SetBkMode(d.dc, TRANSPARENT);
    EXPECT_EQ(d.Draw(k.text, {0, 0, k.right, 120}, k.format | DT_NOCLIP), k.height);
    const Box ink = d.Ink();
    EXPECT_LE(ink.bottom, k.height);
    EXPECT_GT(ink.bottom, k.height - 16);
  }
  // Vertical centring and bottom alignment act on single lines only.
  struct Vertical {
    uint32_t format;
    int top, bottom;  // where the ink must lie
  };
  for (const Vertical& v : {Vertical{DT_VCENTER, 0, 16}, Vertical{DT_BOTTOM, 0, 16},
                            Vertical{DT_SINGLELINE | DT_VCENTER, 52, 68},
                            Vertical{DT_SINGLELINE | DT_BOTTOM, 104, 120}}) {
    Canvas d(120, 120);
    d.Font(16);
    d.Draw(u"Hg", {0, 0, 120, 120}, v.format);
    const Box ink = d.Ink();
    EXPECT_GE(ink.top, v.top) << v.format;
    EXPECT_LE(ink.bottom, v.bottom) << v.format;
  }
}

TEST(PlatformText, ClippingBackgroundsUnderlineAndStrikeOut) {
  // Without DT_NOCLIP nothing is drawn outside the rectangle.
  Canvas c(100, 40);
  c.Font(30);
  c.Draw(u"WWWWWWWW", {10, 5, 40, 20}, DT_NOPREFIX);
  const Box clipped = c.Ink();
  EXPECT_GE(clipped.left, 10);
  EXPECT_LE(clipped.right, 40);
  EXPECT_LE(clipped.bottom, 20);
  // Opaque mode fills the cell with the background colour.
  Canvas o(100, 40);
  o.Font(20);
  SetBkColor(o.dc, RGB(0, 0, 255));
  SetTextColor(o.dc, kRed);
  o.Draw(u"ab", {0, 0, 100, 40}, DT_NOPREFIX);
  const SIZE size = o.Extent(u"ab");
  EXPECT_EQ(GetPixel(o.dc, 0, 0), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(o.dc, size.cx - 1, 19), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(o.dc, size.cx, 0), kWhite);
  EXPECT_EQ(GetPixel(o.dc, 0, 20), kWhite);
  // Underline and strike-out draw bars across the whole run: the blank
  // between the words gets ink.
  for (bool underline : {false, true}) {
    Canvas u(200, 40);
    u.Font(24, "DejaVu Sans", FW_NORMAL, false, underline, !underline);
    SetBkMode(u.dc, TRANSPARENT);
    const int first = u.Extent(u"ab").cx, blank = u.Extent(u" ").cx;
    u.Draw(u"ab    cd", {0, 0, 200, 40}, DT_NOPREFIX);
    const int x = first + blank * 2;
    int inked = 0;
    for (int y = 0; y < 24; ++y) inked += GetPixel(u.dc, x, y) != kWhite;
    EXPECT_GE(inked, 1) << underline;
    int row = -1;
    for (int y = 0; y < 24 && row < 0; ++y)
      if (GetPixel(u.dc, x, y) != kWhite) row = y;
    if (underline)
      EXPECT_GT(row, 18);
    else
      EXPECT_LT(row, 18);
  }
}

TEST(PlatformText, PixelDCsAndExtTextOut) {
  std::vector<uint32_t> pixels(64 * 32, 0xFF000000u);
  HDC dc = CreatePixelDC(pixels.data(), 64, 32, 64 * 4);
  ASSERT_NE(dc, nullptr);
  SetTextColor(dc, kRed);
  SetBkMode(dc, TRANSPARENT);
  EXPECT_NE(ExtTextOutA(dc, 4, 2, 0, nullptr, "Ab\x80", 3, nullptr), 0);
  EXPECT_EQ(ExtTextOutA(dc, 4, 2, 2, nullptr, "A", 1, nullptr), 0);  // options are not supported
  int red = 0, other = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      const uint32_t p = pixels[y * 64 + x];
      if (p == 0x00FF0000u) {
        ++red;
        EXPECT_GE(x, 4);
        EXPECT_GE(y, 2);
        EXPECT_LT(y, 2 + 16);
      } else if (p != 0xFF000000u) {
        ++other;
      }
    }
  EXPECT_GT(red, 10);
  EXPECT_EQ(other, 0);
  // A pixel DC keeps its pixels.
  Canvas c(2, 2);
  EXPECT_EQ(SelectObject(dc, c.bitmap), nullptr);
  EXPECT_NE(DeleteDC(dc), 0);
  EXPECT_EQ(CreatePixelDC(pixels.data(), 64, 32, 16), nullptr);
  EXPECT_EQ(CreatePixelDC(nullptr, 64, 32, 256), nullptr);
}

TEST(PlatformText, StockBlackBrushAndGuiFontAlignedToTheBottom) {
  Canvas c(120, 40);
  EXPECT_EQ(GetStockObject(BLACK_BRUSH), GetStockObject(BLACK_BRUSH));
  RECT all{0, 0, 120, 40};
  EXPECT_NE(FillRect(c.dc, &all, GetStockObject(BLACK_BRUSH)), 0);
  EXPECT_EQ(GetPixel(c.dc, 60, 20), 0u);
  HGDIOBJ gui = GetStockObject(DEFAULT_GUI_FONT);
  ASSERT_NE(gui, nullptr);
  EXPECT_NE(DeleteObject(gui), 0);  // stock: stays
  SelectObject(c.dc, gui);
  SIZE wide{}, ansi{};
  EXPECT_NE(GetTextExtentPoint32A(c.dc, "Hg\x80", 3, &ansi), 0);
  const std::u16string same = u"Hg\u20AC";
  EXPECT_NE(GetTextExtentPoint32W(c.dc, same.data(), 3, &wide), 0);
  EXPECT_EQ(ansi.cx, wide.cx);
  EXPECT_EQ(ansi.cy, wide.cy);
  EXPECT_GE(ansi.cy, 12);  // em 11 pixels: a cell of 12 or 13
  EXPECT_LE(ansi.cy, 14);
  SetTextColor(c.dc, kWhite);
  SetBkMode(c.dc, TRANSPARENT);
  EXPECT_EQ(SetTextAlign(c.dc, TA_BOTTOM), TA_TOP);
  EXPECT_EQ(SetTextAlign(c.dc, 3), 0xFFFFFFFFu);
  EXPECT_NE(TextOutA(c.dc, 10, 30, "Hg", 2), 0);
  const Box ink = c.Ink(0);
  ASSERT_FALSE(ink.Empty());
  EXPECT_LE(ink.bottom, 30);  // the cell ends at y
  EXPECT_GE(ink.top, 30 - ansi.cy);
  EXPECT_GE(ink.left, 10);
}

TEST(PlatformText, InvertBlitAndCompatibleBitmaps) {
  Canvas c(20, 10);
  RECT part{2, 2, 8, 5};
  EXPECT_NE(InvertRect(c.dc, &part), 0);  // white to black
  EXPECT_EQ(GetPixel(c.dc, 2, 2), 0u);
  EXPECT_EQ(GetPixel(c.dc, 7, 4), 0u);
  EXPECT_EQ(GetPixel(c.dc, 8, 4), kWhite);
  RECT beyond{-5, -5, 100, 100};
  EXPECT_NE(InvertRect(c.dc, &beyond), 0);  // clipped to the bitmap
  EXPECT_EQ(GetPixel(c.dc, 2, 2), kWhite);
  EXPECT_EQ(GetPixel(c.dc, 0, 0), 0u);

  EXPECT_EQ(CreateCompatibleBitmap(c.dc, 0, 5), nullptr);
  HBITMAP picture = CreateCompatibleBitmap(c.dc, 4, 3);
  ASSERT_NE(picture, nullptr);
  HDC memory = CreateCompatibleDC(c.dc);
  HGDIOBJ old = SelectObject(memory, picture);
  EXPECT_EQ(GetPixel(memory, 3, 2), 0u);  // black when new
  SetPixel(memory, 1, 1, kRed);
  // Copied at (18, 8): only the part inside the target lands.
  EXPECT_NE(BitBlt(c.dc, 18, 8, 4, 3, memory, 0, 0, SRCCOPY), 0);
  EXPECT_EQ(GetPixel(c.dc, 19, 9), kRed);
  EXPECT_EQ(GetPixel(c.dc, 18, 8), 0u);
  EXPECT_EQ(BitBlt(c.dc, 0, 0, 4, 3, memory, 0, 0, 0x00660046), 0);  // only SRCCOPY
  // A source corner outside the source moves the copy along.
  EXPECT_NE(BitBlt(c.dc, 0, 0, 4, 3, memory, -1, -1, SRCCOPY), 0);
  EXPECT_EQ(GetPixel(c.dc, 2, 2), kRed);
  SelectObject(memory, old);
  DeleteObject(picture);
  DeleteDC(memory);
}

TEST(PlatformText, WindowDCsFollowTheClientAreaAndPaint) {
  HWND hwnd = MakePopup("TextWindowDC", 30, 20);
  ASSERT_NE(hwnd, 0);
  RECT client;
  GetClientRect(hwnd, &client);
  HDC dc = GetDC(hwnd);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetPixel(dc, 0, 0), 0u);
  EXPECT_EQ(GetPixel(dc, client.right - 1, client.bottom - 1), 0u);
  EXPECT_EQ(GetPixel(dc, client.right, 0), CLR_INVALID);
  SetPixel(dc, 3, 4, kRed);
  const uint32_t presents = ClientImage(hwnd).PresentCount();
  EXPECT_EQ(ClientImage(hwnd).Pixel(3, 4), 0u);  // shown once given back
  EXPECT_EQ(ReleaseDC(hwnd + 1, dc), 0);  // not that window's DC
  EXPECT_NE(ReleaseDC(hwnd, dc), 0);
  EXPECT_EQ(ReleaseDC(hwnd, dc), 0);  // given back already
  EXPECT_EQ(ClientImage(hwnd).Pixel(3, 4), 0xFF0000u);
  EXPECT_EQ(ClientImage(hwnd).PresentCount(), presents + 1);
  dc = GetDC(hwnd);
  EXPECT_EQ(GetPixel(dc, 3, 4), kRed);  // the window keeps its picture
  ReleaseDC(hwnd, dc);
  // What else drew into the client image is where a new DC starts.
  ClientImage(hwnd).Pixels()[1] = 0x00FF00u;
  dc = GetDC(hwnd);
  EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0, 255, 0));
  ReleaseDC(hwnd, dc);
  UseTextWindowDCs();
  PAINTSTRUCT paint;
  HDC painted = BeginPaint(hwnd, &paint);
  ASSERT_NE(painted, nullptr);
  EXPECT_EQ(GetPixel(painted, 3, 4), kRed);
  SetPixel(painted, 5, 6, RGB(0, 0, 255));
  EndPaint(hwnd, &paint);
  EXPECT_EQ(ClientImage(hwnd).Pixel(5, 6), 0x0000FFu);  // painting is shown
  DestroyWindow(hwnd);
  EXPECT_EQ(GetDC(hwnd), nullptr);
  EXPECT_EQ(GetDC(0), nullptr);
}

// What is shown in the window between BeginPaint and EndPaint by other
// means (a drawing device presenting its frame) stays: only what was drawn
// through the paint DC is put back, and a paint DC nobody used shows
// nothing again.
TEST(PlatformText, PaintDCsKeepWhatOthersShowMeanwhile) {
  HWND hwnd = MakePopup("TextPaintDC", 16, 8);
  ASSERT_NE(hwnd, 0);
  UseTextWindowDCs();
  constexpr uint32_t kFrame = 0x336699u;
  struct Case {
    const char* name;
    bool drawThroughDC;
  };
  for (const Case& c : {Case{"paint DC unused", false}, Case{"paint DC drawn on", true}}) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < 16 * 8; ++i) ClientImage(hwnd).Pixels()[i] = 0x000011u;
    PAINTSTRUCT paint;
    HDC painted = BeginPaint(hwnd, &paint);
    ASSERT_NE(painted, nullptr);
    if (c.drawThroughDC) SetPixel(painted, 1, 1, kRed);
    // The frame arrives in the window as a device presents it.
    {
      ClientImage image(hwnd);
      for (int i = 0; i < 16 * 8; ++i) image.Pixels()[i] = kFrame;
    }
    const uint32_t presents = ClientImage(hwnd).PresentCount();
    EndPaint(hwnd, &paint);
    EXPECT_EQ(ClientImage(hwnd).Pixel(5, 5), kFrame);
    EXPECT_EQ(ClientImage(hwnd).Pixel(15, 7), kFrame);
    EXPECT_EQ(ClientImage(hwnd).Pixel(1, 1), c.drawThroughDC ? 0xFF0000u : kFrame);
    EXPECT_EQ(ClientImage(hwnd).PresentCount(), presents + (c.drawThroughDC ? 1u : 0u));
  }
  DestroyWindow(hwnd);
}

// Every pixel drawn through a window DC goes back to the window, also one
// drawn in the colour the DC took at its first use after a frame was shown
// in the window meanwhile; pixels only read stay as the frame has them.
// One case for each way of drawing.
TEST(PlatformText, WindowDCsPutBackEveryPixelDrawnThroughThem) {
  HWND hwnd = MakePopup("TextDrawnPixels", 16, 8);
  ASSERT_NE(hwnd, 0);
  constexpr uint32_t kTaken = 0x000011u, kFrame = 0x336699u;
  constexpr COLORREF kTakenColour = RGB(0, 0, 0x11);
  struct Case {
    const char* name;
    void (*draw)(HDC dc);  // draws kTakenColour over (2, 2), or only reads
    uint32_t at22;         // the window's pixel (2, 2) after ReleaseDC
  } cases[] = {
      {"read only", [](HDC dc) { GetPixel(dc, 2, 2); }, kFrame},
      {"SetPixel", [](HDC dc) { SetPixel(dc, 2, 2, kTakenColour); }, kTaken},
      {"FillRect",
       [](HDC dc) {
         HBRUSH brush = CreateSolidBrush(kTakenColour);
         RECT r{0, 0, 4, 4};
         FillRect(dc, &r, brush);
         DeleteObject(brush);
       },
       kTaken},
      {"InvertRect twice",
       [](HDC dc) {
         RECT r{0, 0, 4, 4};
         InvertRect(dc, &r);
         InvertRect(dc, &r);
       },
       kTaken},
      {"BitBlt from a memory DC",
       [](HDC dc) {
         uint32_t pixels[4] = {0x11, 0x11, 0x11, 0x11};  // blue 0x11 as bytes blue, green, red
         HDC memory = CreatePixelDC(pixels, 2, 2, 8);
         BitBlt(dc, 2, 2, 2, 2, memory, 0, 0, SRCCOPY);
         DeleteDC(memory);
       },
       kTaken},
      {"BitBlt within the DC", [](HDC dc) { BitBlt(dc, 2, 2, 2, 2, dc, 0, 0, SRCCOPY); }, kTaken},
      {"ExtTextOutA",
       [](HDC dc) {
         SetBkColor(dc, kTakenColour);
         SetTextColor(dc, kTakenColour);
         ExtTextOutA(dc, 0, 0, 0, nullptr, "W", 1, nullptr);
       },
       kTaken},
      {"DrawTextW",
       [](HDC dc) {
         SetBkColor(dc, kTakenColour);
         SetTextColor(dc, kTakenColour);
         RECT r{0, 0, 16, 8};
         DrawTextW(dc, u"W", 1, &r, DT_SINGLELINE);
       },
       kTaken},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < 16 * 8; ++i) ClientImage(hwnd).Pixels()[i] = kTaken;
    HDC dc = GetDC(hwnd);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetPixel(dc, 0, 0), kTakenColour);  // the first use takes the window's pixels
    {
      ClientImage image(hwnd);  // a frame arrives
      for (int i = 0; i < 16 * 8; ++i) image.Pixels()[i] = kFrame;
    }
    c.draw(dc);
    EXPECT_NE(ReleaseDC(hwnd, dc), 0);
    EXPECT_EQ(ClientImage(hwnd).Pixel(2, 2), c.at22);
    EXPECT_EQ(ClientImage(hwnd).Pixel(15, 7), kFrame);  // drawn by none of them
  }
  DestroyWindow(hwnd);
}

TEST(PlatformTextThreads, ThreadsDrawTheSameImage) {
  auto draw = [](std::vector<COLORREF>* out) {
    for (int round = 0; round < 3; ++round) {
      Canvas c(80, 40);
      c.Font(round % 2 ? 18 : -15, round == 2 ? "Verdana" : "DejaVu Sans", round == 1 ? FW_BOLD : FW_NORMAL);
      c.Draw(u"Threads draw\ntext", {0, 0, 80, 40}, DT_CENTER | DT_WORDBREAK);
      if (round == 2) {
        out->clear();
        for (int y = 0; y < 40; ++y)
          for (int x = 0; x < 80; ++x) out->push_back(GetPixel(c.dc, x, y));
      }
    }
  };
  std::vector<COLORREF> expected;
  draw(&expected);
  std::vector<std::vector<COLORREF>> results(4);
  std::vector<std::thread> threads;
  for (auto& r : results) threads.emplace_back(draw, &r);
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r, expected);
}

TEST(PlatformTextThreads, FontsPreparedBesideTheFirstTextServeIt) {
  // A program prepares the fonts on threads of its own while its main
  // thread draws the first text: the same image as without them.
  auto draw = [] {
    Canvas c(80, 40);
    c.Font(-15, "DejaVu Sans", FW_NORMAL);
    c.Draw(u"First text", {0, 0, 80, 40}, DT_CENTER);
    std::vector<COLORREF> pixels;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 80; ++x) pixels.push_back(GetPixel(c.dc, x, y));
    return pixels;
  };
  bool prepared[2] = {false, false};
  std::vector<std::thread> threads;
  for (bool& p : prepared) threads.emplace_back([&p] { p = PrepareFonts(); });
  const std::vector<COLORREF> first = draw();
  for (auto& t : threads) t.join();
  EXPECT_TRUE(prepared[0]);
  EXPECT_TRUE(prepared[1]);
  EXPECT_TRUE(PrepareFonts());
  EXPECT_EQ(draw(), first);
  EXPECT_NE(std::count(first.begin(), first.end(), kWhite), static_cast<long>(first.size()));
}

// One thread holds a window's client image and draws text into it (as a
// static paints its face) while another thread's window DC of that window
// takes the window's pixels at its first use: neither waits for the other
// for good, and the DC's drawing reaches the window once the image is free.
TEST(PlatformTextThreads, TextDrawnUnderAHeldClientImageMeetsAWindowDCsFirstUse) {
  HWND hwnd = MakePopup("TextLockOrder", 16, 8);
  ASSERT_NE(hwnd, 0);
  HDC windowDC = GetDC(hwnd);
  ASSERT_NE(windowDC, nullptr);
  std::optional<ClientImage> held(std::in_place, hwnd);
  std::atomic<bool> firstUseStarted{false};
  std::thread firstUse([&] {
    firstUseStarted = true;
    SetPixel(windowDC, 0, 0, kRed);  // waits for the held image
  });
  // Text calls made while the first use is under way, each with the text
  // lock: many rounds give the first use every chance to sit between them.
  auto text = std::async(std::launch::async, [&] {
    while (!firstUseStarted) std::this_thread::yield();
    uint32_t pixels[4] = {};
    for (int round = 0; round < 1000; ++round) {
      HDC dc = CreatePixelDC(pixels, 2, 2, 8);
      SetPixel(dc, 1, 1, kRed);
      DeleteDC(dc);
      std::this_thread::yield();
    }
  });
  // A deadline for a stuck lock only, far beyond a loaded machine's time.
  const bool finished = text.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  held.reset();  // lets the first use go on either way
  text.wait();
  firstUse.join();
  EXPECT_TRUE(finished) << "text calls waited for good while the client image was held";
  EXPECT_NE(ReleaseDC(hwnd, windowDC), 0);
  EXPECT_EQ(ClientImage(hwnd).Pixel(0, 0), 0xFF0000u);
  DestroyWindow(hwnd);
}
