// Text layer: fonts, memory device contexts and text drawing.
//
// Stands in for the GDI subset the engine draws text with: CreateFontA,
// stock SYSTEM_FONT, CreateCompatibleDC, DeleteDC, CreateDIBSection (32-bit
// BI_RGB), SelectObject, DeleteObject, CreateSolidBrush, FillRect,
// SetTextColor, SetBkColor, SetBkMode, GetPixel, SetPixel, DrawTextW,
// GetTextExtentPoint32W and ExtTextOutA.
//
// Supports:
//  - Fonts by face name, height, width, weight, italic, underline and
//    strike-out. Face names go through fontconfig; a name no installed
//    family carries (such as "Verdana") gives DejaVu Sans on every machine.
//    Weights from 600 up ask for a bold face. A style the chosen family lacks
//    is synthesised (emboldened or slanted outlines).
//  - Cell metrics as GDI has them: ascent and descent from the font's OS/2
//    win metrics; a positive height is the cell height (ascent + descent), a
//    negative one the em height; 0 is a cell of 16 pixels. A width other
//    than 0 stretches the glyphs to that average character width.
//  - Glyphs are drawn without greyscale (monochrome, as DEFAULT_QUALITY on
//    a machine without font smoothing).
//  - DrawTextW with DT_CENTER, DT_RIGHT, DT_VCENTER, DT_BOTTOM, DT_WORDBREAK,
//    DT_SINGLELINE, DT_NOCLIP and DT_NOPREFIX: lines end at LF (CR LF and a
//    lone CR too) unless DT_SINGLELINE, DT_WORDBREAK breaks lines at blanks
//    to fit the rectangle's width, each line is aligned on its own, and
//    DT_VCENTER and DT_BOTTOM act on single-line text only. '&' is never a
//    prefix character.
//  - DCs over caller-owned 32-bit pixels (CreatePixelDC), which the drawing
//    layer's surfaces hand out through their GetDC.
//
// Limits: 32-bit DIB sections only (no palettes, no 1-, 8-, 16- or 24-bit
// bitmaps); no pens, regions, paths, raster operations, text alignment
// modes, tab expansion or font linking (characters the font lacks draw its
// missing glyph); ExtTextOutA takes no options and no spacing array and
// reads its bytes as Windows-1252; control characters have no width and
// draw nothing. Sizes: fonts up to 2048 pixels, bitmaps up to 16384 pixels
// a side and 256 MiB.
//
// Threads: every call here is thread-safe: all of them share one lock
// (font lookups, FreeType and pixel writes), so texts drawn by several
// threads are drawn one after another. A DC and the objects selected into
// it are meant to be used by one thread at a time, as in GDI. Font lookups
// through fontconfig are cached for the life of the process. Lock order: a
// window's client image (ClientImage) before the text lock: any call here
// may be made while the caller holds a client image, and no call holds the
// text lock while it waits for a client image (a window DC takes and gives
// back its window's pixels outside the text lock).
//
// Dependencies: FreeType, fontconfig; the DejaVu fonts (fonts-dejavu-core,
// fonts-dejavu-extra for the oblique and condensed faces).
#pragma once

#include <cstdint>

#include "platform/Window.h"

