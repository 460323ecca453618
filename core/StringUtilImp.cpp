/*
 * Implements the text service and the splitter. The service keeps nothing between calls: it works
 * on the caller's texts, and the Consume methods and ReadUntil move the caller's cursor so that
 * calls can be chained over one text. The splitter holds a copy of its text and one String per
 * part, which its getters read.
 */
#include "core/StringUtilImp.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/Core.h"
#include "core/String.h"
#include "core/TextFunctions.h"
#include "core/Wildcard.h"

namespace MRV2 {

namespace {

char Upper(int ch) { return static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch); }
char Lower(int ch) { return static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch); }

}  // namespace

int StringUtilImp::Destroy() {
  // Clears the Core's slot only when it holds this object, so no dangling entry is left and
  // another registered instance stays in place.
  if (mCore && mCore->GetInstance(Kind::StringUtil) == this) mCore->SetInstance(Kind::StringUtil, nullptr);
  return ElementBase::Destroy();
}

char StringUtilImp::ToUpper(int ch) { return Upper(ch); }
char StringUtilImp::ToLower(int ch) { return Lower(ch); }
int StringUtilImp::Length(const char* text) { return text ? static_cast<int>(std::strlen(text)) : 0; }

int StringUtilImp::Compare(const char* a, const char* b) {
  return a && b && std::strcmp(a, b) == 0 ? 0 : -1;
}

// Bytes are compared as signed values after folding: "abc" against "ABD" gives 'C' - 'D' = -1, and
// byte 0xE9 counts as -23, below every ASCII letter.
int StringUtilImp::CompareNoCase(const char* a, const char* b) {
  if (!a || !b) return -1;
  for (;; ++a, ++b) {
    signed char ca = static_cast<signed char>(Upper(static_cast<signed char>(*a)));
    signed char cb = static_cast<signed char>(Upper(static_cast<signed char>(*b)));
    if (ca != cb || ca == 0) return ca - cb;
  }
}

int StringUtilImp::MatchWildcard(const char* text, const char* pattern) { return MatchWildcardText(text, pattern); }

int StringUtilImp::CompareLoose(const char* a, const char* b) { return CompareLooseText(a, b); }

int StringUtilImp::ConsumePrefix(const char** cursor, const char* prefix) {
  if (!cursor || !*cursor || !prefix) return 1;
  const char* t = *cursor;
  const char* p = prefix;
  for (; *p; ++p, ++t)
    if (!*t || Upper(*t) != Upper(*p)) return 1;
  *cursor = t;
  return 0;
}

// The pattern has to account for the whole text, but the cursor need not reach its end: "a*" on
// "abc" answers 0 with the cursor on 'b'.
int StringUtilImp::ConsumePattern(const char** cursor, const char* pattern) {
  if (!cursor || !*cursor || !pattern) return 1;
  const char* t = *cursor;
  const char* p = pattern;
  const char* resume = nullptr;
  const char* last = t;
  for (;;) {
    if (!*p && !*t) break;
    if (*p == '*') {
      while (*p == '*') ++p;
      resume = p;
    }
    if (Upper(*t) == Upper(*p)) {
      // Both may be the terminator here: "a*" on "a" leaves last on the final zero, and the cursor
      // must not step past that.
      last = t;
      if (!*p) break;
      ++p;
    } else {
      if (!resume) return 1;
      // Retries from just behind the last '*'. The text is not stepped back, so the failed
      // character counts as part of the run.
      p = resume;
    }
    if (!*t) {
      if (!*p) break;
      return 1;
    }
    ++t;
  }
  *cursor = *last ? last + 1 : last;
  return 0;
}

int StringUtilImp::ReplaceAll(char** text, const char* find, const char* replacement) {
  if (!text) return 1;
  // An empty find would match at every position without advancing, so it counts as nothing to
  // replace.
  if (!*text || !**text || !find || !*find) return 0;
  if (!replacement) replacement = "";
  const size_t findLength = std::strlen(find);
  const size_t replacementLength = std::strlen(replacement);
  size_t occurrences = 0;
  // Steps over each hit as the copy loop does, so both passes see the same occurrences and the
  // size is exact.
  for (const char* p = std::strstr(*text, find); p; p = std::strstr(p + findLength, find)) ++occurrences;
  if (occurrences == 0) return 0;
  const size_t textLength = std::strlen(*text);
  // Replacing "-" by "--" in "a-b-c" gives 5 - 2 + 4 = 7 characters.
  const size_t newLength = textLength - occurrences * findLength + occurrences * replacementLength;
  char* built = static_cast<char*>(std::malloc(newLength + 1));
  if (!built) return 2;
  char* out = built;
  const char* from = *text;
  for (const char* p = std::strstr(from, find); p; p = std::strstr(from, find)) {
    std::memcpy(out, from, static_cast<size_t>(p - from));
    out += p - from;
    std::memcpy(out, replacement, replacementLength);
    out += replacementLength;
    from = p + findLength;
  }
  std::strcpy(out, from);
  std::free(*text);
  *text = built;
  return 0;
}

