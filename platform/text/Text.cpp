#include "platform/text/Text.h"

#include <ft2build.h>
#include <freetype/freetype.h>
#include <freetype/ftoutln.h>
#include <freetype/ftsynth.h>
#include <freetype/tttables.h>
#include <fontconfig/fontconfig.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/AddressRoom.h"
#include "platform/AsciiCase.h"
#include "platform/OtherUsers.h"
#include "platform/WindowBackend.h"

namespace Platform {

namespace {

constexpr int kMaxFontPixels = 2048;
constexpr int kMaxBitmapSide = 16384;
constexpr uint64_t kMaxBitmapBytes = 256ull << 20;
constexpr const char* kFallbackFamily = "DejaVu Sans";
constexpr int kSystemFontHeight = 16;
constexpr int kGuiFontHeight = -11;

}  // namespace

enum class ObjectType { Font, Bitmap, Brush };

struct GdiObject {
  explicit GdiObject(ObjectType t) : type(t) {}
  virtual ~GdiObject() = default;
  ObjectType type;
  int selections = 0;     // DCs it is selected into
  bool deleted = false;   // DeleteObject came while it was selected
  bool stock = false;
};

namespace {

/// A font file's bytes, read once and kept for the life of the process.
struct FontFile {
  std::vector<uint8_t> bytes;
};

/// What a face name and style resolve to.
struct FaceChoice {
  std::shared_ptr<FontFile> file;
  int index = 0;
};

/// One rendered glyph: monochrome bits (one bit a pixel, top row first),
/// its offset from the pen on the baseline and the pen's advance.
struct Glyph {
  std::vector<uint8_t> bits;
  int pitch = 0;
  int width = 0;
  int rows = 0;
  int left = 0;
  int top = 0;
  int advance = 0;
};

}  // namespace

struct FontObject : GdiObject {
  FontObject() : GdiObject(ObjectType::Font) {}
  ~FontObject() override {
    if (face) FT_Done_Face(face);
  }
  FaceChoice choice;
  FT_Face face = nullptr;
  bool synthBold = false;    // the face is not bold: outlines are emboldened
  bool synthItalic = false;  // the face is upright: outlines are slanted
  int ascent = 0;
  int descent = 0;
  bool underline = false;
  bool strikeOut = false;
  int underlineTop = 0;        // below the cell's top
  int underlineThickness = 1;
  int strikeTop = 0;
  int strikeThickness = 1;
  std::unordered_map<uint32_t, Glyph> glyphs;
  int Height() const { return ascent + descent; }
};

struct BitmapObject : GdiObject {
  BitmapObject() : GdiObject(ObjectType::Bitmap) {}
  std::unique_ptr<uint8_t[]> owned;
  uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int pitch = 0;
  bool bottomUp = false;
  /// For a window DC's bitmap, once it holds the window's pixels: one byte
  /// a pixel (rows top-down, width apart), set for every pixel drawn
  /// through the DC; null for other bitmaps.
  std::unique_ptr<uint8_t[]> drawn;
  uint8_t* Row(int y) const {
    const int row = bottomUp ? height - 1 - y : y;
    return pixels + static_cast<ptrdiff_t>(row) * pitch;
  }
  /// Notes the pixels [left, right) x [top, bottom), inside the bitmap, as
  /// drawn.
  void MarkDrawn(int left, int top, int right, int bottom) const {
    if (!drawn || left >= right) return;
    for (int y = top; y < bottom; ++y)
      std::memset(drawn.get() + static_cast<size_t>(y) * width + left, 1, static_cast<size_t>(right - left));
  }
};

struct BrushObject : GdiObject {
  BrushObject() : GdiObject(ObjectType::Brush) {}
  COLORREF colour = 0;
};

struct DeviceContext {
  FontObject* font = nullptr;
  BitmapObject* bitmap = nullptr;
  BrushObject* brush = nullptr;
  BitmapObject* ownBitmap = nullptr;  // the pixel DC's wrapper, freed with it
  COLORREF textColour = 0;
  COLORREF bkColour = 0xFFFFFF;
  int bkMode = OPAQUE;
  uint32_t textAlign = TA_TOP;
  /// The window of a window DC (its own bitmap holds a copy of the
  /// window's client image until ReleaseDC puts it back); 0 otherwise.
  HWND window = 0;
  /// A window DC whose pixels are not taken from the window yet: the copy
  /// is made at the first call that uses the DC's pixels, so that a DC
  /// nobody draws with (a paint DC of a window drawn by other means) costs
  /// no copy.
  bool windowPending = false;
};

namespace {

/// Everything the layer shares, behind one lock.
struct TextState {
  std::mutex mutex;
  FT_Library library = nullptr;
  bool fontconfigReady = false;
  std::map<std::string, std::shared_ptr<FontFile>> files;
  std::map<std::string, FaceChoice> choices;
  std::unordered_set<const void*> objects;  // live objects and DCs
  FontObject* systemFont = nullptr;
  FontObject* guiFont = nullptr;
  BitmapObject emptyBitmap;
  BrushObject whiteBrush;
  BrushObject blackBrush;
};

TextState& State() {
  static TextState* state = [] {
    auto* s = new TextState;
    s->emptyBitmap.stock = true;
    s->whiteBrush.stock = true;
    s->whiteBrush.colour = 0xFFFFFF;
    s->blackBrush.stock = true;
    return s;
  }();
  return *state;
}

bool Live(TextState& s, const void* p) { return p && s.objects.count(p) != 0; }

std::string Lower(const char* text) {
  std::string out(text ? text : "");
  for (char& c : out) c = AsciiLower(c);
  return out;
}

/// fontconfig does not survive running out of memory: it crashes, in the
/// reading of its configuration and in its matching alike. Under an
/// address-space limit every call into it is made only with
/// kFontconfigRoom to spare and under the start lock (see AddressRoom.h),
/// so that a driver starting beside it cannot take that room meanwhile;
/// without that room the call is not made (the font is not found; the next
/// call asks again). Without a limit it costs nothing.
class FontconfigCall {
public:
  FontconfigCall() {
    if (AddressSpaceRoom() == SIZE_MAX) return;
    mStart = std::unique_lock<std::mutex>(LargeStartLock());
    mRoom = AddressSpaceRoom() >= kFontconfigRoom;
  }
  /// Whether the call may be made.
  explicit operator bool() const { return mRoom; }

private:
  static constexpr size_t kFontconfigRoom = size_t{32} << 20;
  std::unique_lock<std::mutex> mStart;
  bool mRoom = true;
};

bool EnsureLibraries(TextState& s) {
  if (!s.library && FT_Init_FreeType(&s.library) != 0) {
    s.library = nullptr;
    return false;
  }
  // fontconfig's configuration belongs to the whole process: a host or
  // another library may hold it, so the layer never finalises it (only a
  // program's own exit may), also not when its library is unloaded. The
  // layer holds no fontconfig object between calls.
  if (!s.fontconfigReady) {
#if defined(__SANITIZE_ADDRESS__)
    // What the configuration keeps for the process's life is no leak;
    // fontconfig holds some of it where the leak checker cannot see it.
    __lsan::ScopedDisabler configurationLivesOn;
#endif
    FontconfigCall call;
    // Root working in another user's folders (an install made for them)
    // loads only the system's configuration: that user's fonts.conf, fonts
    // and caches (below HOME and the XDG folders) would steer where root
    // reads and writes. fontconfig leaves them all alone once home folders
    // are off. Everyone else keeps their own.
    if (call && WorksInAnotherUsersFolders()) FcConfigEnableHome(FcFalse);
    s.fontconfigReady = call && FcInit() == FcTrue;
  }
  return s.fontconfigReady;
}

/// Whether an installed font carries the family name (any case).
bool FamilyInstalled(const std::string& family) {
  FontconfigCall call;
  if (!call) return false;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return false;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* set = objects ? FcFontList(nullptr, pattern, objects) : nullptr;
  const bool found = set && set->nfont > 0;
  if (set) FcFontSetDestroy(set);
  if (objects) FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return found;
}

std::shared_ptr<FontFile> ReadFontFile(TextState& s, const std::string& path) {
  auto it = s.files.find(path);
  if (it != s.files.end()) return it->second;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return nullptr;
  auto file = std::make_shared<FontFile>();
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
    file->bytes.insert(file->bytes.end(), buffer, buffer + n);
    if (file->bytes.size() > (64u << 20)) break;  // no font file is this big
  }
  std::fclose(f);
  if (file->bytes.empty() || file->bytes.size() > (64u << 20)) return nullptr;
  s.files.emplace(path, file);
  return file;
}

/// The font file for a face name and style, through the cache.
bool ChooseFace(TextState& s, const char* faceName, bool bold, bool italic, FaceChoice* out) {
  const std::string requested = Lower(faceName);
  const std::string key = requested + (bold ? "|b" : "|r") + (italic ? "i" : "n");
  auto it = s.choices.find(key);
  if (it != s.choices.end()) {
    *out = it->second;
    return true;
  }
  if (!EnsureLibraries(s)) return false;
  const std::string family = !requested.empty() && FamilyInstalled(faceName) ? std::string(faceName)
                                                                              : std::string(kFallbackFamily);
  FontconfigCall call;
  if (!call) return false;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return false;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddInteger(pattern, FC_WIDTH, FC_WIDTH_NORMAL);
  FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return false;
  // The match reports the asked-for weight and slant when fontconfig would
  // synthesise them, so the font file itself tells what must be made.
  FcChar8* path = nullptr;
  int index = 0;
  const bool havePath = FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path;
  FcPatternGetInteger(match, FC_INDEX, 0, &index);
  FaceChoice choice;
  if (havePath) choice.file = ReadFontFile(s, reinterpret_cast<const char*>(path));
  FcPatternDestroy(match);
  if (!choice.file) return false;
  choice.index = index;
  s.choices.emplace(key, choice);
  *out = choice;
  return true;
}

int RoundDiv(int64_t num, int64_t den) {
  if (den <= 0) return 0;
  return static_cast<int>(num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den));
}

