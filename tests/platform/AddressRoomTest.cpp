// Room held beyond what a driver's start may map, under a real
// address-space limit: each case in a child process of its own, whose limit
// is set a little above what it has mapped.
#include "platform/AddressRoom.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>

namespace {

constexpr size_t kMB = size_t{1} << 20;

/// Whether bytes of address space can be mapped now (and gives them back).
bool CanMap(size_t bytes) {
  void* at = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (at == MAP_FAILED) return false;
  munmap(at, bytes);
  return true;
}

/// Limits the process to what it has mapped and room bytes more.
bool LimitToRoom(size_t room) {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0) return false;
  // The mapped size, from the room a limit of room bytes leaves; read again
  // once set, as reading it may map.
  limit.rlim_cur = RLIM_INFINITY - 1;
  if (setrlimit(RLIMIT_AS, &limit) != 0) return false;
  const size_t mapped = static_cast<size_t>(RLIM_INFINITY - 1) - Platform::AddressSpaceRoom();
  limit.rlim_cur = mapped + room;
  return setrlimit(RLIMIT_AS, &limit) == 0;
}

}  // namespace

TEST(AddressRoom, RoomBeyondWhatIsKeptIsHeldUntilLetGo) {
  if (Platform::AddressSpaceLimited()) GTEST_SKIP() << "run under an address-space limit already";
  // Each step prints nothing on success; a failure ends the child with the
  // step's number.
  EXPECT_EXIT(
      {
        if (!LimitToRoom(256 * kMB)) std::_Exit(2);
        if (!CanMap(128 * kMB)) std::_Exit(3);
        Platform::RoomBeyond held(32 * kMB);
        if (!held.Kept()) std::_Exit(4);
        // What fits in what is kept maps; what does not, finds no room.
        if (!CanMap(16 * kMB)) std::_Exit(5);
        if (CanMap(64 * kMB)) std::_Exit(6);
        held.LetGo();
        if (!CanMap(128 * kMB)) std::_Exit(7);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  // Asked to keep more than there is, it holds nothing and says so.
  EXPECT_EXIT(
      {
        if (!LimitToRoom(64 * kMB)) std::_Exit(2);
        const Platform::RoomBeyond held(256 * kMB);
        if (held.Kept()) std::_Exit(3);
        if (!CanMap(32 * kMB)) std::_Exit(4);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}