// Reading "ab,c" up to ',' stores "ab" and leaves the cursor on 'c'. At the end of the text the
// cursor stays on the terminator, so a further call yields an empty string.
void StringUtilImp::ReadUntil(const char** cursor, int delimiter, char* buffer, int size) {
  if (!buffer || !cursor || !*cursor) return;
  for (int i = 0; i < size; ++i) {
    buffer[i] = 0;
    char ch = **cursor;
    if (!ch) return;
    ++*cursor;
    if (static_cast<signed char>(ch) == static_cast<signed char>(delimiter)) return;
    buffer[i] = ch;
  }
}

int StringUtilImp::Find(const char* needle, const char* text, unsigned textLength, unsigned start) {
  if (!needle || !text || !*needle) return -1;
  const size_t needleLength = std::strlen(needle);
  for (size_t a = start; a < textLength; ++a) {
    if (needleLength > textLength - a) break;
    // "lo" in "hello" is found at 3, giving 3 + 2 + 1 = 6.
    if (std::memcmp(text + a, needle, needleLength) == 0) return static_cast<int>(a + needleLength + 1);
  }
  return -1;
}

int StringUtilImp::ParseColor(const char* text, unsigned* colour) { return ParseColorText(text, colour); }
int StringUtilImp::FormatColor(unsigned colour, char* buffer, int size) {
  return FormatColorText(colour, buffer, size);
}
int StringUtilImp::ParseFloat(const char* text, float* value) { return ParseFloatText(text, value); }
int StringUtilImp::FormatFloat(float value, char* buffer, int size) {
  return FormatFloatText(value, buffer, size);
}
int StringUtilImp::ParseInt(const char* text, int* value) { return ParseIntText(text, value); }
int StringUtilImp::FormatInt(int value, char* buffer, int size) { return FormatIntText(value, buffer, size); }

StringSpliterImp::~StringSpliterImp() {
  ReleaseAndClear(mText);
  ReleaseParts();
}

void StringSpliterImp::ReleaseParts() {
  for (int i = 0; i < mCount; ++i) ReleaseAndClear(mParts[i]);
  delete[] mParts;
  mParts = nullptr;
  mCount = 0;
}

const char* StringSpliterImp::GetText() { return mText ? mText->GetText() : nullptr; }

const char* StringSpliterImp::GetPart(unsigned index) {
  if (index >= static_cast<unsigned>(mCount) || !mParts[index]) return nullptr;
  return mParts[index]->GetText();
}

int StringSpliterImp::Split(const char* text, int separator) {
  if (!text) {
    ReleaseAndClear(mText);
    return 0;
  }
  if (!mText) {
    mText = static_cast<String*>(mCore->Create(Kind::String, 0));
    if (mText) mText->AddRef();
  }
  if (mText) mText->Set(text);
  ReleaseParts();
  const char sep = static_cast<char>(separator & 0xFF);
  const size_t length = std::strlen(text);
  if (length == 0) return 0;
  int count = 0;
  // Counts the separators plus a last character that is not one: "a;;b" gives 3 parts with an
  // empty middle one, while "a;" gives 1, so a trailing empty part is dropped.
  for (size_t i = 0; i < length; ++i)
    if (text[i] == sep || i == length - 1) ++count;
  mParts = new (std::nothrow) String*[count]();
  if (!mParts) return 0;
  const char* begin = text;
  int made = 0;
  for (size_t i = 0; i <= length && made < count; ++i) {
    if (i < length && text[i] != sep) continue;
    auto* part = static_cast<String*>(mCore->Create(Kind::String, 0));
    if (part) {
      part->AddRef();
      part->Set("");
      size_t partLength = static_cast<size_t>(text + i - begin);
      char* piece = static_cast<char*>(std::malloc(partLength + 1));
      if (piece) {
        std::memcpy(piece, begin, partLength);
        piece[partLength] = 0;
        part->Set(piece);
        std::free(piece);
      }
    }
    // A part that could not be made keeps its slot as null, so later indexes do not shift.
    mParts[made++] = part;
    begin = text + i + 1;
  }
  mCount = made;
  return 0;
}

}  // namespace MRV2
