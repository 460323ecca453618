#pragma once

#include "core/Element.h"

namespace MRV2 {

/// The engine's text service (kind 112, a per-Core singleton, no state).
/// Texts are 8-bit and zero-terminated; case handling covers ASCII letters;
/// characters compare as signed 8-bit values. Any thread bound to the Core
/// may call.
class StringUtil : public Element {
public:
  static constexpr int kKind = Kind::StringUtil;
  /// 'a'-'z' to upper case; everything else unchanged.
  virtual char ToUpper(int ch) = 0;
  /// 'A'-'Z' to lower case; everything else unchanged.
  virtual char ToLower(int ch) = 0;
  /// Characters before the terminator; 0 for null.
  virtual int Length(const char* text) = 0;
  /// 0 when both are set and equal byte for byte; -1 otherwise.
  virtual int Compare(const char* a, const char* b) = 0;
  /// -1 when either is null; else the difference of the upper-cased
  /// characters at the first mismatch (0 = equal ignoring ASCII case).
  virtual int CompareNoCase(const char* a, const char* b) = 0;
  /// 0 when text matches pattern ('*' runs, caseless, one forward pass
  /// without backtracking); -1 otherwise or for null.
  virtual int MatchWildcard(const char* text, const char* pattern) = 0;
  /// 0 when equal ignoring blanks, double quotes and case, each text ending
  /// at NUL or CR; 1 otherwise.
  virtual int CompareLoose(const char* a, const char* b) = 0;
  /// 0 and the cursor moved past prefix when the text starts with it
  /// (caseless); 1 and the cursor unchanged otherwise.
  virtual int ConsumePrefix(const char** cursor, const char* prefix) = 0;
  /// Matches a '*' pattern against the text at the cursor; 0 and the cursor
  /// just behind the last matched character, or 1.
  virtual int ConsumePattern(const char** cursor, const char* pattern) = 0;
  /// Replaces every occurrence of find (left to right, not overlapping) in
  /// the heap text *text (malloc'd; replaced by a new one). 0 done, 1 text
  /// null, 2 out of memory (unchanged). A null replacement removes them.
  virtual int ReplaceAll(char** text, const char* find, const char* replacement) = 0;
  /// Copies characters up to the delimiter or the end (at most size) and
  /// consumes the delimiter.
  virtual void ReadUntil(const char** cursor, int delimiter, char* buffer, int size) = 0;
  /// Position just behind the first occurrence at or after start, plus one;
  /// -1 when none.
  virtual int Find(const char* needle, const char* text, unsigned textLength, unsigned start) = 0;
  virtual int ParseColor(const char* text, unsigned* colour) = 0;
  virtual int FormatColor(unsigned colour, char* buffer, int size) = 0;
  virtual int ParseFloat(const char* text, float* value) = 0;
  virtual int FormatFloat(float value, char* buffer, int size) = 0;
  virtual int ParseInt(const char* text, int* value) = 0;
  virtual int FormatInt(int value, char* buffer, int size) = 0;
};

/// Splits a text into parts at a separator (kind 99).
class StringSpliter : public Element {
public:
  static constexpr int kKind = Kind::StringSpliter;
  /// The text last split, null when none.
  virtual const char* GetText() = 0;
  /// Splits text at the separator's low byte; a null text only drops the
  /// kept text. Always 0.
  virtual int Split(const char* text, int separator) = 0;
  virtual int GetCount() = 0;
  /// The part's text; null at or beyond the count.
  virtual const char* GetPart(unsigned index) = 0;
};

}  // namespace MRV2
