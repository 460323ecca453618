// Memory that runs out while the registry reads its file: the program's
// operator new is replaced so that large allocations fail for a while. A
// program of its own, so that the replaced allocator is this test's alone.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <new>
#include <string>

#include "platform/Registry.h"
#include "tests/platform/RegistryTestSupport.h"

namespace {

// While nonzero, every allocation of this many bytes or more on this thread
// fails as it would once memory ran out.
thread_local size_t gFailingAllocations = 0;

}  // namespace

void* operator new(size_t size) {
  if (gFailingAllocations != 0 && size >= gFailingAllocations) throw std::bad_alloc();
  if (void* memory = std::malloc(size ? size : 1)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, size_t) noexcept { std::free(memory); }

using namespace Platform;
using namespace RegistryTestSupport;

// Memory running out while the file is read is a refusal: reads find the
// store damaged, writes answer ERROR_OUTOFMEMORY and leave the file, and
// once memory is there again everything reads as before.
TEST(RegistryOutOfMemory, ReadingIsARefusal) {
  Key key;
  ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "Software\\Memory", &key.h), ERROR_SUCCESS);
  ASSERT_EQ(SetText(key.h, "Large", std::string(1 << 20, 'l')), ERROR_SUCCESS);
  const std::string file = UserFile();
  const std::string text = ReadText(file);
  gFailingAllocations = 1 << 20;
  const long set = SetText(key.h, "New", "n");
  const RegistryFileState state = GetRegistryFileState(HKEY_CURRENT_USER);
  Key again;
  const long opened = RegOpenKey(HKEY_CURRENT_USER, "Software\\Memory", &again.h);
  gFailingAllocations = 0;
  EXPECT_EQ(set, ERROR_OUTOFMEMORY);
  EXPECT_EQ(state, RegistryFileState::Damaged);
  EXPECT_EQ(opened, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(ReadText(file), text);
  EXPECT_EQ(GetRegistryFileState(HKEY_CURRENT_USER), RegistryFileState::Readable);
  EXPECT_EQ(GetText(key.h, "New"), "<2>");
  EXPECT_EQ(SetText(key.h, "New", "n"), ERROR_SUCCESS);
  unlink(file.c_str());
}