FontObject* MakeFont(TextState& s, int height, int width, int weight, bool italic, bool underline, bool strikeOut,
                     const char* faceName) {
  if (height < -kMaxFontPixels || height > kMaxFontPixels || width < -kMaxFontPixels || width > kMaxFontPixels)
    return nullptr;
  const bool bold = weight >= 600;
  FaceChoice choice;
  if (!ChooseFace(s, faceName, bold, italic, &choice)) return nullptr;
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(s.library, choice.file->bytes.data(), static_cast<FT_Long>(choice.file->bytes.size()),
                         choice.index, &face) != 0)
    return nullptr;
  auto font = std::make_unique<FontObject>();
  font->face = face;
  font->choice = choice;
  if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) return nullptr;
  const int upem = face->units_per_EM;
  const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  int winAscent = os2 && os2->version != 0xFFFF ? os2->usWinAscent : face->ascender;
  int winDescent = os2 && os2->version != 0xFFFF ? os2->usWinDescent : -face->descender;
  if (winAscent + winDescent <= 0) {
    winAscent = upem * 4 / 5;
    winDescent = upem - winAscent;
  }
  const int cellUnits = winAscent + winDescent;
  const bool faceBold = (face->style_flags & FT_STYLE_FLAG_BOLD) || (os2 && os2->version != 0xFFFF && os2->usWeightClass >= 600);
  font->synthBold = bold && !faceBold;
  font->synthItalic = italic && !(face->style_flags & FT_STYLE_FLAG_ITALIC);
  int em;
  if (height < 0) {
    em = -height;
    font->ascent = RoundDiv(static_cast<int64_t>(winAscent) * em, upem);
    font->descent = RoundDiv(static_cast<int64_t>(winDescent) * em, upem);
  } else {
    const int cell = height == 0 ? kSystemFontHeight : height;
    em = RoundDiv(static_cast<int64_t>(cell) * upem, cellUnits);
    font->ascent = RoundDiv(static_cast<int64_t>(cell) * winAscent, cellUnits);
    font->descent = cell - font->ascent;
  }
  em = std::clamp(em, 1, kMaxFontPixels);
  int xEm = em;
  if (width != 0) {
    const int average = os2 && os2->version != 0xFFFF && os2->xAvgCharWidth > 0 ? os2->xAvgCharWidth : upem / 2;
    xEm = std::clamp(RoundDiv(static_cast<int64_t>(width < 0 ? -width : width) * upem, average), 1,
                     kMaxFontPixels * 4);
  }
  if (FT_Set_Pixel_Sizes(face, static_cast<FT_UInt>(xEm), static_cast<FT_UInt>(em)) != 0) return nullptr;
  font->underline = underline;
  font->strikeOut = strikeOut;
  const int thickness = std::max(1, RoundDiv(static_cast<int64_t>(face->underline_thickness) * em, upem));
  font->underlineThickness = thickness;
  font->underlineTop =
      std::min(font->Height() - thickness, font->ascent - RoundDiv(static_cast<int64_t>(face->underline_position) * em, upem));
  font->underlineTop = std::max(0, font->underlineTop);
  int strikeUnits = upem * 26 / 100, strikeSize = face->underline_thickness;
  if (os2 && os2->version != 0xFFFF && os2->yStrikeoutSize > 0) {
    strikeUnits = os2->yStrikeoutPosition;
    strikeSize = os2->yStrikeoutSize;
  }
  font->strikeThickness = std::max(1, RoundDiv(static_cast<int64_t>(strikeSize) * em, upem));
  font->strikeTop = std::max(0, font->ascent - RoundDiv(static_cast<int64_t>(strikeUnits) * em, upem));
  return font.release();
}

