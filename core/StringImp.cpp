/*
 * Holds a text in one malloc'd, zero-terminated buffer and stores it as a length-prefixed record.
 * Set, Append and Read build a new buffer and free the old one, which ends pointers obtained from
 * GetText; Truncate cuts in place. A null buffer means no text, which Write records as length 0.
 */
#include "core/StringImp.h"

#include <cstdlib>
#include <cstring>

#include "core/Stream.h"

namespace MRV2 {

StringImp::~StringImp() { std::free(mText); }

// The pointer is returned as void*, so each cast first picks the base that the caller will cast it
// back to.
void* StringImp::GetInterface(int id) {
  if (id == InterfaceId::Crunch) return static_cast<Crunch*>(this);
  if (id == InterfaceId::IO) return static_cast<IO*>(this);
  return nullptr;
}

int StringImp::Set(const char* text) {
  if (!text) text = "";
  // Copy first: text may be our own buffer.
  char* copy = strdup(text);
  std::free(mText);
  mText = copy;
  return copy ? 0 : 1;
}

int StringImp::Append(const char* text) {
  if (!text) text = "";
  size_t oldLength = mText ? std::strlen(mText) : 0;
  size_t addLength = std::strlen(text);
  char* joined = static_cast<char*>(std::malloc(oldLength + addLength + 1));
  if (!joined) return 1;
  if (oldLength) std::memcpy(joined, mText, oldLength);
  // The extra byte is the terminator of text; text may lie in mText, which is freed only
  // afterwards.
  std::memcpy(joined + oldLength, text, addLength + 1);
  std::free(mText);
  mText = joined;
  return 0;
}

int StringImp::GetLength() { return mText ? static_cast<int>(std::strlen(mText)) : 0; }

int StringImp::Truncate(int position) {
  if (!mText || position < 0 || position > GetLength()) return 1;
  mText[position] = 0;
  return 0;
}

int StringImp::CrunchPass(SceneGraph*, int pass) { return pass == 2 ? 0 : 8; }

// A String without text equals nothing, not even another without text.
int StringImp::Compare(Element* other) {
  auto* o = KindCastAs<String>(other);
  if (!o || !mText || !o->GetText()) return 1;
  return std::strcmp(mText, o->GetText()) == 0 ? 0 : 1;
}

int StringImp::Read(Stream* stream, SceneGraph*) {
  unsigned short length = 0;
  if (stream->Read(&length, 2) != 2) return 1;
  if (length == 0) return 0;
  if (!StreamHasRoomFor(stream, length, 1)) return 1;
  // One byte more than the record holds, so the text is terminated even when
  // the record's bytes do not end in a zero.
  char* block = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
  std::free(mText);
  mText = block;
  if (!block) return 1;
  int got = stream->Read(block, length);
  if (got < 0) got = 0;
  // A short read still succeeds: with 4 of 10 bytes read, the text ends at index 4.
  block[got] = 0;
  block[length] = 0;
  return 0;
}

int StringImp::Write(Stream* stream, SceneGraph*) {
  if (!mText) {
    unsigned short zero = 0;
    stream->Write(&zero, 2);
    return stream->GetError();
  }
  size_t length = std::strlen(mText);
  bool tooLong = length > static_cast<size_t>(kMaxRecordText);
  if (tooLong) length = kMaxRecordText;
  // At most 65534 + 1 = 65535, the largest value the 16-bit length word holds.
  unsigned short recordLength = static_cast<unsigned short>(length + 1);
  stream->Write(&recordLength, 2);
  stream->Write(mText, static_cast<int>(length));
  char terminator = 0;
  stream->Write(&terminator, 1);
  int error = stream->GetError();
  if (error) return error;
  return tooLong ? 1 : 0;
}

}  // namespace MRV2