namespace Platform {

/// A colour as 0x00BBGGRR.
using COLORREF = uint32_t;
/// A UTF-16 code unit.
using WCHAR = char16_t;

inline constexpr COLORREF RGB(int r, int g, int b) {
  return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
inline constexpr int GetRValue(COLORREF c) { return static_cast<int>(c & 0xFF); }
inline constexpr int GetGValue(COLORREF c) { return static_cast<int>((c >> 8) & 0xFF); }
inline constexpr int GetBValue(COLORREF c) { return static_cast<int>((c >> 16) & 0xFF); }
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;

struct SIZE {
  int32_t cx = 0;
  int32_t cy = 0;
};

/// Any object that can be selected into a DC: fonts, bitmaps, brushes. As
/// with GDI without strict handle types, the three share one handle type;
/// calls check the object's type when they use it.
struct GdiObject;
using HGDIOBJ = GdiObject*;
using HFONT = HGDIOBJ;
using HBITMAP = HGDIOBJ;
using HBRUSH = HGDIOBJ;

inline constexpr int FW_NORMAL = 400;
inline constexpr int FW_BOLD = 700;
inline constexpr uint32_t ANSI_CHARSET = 0;
inline constexpr uint32_t OUT_DEFAULT_PRECIS = 0;
inline constexpr uint32_t CLIP_DEFAULT_PRECIS = 0;
inline constexpr uint32_t DEFAULT_QUALITY = 0;

inline constexpr int BLACK_BRUSH = 4;
inline constexpr int SYSTEM_FONT = 13;
inline constexpr int DEFAULT_GUI_FONT = 17;
inline constexpr uint32_t TA_TOP = 0;
inline constexpr uint32_t TA_BOTTOM = 8;
inline constexpr uint32_t SRCCOPY = 0x00CC0020;

inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;

inline constexpr uint32_t BI_RGB = 0;
inline constexpr uint32_t DIB_RGB_COLORS = 0;

inline constexpr uint32_t DT_TOP = 0x0000;
inline constexpr uint32_t DT_LEFT = 0x0000;
inline constexpr uint32_t DT_CENTER = 0x0001;
inline constexpr uint32_t DT_RIGHT = 0x0002;
inline constexpr uint32_t DT_VCENTER = 0x0004;
inline constexpr uint32_t DT_BOTTOM = 0x0008;
inline constexpr uint32_t DT_WORDBREAK = 0x0010;
inline constexpr uint32_t DT_SINGLELINE = 0x0020;
inline constexpr uint32_t DT_NOCLIP = 0x0100;
inline constexpr uint32_t DT_NOPREFIX = 0x0800;

struct BITMAPINFOHEADER {
  uint32_t biSize = 0;
  int32_t biWidth = 0;
  /// Positive: rows bottom-up; negative: top-down.
  int32_t biHeight = 0;
  uint16_t biPlanes = 0;
  uint16_t biBitCount = 0;
  uint32_t biCompression = 0;
  uint32_t biSizeImage = 0;
  int32_t biXPelsPerMeter = 0;
  int32_t biYPelsPerMeter = 0;
  uint32_t biClrUsed = 0;
  uint32_t biClrImportant = 0;
};

struct RGBQUAD {
  uint8_t rgbBlue = 0;
  uint8_t rgbGreen = 0;
  uint8_t rgbRed = 0;
  uint8_t rgbReserved = 0;
};

struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};

/// A font (the face resolved and cached through fontconfig). Null when the
/// size is out of range or no font file can be read. Escapement,
/// orientation, character set, precisions, quality and pitch are accepted
/// and not used.
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, uint32_t italic,
                  uint32_t underline, uint32_t strikeOut, uint32_t charSet, uint32_t outPrecision,
                  uint32_t clipPrecision, uint32_t quality, uint32_t pitchAndFamily, const char* faceName);
/// The stock objects: SYSTEM_FONT (DejaVu Sans, cell height 16). Null for
/// other ids. Stock objects are never deleted.
HGDIOBJ GetStockObject(int id);
/// A memory DC (the argument is not used): the system font, black text,
/// white opaque background, and an empty stock bitmap until a DIB section is
/// selected.
HDC CreateCompatibleDC(HDC dc);
/// A DC drawing into caller-owned 32-bit pixels (blue, green, red, unused
/// bytes; rows top-down, pitch bytes apart). The pixels must outlive the
/// DC. Null for a null pointer or a bad size.
HDC CreatePixelDC(void* pixels, int width, int height, int pitch);
/// Deletes a DC; objects selected into it are released (and freed when
/// they were deleted meanwhile). Nonzero on success, 0 for a handle that is
/// not a live DC.
int DeleteDC(HDC dc);
/// A 32-bit BI_RGB DIB section; *bits receives its zeroed pixels (bottom-up
/// rows for a positive height). Null (and *bits null) for other formats, a
/// section handle, or a bad size.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, uint32_t usage, void** bits, void* section,
                         uint32_t offset);