/// The glyph of a character, rendered on first use.
const Glyph& GlyphOf(FontObject& font, uint32_t code) {
  auto it = font.glyphs.find(code);
  if (it != font.glyphs.end()) return it->second;
  Glyph& glyph = font.glyphs[code];
  if (code < 0x20 || code == 0x7F) return glyph;  // control characters: nothing
  FT_Face face = font.face;
  const FT_UInt index = FT_Get_Char_Index(face, code);
  if (FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO) != 0) return glyph;
  FT_GlyphSlot slot = face->glyph;
  if (font.synthItalic) FT_GlyphSlot_Oblique(slot);
  if (font.synthBold) FT_GlyphSlot_Embolden(slot);
  glyph.advance = static_cast<int>((slot->advance.x + 32) >> 6);
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) return glyph;
  const FT_Bitmap& b = slot->bitmap;
  if (b.pixel_mode != FT_PIXEL_MODE_MONO || b.width == 0 || b.rows == 0) return glyph;
  glyph.width = static_cast<int>(b.width);
  glyph.rows = static_cast<int>(b.rows);
  glyph.pitch = (glyph.width + 7) / 8;
  glyph.left = slot->bitmap_left;
  glyph.top = slot->bitmap_top;
  glyph.bits.resize(static_cast<size_t>(glyph.pitch) * glyph.rows);
  for (int y = 0; y < glyph.rows; ++y) {
    const unsigned char* row = b.pitch >= 0 ? b.buffer + static_cast<ptrdiff_t>(y) * b.pitch
                                            : b.buffer + static_cast<ptrdiff_t>(glyph.rows - 1 - y) * -b.pitch;
    std::memcpy(glyph.bits.data() + static_cast<size_t>(y) * glyph.pitch, row, static_cast<size_t>(glyph.pitch));
  }
  return glyph;
}

/// Reads UTF-16 units as characters (a lone surrogate stands for itself).
struct Utf16Reader {
  const WCHAR* text;
  int count;
  int pos = 0;
  bool Next(uint32_t* code) {
    if (pos >= count) return false;
    uint32_t c = text[pos++];
    if (c >= 0xD800 && c <= 0xDBFF && pos < count && text[pos] >= 0xDC00 && text[pos] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint32_t>(text[pos]) - 0xDC00);
      ++pos;
    }
    *code = c;
    return true;
  }
};

int RunWidth(FontObject& font, const WCHAR* text, int count) {
  Utf16Reader reader{text, count};
  int width = 0;
  uint32_t code;
  while (reader.Next(&code)) width += GlyphOf(font, code).advance;
  return width;
}

/// The area pixels may be written to: the bitmap, cut by an optional clip.
struct Clip {
  int left, top, right, bottom;
};

Clip BitmapClip(const BitmapObject& b) { return {0, 0, b.width, b.height}; }

