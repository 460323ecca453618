/*
 * Reads and writes one directory record, handing the name to its String's IO interface, then the
 * offset and size as 32-bit integers, in the same order both ways.
 */
#include "core/ArchiveEntryImp.h"

#include "core/Core.h"
#include "core/Stream.h"
#include "core/String.h"

namespace MRV2 {

ArchiveEntryImp::~ArchiveEntryImp() { ReleaseAndClear(mName); }

void* ArchiveEntryImp::GetInterface(int id) { return id == InterfaceId::IO ? static_cast<IO*>(this) : nullptr; }

const char* ArchiveEntryImp::GetName() { return mName ? mName->GetText() : nullptr; }

int ArchiveEntryImp::SetName(const char* text) { return AssignString(mCore, &mName, text); }

int ArchiveEntryImp::Read(Stream* stream, SceneGraph* scene) {
  if (!stream) return 1;
  // The record's String replaces the empty name; a record length of 0 keeps it.
  if (!mName && SetName("") != 0) return 1;
  IO* name = InterfaceOf<IO>(mName);
  if (!name || name->Read(stream, scene) != 0) return 1;
  int offset = 0;
  int size = 0;
  // Locals keep the old offset and size when either number is cut short; the name may already have
  // changed.
  if (stream->ReadInt32(&offset) != 4 || stream->ReadInt32(&size) != 4) return 1;
  mOffset = offset;
  mSize = size;
  return stream->GetError();
}

int ArchiveEntryImp::Write(Stream* stream, SceneGraph* scene) {
  if (!stream) return 1;
  if (!mName && SetName("") != 0) return 1;
  IO* name = InterfaceOf<IO>(mName);
  // A failed name does not stop the two integers; a stream error outranks it in the result.
  int nameResult = name ? name->Write(stream, scene) : 1;
  stream->WriteInt32(mOffset);
  stream->WriteInt32(mSize);
  int error = stream->GetError();
  return error ? error : nameResult;
}

}  // namespace MRV2
