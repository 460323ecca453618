#pragma once

#include <cstdint>

#include "core/Kinds.h"

namespace MRV2 {

/// A major and minor version number an element keeps for the file it
/// writes (interface id 42).
class ClassVersion {
public:
  static constexpr int kInterfaceId = InterfaceId::ClassVersion;
  virtual ~ClassVersion() = default;
  virtual uint16_t GetMajorVersion() = 0;
  virtual void SetMajorVersion(uint16_t version) = 0;
  virtual uint16_t GetMinorVersion() = 0;
  virtual void SetMinorVersion(uint16_t version) = 0;
};

}  // namespace MRV2
