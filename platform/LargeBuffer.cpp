#include "platform/LargeBuffer.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace Platform {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kLargeBuffer = 2 * kHugePage;

}  // namespace

void* AllocateZeroed(size_t bytes) {
  if (bytes < kLargeBuffer) return std::calloc(bytes > 0 ? bytes : 1, 1);
  if (bytes > SIZE_MAX - kHugePage) return nullptr;
  const size_t rounded = (bytes + kHugePage - 1) & ~(kHugePage - 1);
  void* buffer = std::aligned_alloc(kHugePage, rounded);
  if (!buffer) return nullptr;
  // Advice only: without huge pages the buffer is an ordinary one.
  madvise(buffer, rounded, MADV_HUGEPAGE);
  std::memset(buffer, 0, rounded);
  return buffer;
}

}  // namespace Platform