/// A brush of one colour.
HBRUSH CreateSolidBrush(COLORREF colour);
/// Selects a font, bitmap or brush into the DC and returns the object of
/// that type it replaces. Null on failure (a bitmap can be selected into one
/// DC only).
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
/// Deletes a font, bitmap or brush; one still selected into a DC is freed
/// when the DC lets it go. Stock objects stay. Nonzero on success, 0 for a
/// handle that is not a live object.
int DeleteObject(HGDIOBJ object);
/// Fills the rectangle (clipped to the bitmap) with the brush's colour.
/// Nonzero on success.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
/// Set the text colour, the background colour (opaque mode) and the
/// background mode; each returns the previous value (CLR_INVALID or 0 for a
/// bad DC).
COLORREF SetTextColor(HDC dc, COLORREF colour);
COLORREF SetBkColor(HDC dc, COLORREF colour);
int SetBkMode(HDC dc, int mode);
/// The pixel's colour, CLR_INVALID outside the bitmap.
COLORREF GetPixel(HDC dc, int x, int y);
/// Sets the pixel; the colour set, or CLR_INVALID outside the bitmap.
COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour);
/// Draws count UTF-16 units (-1: up to the terminator) into the rectangle
/// with the format flags above. The height of the text drawn (for DT_VCENTER
/// and DT_BOTTOM single lines, the offset of its bottom from the rectangle's
/// top); 0 on failure.
int DrawTextW(HDC dc, const WCHAR* text, int count, RECT* rect, uint32_t format);
/// The width and cell height of count UTF-16 units on one line in the
/// DC's font. Nonzero on success.
int GetTextExtentPoint32W(HDC dc, const WCHAR* text, int count, SIZE* size);
/// Draws count bytes of Windows-1252 text with the cell's top left corner at
/// (x, y). Options and spacing must be 0 and null. Nonzero on success.
int ExtTextOutA(HDC dc, int x, int y, uint32_t options, const RECT* rect, const char* text, uint32_t count,
                const int* dx);

/// The stock objects of the progress-bar family of calls: BLACK_BRUSH and
/// DEFAULT_GUI_FONT (DejaVu Sans, em height 11) come through GetStockObject
/// as well.
/// Text alignment of TextOutA and ExtTextOutA: TA_TOP (the cell's top at
/// y, the default) or TA_BOTTOM (the cell's bottom at y). The previous
/// alignment; 0xFFFFFFFF (GDI_ERROR) for a bad DC or another value.
uint32_t SetTextAlign(HDC dc, uint32_t align);
/// Draws count bytes of Windows-1252 text at (x, y) in the DC's alignment.
/// Nonzero on success.
int TextOutA(HDC dc, int x, int y, const char* text, int count);
/// The width and cell height of count Windows-1252 bytes in the DC's font.
/// Nonzero on success.
int GetTextExtentPoint32A(HDC dc, const char* text, int count, SIZE* size);
/// Inverts the colours of the rectangle's pixels (clipped to the bitmap).
/// Nonzero on success.
int InvertRect(HDC dc, const RECT* rect);
/// Copies width x height pixels from (sx, sy) of source to (x, y) of dest,
/// clipped to both bitmaps. Only SRCCOPY. Nonzero on success.
int BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, uint32_t rop);
/// A black 32-bit bitmap of that size for memory DCs (the DC argument is
/// not used). Null for a bad size.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
/// The DC of a window's client area: a bitmap of the window's client size
/// that starts as a copy of the window's client image (black when new),
/// which BeginPaint hands out too once UseTextWindowDCs was called. Null for
/// something that is not a window. Give it back with ReleaseDC. The
/// window's owner thread.
HDC GetDC(HWND hwnd);
/// Gives back a DC of GetDC for that window: its pixels go into the
/// window's client image, which is presented. Nonzero on success.
int ReleaseDC(HWND hwnd, HDC dc);
/// Makes BeginPaint and EndPaint hand out the window DCs of GetDC (the
/// window layer's paint hooks), so what a window paints is what it shows.
/// Any thread; installing twice changes nothing.
void UseTextWindowDCs();
/// Loads the font libraries, reads fontconfig's configuration and the
/// system font's file now, so that the first DC and the first text drawn
/// do not wait for them. True when fonts can
/// be found. Any thread; once done, later calls return at once.
bool PrepareFonts();

}  // namespace Platform
