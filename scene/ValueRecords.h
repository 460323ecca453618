// Small helpers for the records of the scene's value elements: a run of
// floats read or written one at a time, each kept only when it arrived
// whole.
#pragma once

#include "core/Stream.h"

namespace MRV2 {

/// Reads count floats one after the other into values; a float that does
/// not arrive whole keeps its old value. The stream's GetError() afterwards,
/// or 1 when the stream reports no error but ran short (some streams do not
/// flag their end) and for a null stream.
inline int ReadFloats(Stream* stream, float* values, int count) {
  if (!stream) return 1;
  bool shortRead = false;
  for (int i = 0; i < count; ++i) {
    float value = 0;
    if (stream->Read(&value, 4) == 4)
      values[i] = value;
    else
      shortRead = true;
  }
  int error = stream->GetError();
  return error ? error : (shortRead ? 1 : 0);
}

/// Writes count floats one after the other; the stream's GetError()
/// afterwards (1 for a null stream).
inline int WriteFloats(Stream* stream, const float* values, int count) {
  if (!stream) return 1;
  for (int i = 0; i < count; ++i) stream->Write(&values[i], 4);
  return stream->GetError();
}

}  // namespace MRV2
