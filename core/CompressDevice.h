#pragma once

#include "core/Element.h"

namespace MRV2 {

/// The zlib codec under the entry streams (kind 19). Stateless; any thread
/// may call, and one device may serve one thread at a time.
class CompressDevice : public Element {
public:
  static constexpr int kKind = Kind::CompressDevice;
  /// Packs sourceLength bytes as one zlib stream at the strongest level.
  /// *destLength holds dest's capacity on entry and the packed length on
  /// return. zlib's result code (0 success).
  virtual int Compress(void* dest, unsigned* destLength, const void* source, unsigned sourceLength) = 0;
  /// What CompressInSteps answers when its stop check asked it to stop
  /// (never one of zlib's codes).
  static constexpr int kStopped = 100;
  /// Source bytes CompressInSteps hands the codec at a time.
  static constexpr unsigned kStepBytes = 1u << 20;
  /// Packs as Compress does, into the same bytes, handing zlib kStepBytes
  /// of the source at a time and asking stop (when not null) before every
  /// step after the first: when it answers true the packing ends there,
  /// dest holds nothing usable and the result is kStopped. Otherwise zlib's
  /// result code (0 success).
  virtual int CompressInSteps(void* dest, unsigned* destLength, const void* source, unsigned sourceLength,
                              bool (*stop)()) = 0;
  /// Unpacks one zlib stream. *destLength holds dest's capacity on entry and
  /// the unpacked length on return; a capacity of 0 accepts only a stream
  /// that unpacks to nothing. zlib's result code (0 success). Callers that
  /// may run on several threads hold UncompressLock around it.
  virtual int Uncompress(void* dest, unsigned* destLength, const void* source, unsigned sourceLength) = 0;
};

}  // namespace MRV2