Clip Intersect(Clip a, const RECT& r) {
  return {std::max(a.left, r.left), std::max(a.top, r.top), std::min(a.right, r.right), std::min(a.bottom, r.bottom)};
}

void PutPixel(const BitmapObject& b, int x, int y, COLORREF colour) {
  uint8_t* p = b.Row(y) + static_cast<ptrdiff_t>(x) * 4;
  p[0] = static_cast<uint8_t>(GetBValue(colour));
  p[1] = static_cast<uint8_t>(GetGValue(colour));
  p[2] = static_cast<uint8_t>(GetRValue(colour));
  p[3] = 0;
  if (b.drawn) b.drawn[static_cast<size_t>(y) * b.width + x] = 1;
}

void FillClipped(const BitmapObject& b, Clip clip, int left, int top, int right, int bottom, COLORREF colour) {
  left = std::max(left, clip.left);
  top = std::max(top, clip.top);
  right = std::min(right, clip.right);
  bottom = std::min(bottom, clip.bottom);
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) PutPixel(b, x, y, colour);
}

/// Draws one line of text with its cell's top left corner at (x, y).
void DrawRun(DeviceContext& dc, const WCHAR* text, int count, int x, int y, Clip clip) {
  FontObject& font = *dc.font;
  const BitmapObject& b = *dc.bitmap;
  if (clip.left >= clip.right || clip.top >= clip.bottom) return;
  const int width = RunWidth(font, text, count);
  if (dc.bkMode == OPAQUE) FillClipped(b, clip, x, y, x + width, y + font.Height(), dc.bkColour);
  const int baseline = y + font.ascent;
  int pen = x;
  Utf16Reader reader{text, count};
  uint32_t code;
  while (reader.Next(&code)) {
    const Glyph& g = GlyphOf(font, code);
    const int gx = pen + g.left, gy = baseline - g.top;
    for (int row = 0; row < g.rows; ++row) {
      const int py = gy + row;
      if (py < clip.top || py >= clip.bottom) continue;
      const uint8_t* bits = g.bits.data() + static_cast<size_t>(row) * g.pitch;
      for (int col = 0; col < g.width; ++col) {
        const int px = gx + col;
        if (px < clip.left || px >= clip.right) continue;
        if (bits[col >> 3] & (0x80 >> (col & 7))) PutPixel(b, px, py, dc.textColour);
      }
    }
    pen += g.advance;
  }
  if (font.underline)
    FillClipped(b, clip, x, y + font.underlineTop, x + width, y + font.underlineTop + font.underlineThickness,
                dc.textColour);
  if (font.strikeOut)
    FillClipped(b, clip, x, y + font.strikeTop, x + width, y + font.strikeTop + font.strikeThickness,
                dc.textColour);
}

bool Blank(WCHAR c) { return c == u' ' || c == u'\t'; }

struct Line {
  int start;
  int count;
};

/// Splits text into the lines DrawTextW draws.
void BreakLines(FontObject& font, const WCHAR* text, int count, uint32_t format, int maxWidth,
                std::vector<Line>* lines) {
  if (format & DT_SINGLELINE) {
    lines->push_back({0, count});
    return;
  }
  int start = 0;
  while (start <= count) {
    int end = start;
    while (end < count && text[end] != u'\n' && text[end] != u'\r') ++end;
    // One paragraph [start, end): broken at blanks when asked.
    int lineStart = start;
    if (format & DT_WORDBREAK) {
      int pos = lineStart;
      while (true) {
        // Grow the line word by word while it fits.
        int lineEnd = pos;  // end of the last word that fits
        int scan = pos;
        int fitted = -1;
        while (scan < end) {
          int wordEnd = scan;
          while (wordEnd < end && Blank(text[wordEnd])) ++wordEnd;
          while (wordEnd < end && !Blank(text[wordEnd])) ++wordEnd;
          const int w = RunWidth(font, text + lineStart, wordEnd - lineStart);
          if (w > maxWidth && fitted >= 0) break;
          fitted = wordEnd;
          lineEnd = wordEnd;
          scan = wordEnd;
        }
        if (scan >= end) {
          lines->push_back({lineStart, end - lineStart});
          break;
        }
        lines->push_back({lineStart, lineEnd - lineStart});
        pos = lineEnd;
        while (pos < end && Blank(text[pos])) ++pos;
        lineStart = pos;
        if (pos >= end) break;
      }
    } else {
      lines->push_back({start, end - start});
    }
    if (end >= count) break;
    start = end + ((text[end] == u'\r' && end + 1 < count && text[end + 1] == u'\n') ? 2 : 1);
    if (start == count) {
      lines->push_back({count, 0});  // a break at the very end starts an empty line
      break;
    }
  }
}

template <typename T>
T* LiveAs(TextState& s, GdiObject* object, ObjectType type) {
  if (!object || (!object->stock && !Live(s, object)) || object->type != type) return nullptr;
  return static_cast<T*>(object);
}

void FreeObject(TextState& s, GdiObject* object) {
  s.objects.erase(object);
  delete object;
}

/// Drops one selection of an object; frees it when it was deleted meanwhile.
void Deselect(TextState& s, GdiObject* object) {
  if (!object || object->stock) return;
  if (--object->selections == 0 && object->deleted) FreeObject(s, object);
}

FontObject* SystemFont(TextState& s) {
  if (!s.systemFont) {
    s.systemFont = MakeFont(s, kSystemFontHeight, 0, FW_NORMAL, false, false, false, kFallbackFamily);
    if (s.systemFont) s.systemFont->stock = true;
  }
  return s.systemFont;
}

