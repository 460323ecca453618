// The byte-stream interface of files, memory, archive entries and downloads
// (interface id 12). A stream lives as long as the element that carries it:
// callers release the element, never the stream.
#pragma once

#include <cstdint>

namespace MRV2 {

class Stream {
public:
  static constexpr int kInterfaceId = 12;

  /// Modes (GetMode / SetMode).
  enum Mode : int { ReadWrite = 0, ReadOnly = 1, WriteOnly = 2 };
  /// Access patterns (GetAccess / SetAccess); 0 behaves as random access.
  enum Access : int { RandomAccess = 1, Sequential = 2, MemoryOnly = 3 };

  virtual ~Stream() = default;
  /// Opens with the mode and access set before; 0 or an error code
  /// (1 failure, 17 the file cannot be opened).
  virtual int Open() = 0;
  /// 0 open and usable, 1 closed (entry streams: a failed Open's result).
  virtual int GetState() = 0;
  /// Ends the stream; 0 or 1.
  virtual int Close() = 0;
  /// The sticky error or end flag of the last transfers; 0 when none.
  virtual int GetError() = 0;
  /// Total size in bytes; 0, or 1 when unknown (size untouched).
  virtual int GetSize(int* size) = 0;
  /// Current position from the start.
  virtual int Tell(int* position) = 0;
  /// Moves to an absolute position; 0 or 1.
  virtual int Seek(int position) = 0;
  virtual int GetMode() = 0;
  /// Stores one integer while closed (1 when open).
  virtual int SetOption(int value) = 0;
  /// Only while closed: 0 set, 1 refused.
  virtual int SetMode(int mode) = 0;
  virtual int GetAccess() = 0;
  /// Only while closed: 0 set, 1 refused.
  virtual int SetAccess(int access) = 0;
  virtual int GetOption() = 0;
  /// Typed and raw writes; each returns the count of bytes written.
  virtual int WriteInt16(short value) = 0;
  virtual int WriteInt32(int value) = 0;
  virtual int WriteFloat(float value) = 0;
  virtual int WriteDouble(double value) = 0;
  virtual int Write(const void* buffer, int length) = 0;
  /// Typed and raw reads; each returns the count of bytes read.
  virtual int ReadInt16(short* value) = 0;
  virtual int ReadInt32(int* value) = 0;
  virtual int ReadFloat(float* value) = 0;
  virtual int ReadDouble(double* value) = 0;
  virtual int Read(void* buffer, int length) = 0;
};

/// The most items (values or bytes) a record may declare when its stream
/// cannot tell its size: record readers refuse larger counts before
/// allocating.
inline constexpr uint32_t kMaxUnsizedItems = 1u << 24;

/// Bytes between the stream's position and its end; -1 when the stream
/// cannot tell its size. Record readers bound every count and length read
/// from a stream by it before allocating.
int64_t StreamBytesLeft(Stream* stream);

/// True when count items of itemSize bytes can still be read from stream
/// (always true when the stream's size is unknown and count is not negative).
bool StreamHasRoomFor(Stream* stream, int64_t count, int64_t itemSize);

}  // namespace MRV2
