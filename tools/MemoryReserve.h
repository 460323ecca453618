// A block of memory a program holds from its start and gives back when
// memory runs out, so that it can still clean up and say why it stopped.
#pragma once

#include <cstddef>
#include <cstdlib>

namespace MrvTools {

class MemoryReserve {
public:
  /// Holds bytes of address space (untouched: no memory is used for it).
  explicit MemoryReserve(size_t bytes) : mBlock(std::malloc(bytes)) {}
  ~MemoryReserve() { Release(); }
  MemoryReserve(const MemoryReserve&) = delete;
  MemoryReserve& operator=(const MemoryReserve&) = delete;

  /// Gives the block back; what follows has that much room again.
  void Release() {
    std::free(mBlock);
    mBlock = nullptr;
  }

private:
  void* mBlock;
};

}  // namespace MrvTools