HDC NewDC(TextState& s) {
  auto* dc = new DeviceContext;
  dc->font = SystemFont(s);
  dc->bitmap = &s.emptyBitmap;
  dc->brush = &s.whiteBrush;
  s.objects.insert(dc);
  return dc;
}

// A copy of the window's client image as a top-down bitmap of the given
// size (the part outside the image stays black); null when there is no
// memory for it. Takes the client image's lock: never called under the
// text lock, since a caller may draw text while it holds the client image.
std::unique_ptr<uint8_t[]> CopyClientImage(HWND window, int width, int height, int pitch) {
  const size_t bytes = static_cast<size_t>(pitch) * static_cast<size_t>(height);
  std::unique_ptr<uint8_t[]> pixels(new (std::nothrow) uint8_t[bytes]());
  if (!pixels) return nullptr;
  ClientImage image(window);
  const auto* shown = reinterpret_cast<const uint8_t*>(image.Pixels());
  const int rows = std::min(height, image.Height());
  const size_t rowBytes = static_cast<size_t>(std::min(width, image.Width())) * 4;
  for (int y = 0; shown && y < rows; ++y)
    std::memcpy(pixels.get() + static_cast<size_t>(y) * pitch, shown + static_cast<size_t>(y) * image.Pitch(),
                rowBytes);
  return pixels;
}

/// The pixels of a window DC's first use: a copy of the window's client
/// image and a cleared drawn mask.
struct WindowPixels {
  std::unique_ptr<uint8_t[]> pixels;
  std::unique_ptr<uint8_t[]> drawn;
};

// Gives a pending window DC the pixels copied from its window, nothing
// drawn yet.
void InstallWindowPixels(DeviceContext& dc, WindowPixels taken) {
  dc.windowPending = false;
  BitmapObject& b = *dc.ownBitmap;
  b.owned = std::move(taken.pixels);
  b.pixels = b.owned.get();
  b.drawn = std::move(taken.drawn);
}

// The DC of handle while it lives, without taking a pending window DC's
// pixels; null otherwise.
DeviceContext* LiveDCAsIs(TextState& s, HDC dc) { return Live(s, dc) ? dc : nullptr; }

// The DC of handle while it lives, its pixels ready for use; null
// otherwise (also when a window DC's pixels find no memory). lock holds the
// text lock. A window DC's first use copies the window's client image with
// the text lock given back meanwhile, so the text lock is never held while
// waiting for a client image; *relocked (when given) is set then, and any
// DC or object the caller found before must be found again.
DeviceContext* LiveDC(TextState& s, std::unique_lock<std::mutex>& lock, HDC handle, bool* relocked = nullptr) {
  for (;;) {
    DeviceContext* dc = LiveDCAsIs(s, handle);
    if (!dc || !dc->windowPending) return dc;
    if (relocked) *relocked = true;
    const HWND window = dc->window;
    const int width = dc->ownBitmap->width, height = dc->ownBitmap->height, pitch = dc->ownBitmap->pitch;
    lock.unlock();
    WindowPixels taken;
    taken.pixels = CopyClientImage(window, width, height, pitch);
    if (taken.pixels)
      taken.drawn.reset(new (std::nothrow) uint8_t[static_cast<size_t>(width) * static_cast<size_t>(height)]());
    lock.lock();
    if (!taken.drawn) return nullptr;
    // The DC may have been given back meanwhile, or used by another call
    // that took the pixels first; a copy from the same window and of the
    // same size serves any DC still waiting for them.
    dc = LiveDCAsIs(s, handle);
    if (dc && dc->windowPending && dc->window == window && dc->ownBitmap->width == width &&
        dc->ownBitmap->height == height && dc->ownBitmap->pitch == pitch)
      InstallWindowPixels(*dc, std::move(taken));
  }
}

// Characters 0x80-0x9F of Windows-1252; the unassigned ones keep their value.
constexpr uint16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

bool PrepareFonts() {
  TextState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Every DC starts with the system font: its file is read now too.
  return EnsureLibraries(s) && SystemFont(s) != nullptr;
}

HFONT CreateFontA(int height, int width, int, int, int weight, uint32_t italic, uint32_t underline,
                  uint32_t strikeOut, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, const char* faceName) {
  TextState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!EnsureLibraries(s)) return nullptr;
  FontObject* font = MakeFont(s, height, width, weight, italic != 0, underline != 0, strikeOut != 0, faceName);
  if (font) s.objects.insert(font);
  return font;
}

HGDIOBJ GetStockObject(int id) {
  TextState& s = State();
  if (id == BLACK_BRUSH) return &s.blackBrush;
  if (id != SYSTEM_FONT && id != DEFAULT_GUI_FONT) return nullptr;
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!EnsureLibraries(s)) return nullptr;
  if (id == SYSTEM_FONT) return SystemFont(s);
  if (!s.guiFont) {
    s.guiFont = MakeFont(s, kGuiFontHeight, 0, FW_NORMAL, false, false, false, kFallbackFamily);
    if (s.guiFont) s.guiFont->stock = true;
  }
  return s.guiFont;
}

HDC CreateCompatibleDC(HDC) {
  TextState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!EnsureLibraries(s)) return nullptr;
  return NewDC(s);
}

HDC CreatePixelDC(void* pixels, int width, int height, int pitch) {
  if (!pixels || width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide ||
      pitch < width * 4)
    return nullptr;
  TextState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!EnsureLibraries(s)) return nullptr;
  auto* bitmap = new BitmapObject;
  bitmap->pixels = static_cast<uint8_t*>(pixels);
  bitmap->width = width;
  bitmap->height = height;
  bitmap->pitch = pitch;
  bitmap->selections = 1;
  HDC dc = NewDC(s);
  dc->bitmap = bitmap;
  dc->ownBitmap = bitmap;
  return dc;
}

