#pragma once

#include "core/Element.h"
#include "core/Math3D.h"

namespace MRV2 {

class Bitmap;

/// Draws a text into a target Bitmap with a system font and measures texts
/// (kind 88). The text is UTF-8; '|' separates lines. The font is chosen by
/// face name, height (positive: cell height, negative: em height), width,
/// bold, italic, underline and strike-out. Antialias modes: 0 none, 1 draw
/// at twice the size and reduce 2x2, 2 draw at four times the size and
/// reduce 4x4, 3 draw at the target's size and smooth with a seven-tap
/// filter. Colours are 0xAARRGGBB; the alpha bytes fill a target's alpha
/// channel. Texts start at the top of the target.
///
/// Getters directly follow their setters' fields; setters store their value
/// unchecked and answer 0. One thread at a time per object; several objects
/// may draw on several threads at once.
class TextBitmap : public Element {
public:
  static constexpr int kKind = Kind::TextBitmap;

  /// The target drawn into, or null. No reference is held.
  virtual Bitmap* GetBitmap() = 0;
  /// Sets the target without taking a reference. 0.
  virtual int SetBitmap(Bitmap* bitmap) = 0;
  /// The text as last given to SetText (the object's own copy, '|' kept),
  /// or null.
  virtual const char* GetText() = 0;
  /// Keeps a copy of the text (null clears it) and a working copy that
  /// Render changes ('|' becomes a line feed there). 0.
  virtual int SetText(const char* text) = 0;
  /// The background colour, 0xAARRGGBB (default 0xFFFFFFFF).
  virtual PackedColor GetBackgroundColor() = 0;
  virtual int SetBackgroundColor(PackedColor colour) = 0;
  /// The text colour, 0xAARRGGBB (default 0xFF000000).
  virtual PackedColor GetTextColor() = 0;
  virtual int SetTextColor(PackedColor colour) = 0;
  /// The font face name (the object's own copy), or null.
  virtual const char* GetFontName() = 0;
  /// Keeps a copy of the face name (null clears it). 0.
  virtual int SetFontName(const char* name) = 0;
  /// The font height before scaling (default 12).
  virtual int GetFontHeight() = 0;
  virtual int SetFontHeight(int height) = 0;
  /// The average character width before scaling; 0 is the font's own.
  virtual int GetFontWidth() = 0;
  virtual int SetFontWidth(int width) = 0;
  virtual bool GetBold() = 0;
  virtual int SetBold(bool bold) = 0;
  virtual bool GetItalic() = 0;
  virtual int SetItalic(bool italic) = 0;
  virtual bool GetUnderline() = 0;
  virtual int SetUnderline(bool underline) = 0;
  virtual bool GetStrikeOut() = 0;
  virtual int SetStrikeOut(bool strikeOut) = 0;
  /// The antialias mode 0-3 (other values are stored; Render and Measure
  /// then answer false).
  virtual int GetAntialias() = 0;
  virtual int SetAntialias(int mode) = 0;
  /// Whether lines break at blanks to fit the target's width (default on).
  virtual bool GetWordWrap() = 0;
  virtual int SetWordWrap(bool wrap) = 0;
  /// 0 left, 1 centre, 2 right.
  virtual int GetHorizontalAlignment() = 0;
  virtual int SetHorizontalAlignment(int alignment) = 0;
  /// 0 top, 1 centre, 2 bottom; centre and bottom act only on single-line
  /// drawing, which this object never asks for, so texts start at the top.
  virtual int GetVerticalAlignment() = 0;
  virtual int SetVerticalAlignment(int alignment) = 0;

  /// Draws the text into the whole target, background first. False without
  /// target, text or face name, for an antialias mode outside 0-3, a target
  /// that is empty or not a 24- or 32-bit format, or a text of 1000 UTF-16
  /// units or more (terminator included); the target is then unchanged.
  virtual bool Render() = 0;
  /// Measures the text in unscaled pixels: one line alone, or with '|' the
  /// widest line and the sum of the line heights. False without text or
  /// face name, for an antialias mode outside 0-3, or when a line has 1000
  /// UTF-16 units or more; the outputs are then untouched. Either output
  /// may be null.
  virtual bool Measure(int* width, int* height) = 0;
};

}  // namespace MRV2
