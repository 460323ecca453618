/*
 * Declares the codec class, which adds no fields of its own: each call keeps its working state in
 * locals. The private destructor keeps outside code from deleting a device directly.
 */
#pragma once

#include "core/CompressDevice.h"

namespace MRV2 {

class CompressDeviceImp final : public ElementBase<CompressDevice> {
public:
  explicit CompressDeviceImp(Core* core) : ElementBase(core) {}

  int GetKind() override { return Kind::CompressDevice; }
  int Compress(void* dest, unsigned* destLength, const void* source, unsigned sourceLength) override;
  int CompressInSteps(void* dest, unsigned* destLength, const void* source, unsigned sourceLength,
                      bool (*stop)()) override;
  int Uncompress(void* dest, unsigned* destLength, const void* source, unsigned sourceLength) override;

private:
  ~CompressDeviceImp() override = default;
};

}  // namespace MRV2