int DeleteDC(HDC handle) {
  TextState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  DeviceContext* dc = LiveDCAsIs(s, handle);
  if (!dc) return 0;
  s.objects.erase(dc);
  if (dc->ownBitmap) {
    delete dc->ownBitmap;
  } else {
    Deselect(s, dc->bitmap);
  }
  Deselect(s, dc->font);
  Deselect(s, dc->brush);
  delete dc;
  return 1;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, uint32_t usage, void** bits, void* section, uint32_t) {
  if (bits) *bits = nullptr;
  if (!info || usage != DIB_RGB_COLORS || section) return nullptr;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biPlanes != 1 || h.biBitCount != 32 || h.biCompression != BI_RGB)
    return nullptr;
  const int64_t width = h.biWidth, height = h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
  if (width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide ||
      static_cast<uint64_t>(width * height * 4) > kMaxBitmapBytes)
    return nullptr;
  auto bitmap = std::make_unique<BitmapObject>();
  bitmap->owned.reset(new (std::nothrow) uint8_t[static_cast<size_t>(width * height * 4)]());
  if (!bitmap->owned) return nullptr;
  bitmap->pixels = bitmap->owned.get();
  bitmap->width = static_cast<int>(width);
  bitmap->height = static_cast<int>(height);
  bitmap->pitch = static_cast<int>(width * 4);
  bitmap->bottomUp = h.biHeight > 0;
  TextState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (bits) *bits = bitmap->pixels;
  s.objects.insert(bitmap.get());
  return bitmap.release();
}

HBRUSH CreateSolidBrush(COLORREF colour) {
  auto* brush = new BrushObject;
  brush->colour = colour & 0xFFFFFF;
  TextState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.objects.insert(brush);
  return brush;
}

HGDIOBJ SelectObject(HDC handle, HGDIOBJ object) {
  TextState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  DeviceContext* dc = LiveDCAsIs(s, handle);
  if (!dc || !object || (!object->stock && !Live(s, object)) || object->deleted) return nullptr;
  GdiObject* previous = nullptr;
  switch (object->type) {
    case ObjectType::Font:
      previous = dc->font;
      dc->font = static_cast<FontObject*>(object);
      break;
    case ObjectType::Bitmap: {
      if (dc->ownBitmap) return nullptr;  // a pixel DC keeps its pixels
      if (object != dc->bitmap && !object->stock && object->selections > 0) return nullptr;
      previous = dc->bitmap;
      dc->bitmap = static_cast<BitmapObject*>(object);
      break;
    }
    case ObjectType::Brush:
      previous = dc->brush;
      dc->brush = static_cast<BrushObject*>(object);
      break;
  }
  if (!object->stock) ++object->selections;
  // The previous object stays valid for the caller: deleted ones were
  // freed only when they were also no longer selected.
  if (previous && !previous->stock) {
    if (--previous->selections == 0 && previous->deleted) {
      FreeObject(s, previous);
      previous = nullptr;
    }
  }
  return previous;
}

int DeleteObject(HGDIOBJ object) {
  TextState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!object) return 0;
  if (object->stock) return 1;
  if (!Live(s, object) || object->deleted) return 0;
  if (object->selections > 0) {
    object->deleted = true;
    return 1;
  }
  FreeObject(s, object);
  return 1;
}

int FillRect(HDC handle, const RECT* rect, HBRUSH brush) {
  TextState& s = State();
  std::unique_lock<std::mutex> lock(s.mutex);
  DeviceContext* dc = LiveDC(s, lock, handle);
  BrushObject* b = LiveAs<BrushObject>(s, brush, ObjectType::Brush);
  if (!dc || !rect || !b) return 0;
  FillClipped(*dc->bitmap, BitmapClip(*dc->bitmap), rect->left, rect->top, rect->right, rect->bottom, b->colour);
  return 1;
}

COLORREF SetTextColor(HDC handle, COLORREF colour) {
  TextState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  DeviceContext* dc = LiveDCAsIs(s, handle);
  if (!dc) return CLR_INVALID;
  const COLORREF previous = dc->textColour;
  dc->textColour = colour & 0xFFFFFF;
  return previous;
}

COLORREF SetBkColor(HDC handle, COLORREF colour) {
  TextState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  DeviceContext* dc = LiveDCAsIs(s, handle);
  if (!dc) return CLR_INVALID;
  const COLORREF previous = dc->bkColour;
  dc->bkColour = colour & 0xFFFFFF;
  return previous;
}

int SetBkMode(HDC handle, int mode) {
  TextState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  DeviceContext* dc = LiveDCAsIs(s, handle);
  if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  const int previous = dc->bkMode;
  dc->bkMode = mode;
  return previous;
}

COLORREF GetPixel(HDC handle, int x, int y) {
  TextState& s = State();
  std::unique_lock<std::mutex> lock(s.mutex);
  DeviceContext* dc = LiveDC(s, lock, handle);
  if (!dc || x < 0 || y < 0 || x >= dc->bitmap->width || y >= dc->bitmap->height) return CLR_INVALID;
  const uint8_t* p = dc->bitmap->Row(y) + static_cast<ptrdiff_t>(x) * 4;
  return RGB(p[2], p[1], p[0]);
}

