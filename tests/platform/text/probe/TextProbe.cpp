// A loadable library with a copy of the text layer of its own, as the
// plug-in and control libraries carry one: the text tests load it, draw
// through it and unload it again.
#include "platform/text/Text.h"

using namespace Platform;

/// Draws a line of text into a white memory bitmap; the number of pixels
/// the text changed (0 when nothing could be drawn).
extern "C" __attribute__((visibility("default"))) int MrvTextProbeDraw() {
  constexpr int kWidth = 120, kHeight = 40;
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return 0;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = kWidth;
  info.bmiHeader.biHeight = -kHeight;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  HBRUSH white = CreateSolidBrush(0xFFFFFF);
  RECT all{0, 0, kWidth, kHeight};
  FillRect(dc, &all, white);
  DeleteObject(white);
  HFONT font = CreateFontA(20, 0, 0, 0, FW_NORMAL, false, false, false, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, "DejaVu Sans");
  HGDIOBJ oldFont = SelectObject(dc, font);
  SetTextColor(dc, 0);
  ExtTextOutA(dc, 4, 4, 0, nullptr, "Probe", 5, nullptr);
  int ink = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) ink += GetPixel(dc, x, y) != 0xFFFFFF;
  SelectObject(dc, oldFont);
  SelectObject(dc, oldBitmap);
  DeleteObject(font);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return ink;
}
