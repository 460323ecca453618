#pragma once

namespace MRV2 {

class SceneGraph;
class Stream;

/// An element's binary record (interface id 13). Records are little-endian.
class IO {
public:
  static constexpr int kInterfaceId = 13;
  virtual ~IO() = default;
  /// Reads the record at the stream's position. 0 = done, nonzero = failure.
  virtual int Read(Stream* stream, SceneGraph* scene) = 0;
  /// Writes the record; returns the stream's GetError() afterwards.
  virtual int Write(Stream* stream, SceneGraph* scene) = 0;
};

}  // namespace MRV2
