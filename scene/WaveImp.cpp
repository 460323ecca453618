/*
 * Carries two 32-bit values from one scene record to the next without interpreting them.
 */
#include "scene/WaveImp.h"

#include <cstring>

#include "core/Stream.h"

namespace MRV2 {

void* WaveImp::GetInterface(int id) {
  if (id == InterfaceId::Crunch) return static_cast<Crunch*>(this);
  if (id == InterfaceId::IO) return static_cast<IO*>(this);
  return nullptr;
}

int WaveImp::Read(Stream* stream, SceneGraph*) {
  // The local array takes the bytes first, so a short read cannot leave mValues half overwritten.
  uint32_t values[2];
  if (!stream || stream->Read(values, sizeof(values)) != sizeof(values)) return 1;
  std::memcpy(mValues, values, sizeof(values));
  return 0;
}

int WaveImp::Write(Stream* stream, SceneGraph*) {
  if (!stream) return 1;
  stream->Write(mValues, sizeof(mValues));
  return stream->GetError();
}

}  // namespace MRV2
