/*
 * Holds the settings for drawing a text into a bitmap: the target, the text and its font, colours,
 * style flags, wrapping and alignment. The setters defined here only store their value and return
 * 0, so setting one draws nothing and checks nothing. Render() and Measure() share this state, so
 * the settings have to be in place before either is called. Text and font name each pair a string
 * with a flag, which lets a getter tell an unset value from an empty one.
 */
#pragma once

#include <string>

#include "scene/TextBitmap.h"

namespace MRV2 {

class TextBitmapImp final : public ElementBase<TextBitmap> {
public:
  explicit TextBitmapImp(Core* core) : ElementBase(core) {}

  int GetKind() override { return Kind::TextBitmap; }

  Bitmap* GetBitmap() override { return mTarget; }
  int SetBitmap(Bitmap* bitmap) override {
    // A plain pointer assignment: no reference is taken here and the destructor drops none, so the
    // bitmap has to stay alive for as long as this element may use it.
    mTarget = bitmap;
    return 0;
  }
  // The result points into mText, so it is good only until that string changes or the element goes
  // away. The flag decides, not the length: an empty text that is set gives "", an unset one gives
  // null.
  const char* GetText() override { return mHasText ? mText.c_str() : nullptr; }
  int SetText(const char* text) override;
  PackedColor GetBackgroundColor() override { return mBackground; }
  int SetBackgroundColor(PackedColor colour) override {
    mBackground = colour;
    return 0;
  }
  PackedColor GetTextColor() override { return mTextColour; }
  int SetTextColor(PackedColor colour) override {
    mTextColour = colour;
    return 0;
  }
  const char* GetFontName() override { return mHasFontName ? mFontName.c_str() : nullptr; }
  int SetFontName(const char* name) override;
  int GetFontHeight() override { return mFontHeight; }
  int SetFontHeight(int height) override {
    mFontHeight = height;
    return 0;
  }
  int GetFontWidth() override { return mFontWidth; }
  int SetFontWidth(int width) override {
    mFontWidth = width;
    return 0;
  }
  bool GetBold() override { return mBold; }
  int SetBold(bool bold) override {
    mBold = bold;
    return 0;
  }
  bool GetItalic() override { return mItalic; }
  int SetItalic(bool italic) override {
    mItalic = italic;
    return 0;
  }
  bool GetUnderline() override { return mUnderline; }
  int SetUnderline(bool underline) override {
    mUnderline = underline;
    return 0;
  }
  bool GetStrikeOut() override { return mStrikeOut; }
  int SetStrikeOut(bool strikeOut) override {
    mStrikeOut = strikeOut;
    return 0;
  }
  int GetAntialias() override { return mAntialias; }
  int SetAntialias(int mode) override {
    // Stored unchecked. A mode that Scale() does not know makes it return 0, so code that
    // multiplies or divides by the scale has to allow for 0.
    mAntialias = mode;
    return 0;
  }
  bool GetWordWrap() override { return mWordWrap; }
  int SetWordWrap(bool wrap) override {
    mWordWrap = wrap;
    return 0;
  }
  int GetHorizontalAlignment() override { return mHorizontal; }
  int SetHorizontalAlignment(int alignment) override {
    mHorizontal = alignment;
    return 0;
  }
  int GetVerticalAlignment() override { return mVertical; }
  int SetVerticalAlignment(int alignment) override {
    mVertical = alignment;
    return 0;
  }

  bool Render() override;
  bool Measure(int* width, int* height) override;

private:
  ~TextBitmapImp() override = default;
  /// The drawing scale of the antialias mode: 1, 2, 4, 1; 0 for other
  /// modes.
  int Scale() const;

  Bitmap* mTarget = nullptr;
  std::string mText;
  bool mHasText = false;
  std::string mCopy;  // the working copy: Render turns its '|' into LF
  std::string mFontName;
  bool mHasFontName = false;
  PackedColor mBackground = 0xFFFFFFFFu;
  PackedColor mTextColour = 0xFF000000u;
  int mFontHeight = 12;
  int mFontWidth = 0;
  bool mBold = false;
  bool mItalic = false;
  bool mUnderline = false;
  bool mStrikeOut = false;
  int mAntialias = 0;
  bool mWordWrap = true;
  int mHorizontal = 0;
  int mVertical = 0;
};

}  // namespace MRV2
