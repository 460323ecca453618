/*
 * Declares a text service without fields of its own and a splitter that keeps its last result.
 * Split fills the kept text and the parts, and the getters read them without copying. Pointers
 * they hand out can therefore end with the next Split or with the splitter itself.
 */
#pragma once

#include "core/AtomicRefCount.h"
#include "core/StringUtil.h"

namespace MRV2 {

class String;

class StringUtilImp final : public SharedElementBase<StringUtil> {
public:
  explicit StringUtilImp(Core* core) : SharedElementBase(core) {}

  int Destroy() override;
  int GetKind() override { return Kind::StringUtil; }

  char ToUpper(int ch) override;
  char ToLower(int ch) override;
  int Length(const char* text) override;
  int Compare(const char* a, const char* b) override;
  int CompareNoCase(const char* a, const char* b) override;
  int MatchWildcard(const char* text, const char* pattern) override;
  int CompareLoose(const char* a, const char* b) override;
  int ConsumePrefix(const char** cursor, const char* prefix) override;
  int ConsumePattern(const char** cursor, const char* pattern) override;
  int ReplaceAll(char** text, const char* find, const char* replacement) override;
  void ReadUntil(const char** cursor, int delimiter, char* buffer, int size) override;
  int Find(const char* needle, const char* text, unsigned textLength, unsigned start) override;
  int ParseColor(const char* text, unsigned* colour) override;
  int FormatColor(unsigned colour, char* buffer, int size) override;
  int ParseFloat(const char* text, float* value) override;
  int FormatFloat(float value, char* buffer, int size) override;
  int ParseInt(const char* text, int* value) override;
  int FormatInt(int value, char* buffer, int size) override;
};

class StringSpliterImp final : public ElementBase<StringSpliter> {
public:
  explicit StringSpliterImp(Core* core) : ElementBase(core) {}

  int GetKind() override { return Kind::StringSpliter; }
  const char* GetText() override;
  int Split(const char* text, int separator) override;
  int GetCount() override { return mCount; }
  const char* GetPart(unsigned index) override;

private:
  // Private, so outside code can neither delete the object nor place it on the stack.
  ~StringSpliterImp() override;
  // Resets the pointer and the count as well, so Split can call it before building and the
  // destructor after any outcome.
  void ReleaseParts();

  String* mText = nullptr;
  // Array of mCount references; an entry is null when its String could not be made.
  String** mParts = nullptr;
  // Raised only after the array is filled; 0 while mParts is null.
  int mCount = 0;
};

}  // namespace MRV2
