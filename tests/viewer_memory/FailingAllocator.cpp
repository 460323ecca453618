/*
 * Replaces the program's global operator new and delete so that a chosen allocation can fail. Each
 * form of new goes through Allocate, which asks Fails whether this request is to be refused and
 * otherwise uses malloc; each delete pairs with it through free. The state is per thread, so Arm
 * and Disarm act only on their caller.
 */
#include "tests/viewer_memory/FailingAllocator.h"

#include <cstdlib>
#include <new>

namespace {

thread_local bool tArmed = false;
thread_local bool tPersistent = false;
thread_local long tCount = 0;
thread_local long tFailAt = 0;
thread_local long tFailed = 0;

bool Fails() {
  if (!tArmed) return false;
  const long number = ++tCount;
  // With failAt 3, request 3 fails; 4 and later fail only if persistent. With failAt 0 requests
  // are just counted.
  if (tFailAt <= 0 || number < tFailAt || (number > tFailAt && !tPersistent)) return false;
  ++tFailed;
  return true;
}

// malloc(0) may return null, which would look like a failure, so an empty request takes one byte.
void* Allocate(std::size_t size) { return Fails() ? nullptr : std::malloc(size > 0 ? size : 1); }

void* AllocateOrThrow(std::size_t size) {
  void* block = Allocate(size);
  if (!block) throw std::bad_alloc();
  return block;
}

}  // namespace

namespace MRV2Test::FailingAllocator {

void Arm(long failAt, bool persistent) {
  tCount = 0;
  tFailed = 0;
  tFailAt = failAt;
  tPersistent = persistent;
  tArmed = true;
}

long Disarm() {
  tArmed = false;
  // The counts stay readable until the next Arm resets them.
  return tCount;
}

long Failed() { return tFailed; }

}  // namespace MRV2Test::FailingAllocator

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
