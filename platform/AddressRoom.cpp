#include "platform/AddressRoom.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace Platform {

namespace {

// The room a test has the process act with (SIZE_MAX: none), read in
// builds with assertions only.
std::atomic<size_t> gTestRoom{SIZE_MAX};

}  // namespace

size_t AddressSpaceRoom() {
#ifndef NDEBUG
  if (const size_t room = gTestRoom.load(); room != SIZE_MAX) return room;
#endif
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  // The first number of statm is the mapped size in pages; read without
  // the heap, which may be what is short.
  char text[64] = {};
  const int file = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (file < 0) return 0;
  const ssize_t got = read(file, text, sizeof(text) - 1);
  close(file);
  if (got <= 0) return 0;
  const size_t mapped = static_cast<size_t>(std::strtoull(text, nullptr, 10)) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return mapped < limit.rlim_cur ? static_cast<size_t>(limit.rlim_cur) - mapped : 0;
}

bool AddressSpaceLimited() {
#ifndef NDEBUG
  if (gTestRoom.load() != SIZE_MAX) return true;
#endif
  rlimit limit{};
  return getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

bool RoomToSpare(size_t bytes) {
  if (!AddressSpaceLimited()) return true;
#ifndef NDEBUG
  if (const size_t room = gTestRoom.load(); room != SIZE_MAX) return bytes <= room;
#endif
  // Had in pieces, as the work that needs the room has it: the allocator
  // may hold room enough that no one block of that size fits in. The
  // pieces are kept in volatiles so that the compiler drops none.
  constexpr size_t kPiece = size_t{64} << 10;
  constexpr size_t kPieces = 256;
  void* volatile pieces[kPieces] = {};
  size_t had = 0, count = 0;
  while (had < bytes && count < kPieces) {
    void* piece = std::malloc(kPiece);
    if (!piece) break;
    pieces[count++] = piece;
    had += kPiece;
  }
  for (size_t i = 0; i < count; ++i) std::free(pieces[i]);
  return had >= bytes;
}

RoomBeyond::RoomBeyond(size_t keep) {
#ifndef NDEBUG
  if (const size_t room = gTestRoom.load(); room != SIZE_MAX) {
    mKept = room >= keep;
    return;
  }
#endif
  const size_t room = AddressSpaceRoom();
  if (room == SIZE_MAX) return;
  if (room > keep) {
    void* held = mmap(nullptr, room - keep, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (held != MAP_FAILED) {
      mHeld = held;
      mBytes = room - keep;
    }
  }
  // Read again: another thread may have mapped meanwhile.
  mKept = AddressSpaceRoom() >= keep;
}

RoomBeyond::~RoomBeyond() { LetGo(); }

void RoomBeyond::LetGo() {
  if (mHeld) munmap(mHeld, mBytes);
  mHeld = nullptr;
  mBytes = 0;
}

void SetAddressSpaceRoomForTests(size_t room) { gTestRoom.store(room); }

std::mutex& LargeStartLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace Platform