COLORREF SetPixel(HDC handle, int x, int y, COLORREF colour) {
  TextState& s = State();
  std::unique_lock<std::mutex> lock(s.mutex);
  DeviceContext* dc = LiveDC(s, lock, handle);
  if (!dc || x < 0 || y < 0 || x >= dc->bitmap->width || y >= dc->bitmap->height) return CLR_INVALID;
  PutPixel(*dc->bitmap, x, y, colour);
  return colour & 0xFFFFFF;
}

int DrawTextW(HDC handle, const WCHAR* text, int count, RECT* rect, uint32_t format) {
  if (!text || !rect || count < -1) return 0;
  if (count == -1) {
    count = 0;
    while (text[count]) ++count;
  }
  TextState& s = State();
  std::unique_lock<std::mutex> lock(s.mutex);
  DeviceContext* dc = LiveDC(s, lock, handle);
  if (!dc || !dc->font) return 0;
  if (count == 0) return 0;
  FontObject& font = *dc->font;
  std::vector<Line> lines;
  BreakLines(font, text, count, format, rect->right - rect->left, &lines);
  const int lineHeight = font.Height();
  int y = rect->top;
  if (format & DT_SINGLELINE) {
    if (format & DT_BOTTOM)
      y = rect->bottom - lineHeight;
    else if (format & DT_VCENTER)
      y = rect->top + (rect->bottom - rect->top - lineHeight) / 2;
  }
  Clip clip = BitmapClip(*dc->bitmap);
  if (!(format & DT_NOCLIP)) clip = Intersect(clip, *rect);
  const int firstY = y;
  for (const Line& line : lines) {
    const int width = RunWidth(font, text + line.start, line.count);
    int x = rect->left;
    if (format & DT_CENTER)
      x = rect->left + (rect->right - rect->left - width) / 2;
    else if (format & DT_RIGHT)
      x = rect->right - width;
    DrawRun(*dc, text + line.start, line.count, x, y, clip);
    y += lineHeight;
  }
  if ((format & DT_SINGLELINE) && (format & (DT_VCENTER | DT_BOTTOM))) return y - rect->top;
  return y - firstY;
}

int GetTextExtentPoint32W(HDC handle, const WCHAR* text, int count, SIZE* size) {
  if (!size || count < 0 || (!text && count > 0)) return 0;
  TextState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  DeviceContext* dc = LiveDCAsIs(s, handle);
  if (!dc || !dc->font) return 0;
  size->cx = RunWidth(*dc->font, text, count);
  size->cy = dc->font->Height();
  return 1;
}

int ExtTextOutA(HDC handle, int x, int y, uint32_t options, const RECT*, const char* text, uint32_t count,
                const int* dx) {
  if (options != 0 || dx || (!text && count > 0) || count > (1u << 20)) return 0;
  // Short texts (the usual case, drawn every frame) convert on the stack.
  WCHAR local[256];
  std::vector<WCHAR> heap;
  WCHAR* wide = local;
  if (count > std::size(local)) {
    heap.resize(count);
    wide = heap.data();
  }
  for (uint32_t i = 0; i < count; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    wide[i] = byte >= 0x80 && byte <= 0x9F ? kWindows1252High[byte - 0x80] : byte;
  }
  TextState& s = State();
  std::unique_lock<std::mutex> lock(s.mutex);
  DeviceContext* dc = LiveDC(s, lock, handle);
  if (!dc || !dc->font) return 0;
  if (dc->textAlign == TA_BOTTOM) y -= dc->font->Height();
  DrawRun(*dc, wide, static_cast<int>(count), x, y, BitmapClip(*dc->bitmap));
  return 1;
}

namespace {

/// Windows-1252 bytes as UTF-16 units.
std::vector<WCHAR> WidenAnsi(const char* text, int count) {
  std::vector<WCHAR> wide(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    wide[static_cast<size_t>(i)] = byte >= 0x80 && byte <= 0x9F ? kWindows1252High[byte - 0x80] : byte;
  }
  return wide;
}

HDC AcquirePaintDC(HWND hwnd) { return GetDC(hwnd); }
void ReleasePaintDC(HWND hwnd, HDC dc) { ReleaseDC(hwnd, dc); }

}  // namespace

uint32_t SetTextAlign(HDC handle, uint32_t align) {
  TextState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  DeviceContext* dc = LiveDCAsIs(s, handle);
  if (!dc || (align != TA_TOP && align != TA_BOTTOM)) return 0xFFFFFFFFu;
  const uint32_t previous = dc->textAlign;
  dc->textAlign = align;
  return previous;
}

int TextOutA(HDC dc, int x, int y, const char* text, int count) {
  if (count < 0 || (!text && count > 0) || count > (1 << 20)) return 0;
  return ExtTextOutA(dc, x, y, 0, nullptr, text, static_cast<uint32_t>(count), nullptr);
}

int GetTextExtentPoint32A(HDC dc, const char* text, int count, SIZE* size) {
  if (!size || count < 0 || (!text && count > 0) || count > (1 << 20)) return 0;
  const std::vector<WCHAR> wide = WidenAnsi(text, count);
  return GetTextExtentPoint32W(dc, wide.data(), count, size);
}

int InvertRect(HDC handle, const RECT* rect) {
  TextState& s = State();
  std::unique_lock<std::mutex> lock(s.mutex);
  DeviceContext* dc = LiveDC(s, lock, handle);
  if (!dc || !rect) return 0;
  const BitmapObject& b = *dc->bitmap;
  const Clip clip = Intersect(BitmapClip(b), *rect);
  b.MarkDrawn(clip.left, clip.top, clip.right, clip.bottom);
  for (int y = clip.top; y < clip.bottom; ++y) {
    uint8_t* p = b.Row(y) + static_cast<ptrdiff_t>(clip.left) * 4;
    for (int x = clip.left; x < clip.right; ++x, p += 4) {
      p[0] = static_cast<uint8_t>(~p[0]);
      p[1] = static_cast<uint8_t>(~p[1]);
      p[2] = static_cast<uint8_t>(~p[2]);
    }
  }
  return 1;
}

