#pragma once

#include "core/Element.h"

namespace MRV2 {

class ArchiveEntry;
class Stream;

/// One piece of entry data held wholly in memory (kind 20); its Stream is
/// GetInterface(12).
///
/// Entry data: a 4-byte tag, "PAC\0" (zlib-packed) or "RAW\0" (stored), the
/// little-endian u32 unpacked size U, then the zlib stream or the U bytes.
/// Opened for reading, the stream loads the piece from its source at the
/// source's position (the entry gives the stored size) and unpacks it;
/// opened for writing it collects the bytes and, at Close, packs them and
/// appends the piece to its target at the target's position. In raw mode the
/// content is the entry's byte range of the source as it lies, and a write
/// stream stores its bytes as they are. Access pattern 3 (memory only) makes
/// a private scratch buffer that touches no other stream.
///
/// A stream serves one Open-Close cycle and one thread at a time. The
/// source, target and entry belong to the caller and must outlive the open
/// stream; none of them is referenced.
class CompressStream : public Element {
public:
  static constexpr int kKind = Kind::CompressStream;
  /// The stream read at Open (null when unset).
  virtual Stream* GetSourceStream() = 0;
  /// 0.
  virtual int SetSourceStream(Stream* stream) = 0;
  /// The stream written at Close (null when unset).
  virtual Stream* GetTargetStream() = 0;
  /// 0.
  virtual int SetTargetStream(Stream* stream) = 0;
  /// The entry giving the stored size (and in raw mode the offset).
  virtual ArchiveEntry* GetEntry() = 0;
  /// 0.
  virtual int SetEntry(ArchiveEntry* entry) = 0;
  virtual int GetRawMode() = 0;
  /// 1: the content is the entry's bytes as they lie, without tag, size or
  /// packing; 0 (default): entry data. 0.
  virtual int SetRawMode(int flag) = 0;
};

}  // namespace MRV2
