// A StringUtil that answers as the real one does and notes the longest
// wildcard pattern it was asked to match: tests check with it that callers
// matching one pattern against many texts prepare it first.
#pragma once

#include <algorithm>
#include <cstring>

#include "core/AtomicRefCount.h"
#include "core/Core.h"
#include "core/StringUtilImp.h"

namespace MRV2Test {

class RecordingStringUtil final : public MRV2::SharedElementBase<MRV2::StringUtil> {
public:
  explicit RecordingStringUtil(MRV2::Core* core) : SharedElementBase(core), mReal(core) {}

  int GetKind() override { return MRV2::Kind::StringUtil; }
  /// Leaves the Core's instance slot when it holds this object, as the real
  /// one does.
  int Destroy() override {
    if (mCore->GetInstance(MRV2::Kind::StringUtil) == this) mCore->SetInstance(MRV2::Kind::StringUtil, nullptr);
    delete this;
    return 0;
  }

  /// The length of the longest pattern MatchWildcard was given.
  size_t LongestPattern() const { return mLongestPattern; }

  int MatchWildcard(const char* text, const char* pattern) override {
    if (pattern) mLongestPattern = std::max(mLongestPattern, std::strlen(pattern));
    return mReal.MatchWildcard(text, pattern);
  }
  char ToUpper(int ch) override { return mReal.ToUpper(ch); }
  char ToLower(int ch) override { return mReal.ToLower(ch); }
  int Length(const char* text) override { return mReal.Length(text); }
  int Compare(const char* a, const char* b) override { return mReal.Compare(a, b); }
  int CompareNoCase(const char* a, const char* b) override { return mReal.CompareNoCase(a, b); }
  int CompareLoose(const char* a, const char* b) override { return mReal.CompareLoose(a, b); }
  int ConsumePrefix(const char** cursor, const char* prefix) override { return mReal.ConsumePrefix(cursor, prefix); }
  int ConsumePattern(const char** cursor, const char* pattern) override {
    return mReal.ConsumePattern(cursor, pattern);
  }
  int ReplaceAll(char** text, const char* find, const char* replacement) override {
    return mReal.ReplaceAll(text, find, replacement);
  }
  void ReadUntil(const char** cursor, int delimiter, char* buffer, int size) override {
    mReal.ReadUntil(cursor, delimiter, buffer, size);
  }
  int Find(const char* needle, const char* text, unsigned textLength, unsigned start) override {
    return mReal.Find(needle, text, textLength, start);
  }
  int ParseColor(const char* text, unsigned* colour) override { return mReal.ParseColor(text, colour); }
  int FormatColor(unsigned colour, char* buffer, int size) override { return mReal.FormatColor(colour, buffer, size); }
  int ParseFloat(const char* text, float* value) override { return mReal.ParseFloat(text, value); }
  int FormatFloat(float value, char* buffer, int size) override { return mReal.FormatFloat(value, buffer, size); }
  int ParseInt(const char* text, int* value) override { return mReal.ParseInt(text, value); }
  int FormatInt(int value, char* buffer, int size) override { return mReal.FormatInt(value, buffer, size); }

private:
  ~RecordingStringUtil() override = default;

  MRV2::StringUtilImp mReal;
  size_t mLongestPattern = 0;
};

}  // namespace MRV2Test