int BitBlt(HDC destHandle, int x, int y, int width, int height, HDC sourceHandle, int sx, int sy, uint32_t rop) {
  TextState& s = State();
  std::unique_lock<std::mutex> lock(s.mutex);
  // Readying one DC may give the lock back: both are found again until a
  // pass finds both ready without that.
  DeviceContext* dest = nullptr;
  DeviceContext* source = nullptr;
  for (;;) {
    bool relocked = false;
    dest = LiveDC(s, lock, destHandle, &relocked);
    source = dest ? LiveDC(s, lock, sourceHandle, &relocked) : nullptr;
    if (!source || !relocked) break;
  }
  if (!dest || !source || rop != SRCCOPY || width < 0 || height < 0) return 0;
  const BitmapObject& d = *dest->bitmap;
  const BitmapObject& src = *source->bitmap;
  // Clip the copy to both bitmaps, moving both corners together.
  int left = std::max({0, x, x - sx}), top = std::max({0, y, y - sy});
  int right = std::min({x + width, d.width, x - sx + src.width});
  int bottom = std::min({y + height, d.height, y - sy + src.height});
  d.MarkDrawn(left, top, right, bottom);
  if (&d == &src) {
    // One bitmap: copy through a buffer so overlapping rows stay right.
    std::vector<uint8_t> rows;
    for (int row = top; row < bottom; ++row) {
      const uint8_t* from = src.Row(row - y + sy) + static_cast<ptrdiff_t>(left - x + sx) * 4;
      rows.insert(rows.end(), from, from + static_cast<ptrdiff_t>(right - left) * 4);
    }
    size_t offset = 0;
    for (int row = top; row < bottom; ++row, offset += static_cast<size_t>(right - left) * 4)
      std::memcpy(d.Row(row) + static_cast<ptrdiff_t>(left) * 4, rows.data() + offset, static_cast<size_t>(right - left) * 4);
    return 1;
  }
  for (int row = top; row < bottom && left < right; ++row)
    std::memcpy(d.Row(row) + static_cast<ptrdiff_t>(left) * 4,
                src.Row(row - y + sy) + static_cast<ptrdiff_t>(left - x + sx) * 4, static_cast<size_t>(right - left) * 4);
  return 1;
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  if (width <= 0 || height <= 0) return nullptr;
  return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
}

HDC GetDC(HWND hwnd) {
  RECT client;
  if (!hwnd || !IsWindow(hwnd) || !GetClientRect(hwnd, &client)) return nullptr;
  const int width = std::max(1, client.right - client.left), height = std::max(1, client.bottom - client.top);
  if (width > kMaxBitmapSide || height > kMaxBitmapSide) return nullptr;
  const size_t pitch = static_cast<size_t>(width) * 4;
  TextState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!EnsureLibraries(s)) return nullptr;
  // The DC starts from what the window shows when it is first used.
  auto* bitmap = new BitmapObject;
  bitmap->width = width;
  bitmap->height = height;
  bitmap->pitch = static_cast<int>(pitch);
  bitmap->selections = 1;
  HDC dc = NewDC(s);
  dc->bitmap = bitmap;
  dc->ownBitmap = bitmap;
  dc->window = hwnd;
  dc->windowPending = true;
  return dc;
}

int ReleaseDC(HWND hwnd, HDC handle) {
  std::unique_ptr<BitmapObject> bitmap;
  {
    TextState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    DeviceContext* dc = LiveDCAsIs(s, handle);
    if (!dc || !dc->window || dc->window != hwnd) return 0;
    // The bitmap leaves with the DC; the pixels drawn through it are put
    // into the client image outside the text lock. A DC never used took
    // nothing and puts nothing back.
    bitmap.reset(dc->ownBitmap);
    dc->ownBitmap = nullptr;
    dc->bitmap = &s.emptyBitmap;
  }
  DeleteDC(handle);
  if (!bitmap->drawn) return 1;
  // Only the pixels drawn through the DC go back: the rest may have been
  // changed in the window since (a device's present between BeginPaint and
  // EndPaint) and stay as the window has them. The DC's area is shown
  // again, as painting through a DC shows it.
  RECT area{};
  {
    ClientImage image(hwnd);
    uint32_t* shown = image.Pixels();
    if (!shown) return 1;
    area.right = std::min(bitmap->width, image.Width());
    area.bottom = std::min(bitmap->height, image.Height());
    for (int y = 0; y < area.bottom; ++y) {
      const uint8_t* from = bitmap->Row(y);
      const uint8_t* drawn = bitmap->drawn.get() + static_cast<size_t>(y) * bitmap->width;
      uint32_t* to = shown + static_cast<size_t>(y) * (image.Pitch() / 4);
      for (int x = 0; x < area.right; ++x, from += 4)
        if (drawn[x]) to[x] = static_cast<uint32_t>(from[2]) << 16 | static_cast<uint32_t>(from[1]) << 8 | from[0];
    }
  }
  PresentClientImage(hwnd, &area);
  return 1;
}

void UseTextWindowDCs() { SetPaintDeviceContextHooks(&AcquirePaintDC, &ReleasePaintDC); }

}  // namespace Platform
