// Platform layer: the address space a process may still map.
//
// Under an address-space limit (RLIMIT_AS, `ulimit -v`) a library that maps
// much at once may fail halfway in a way it does not survive: fontconfig
// crashes when its configuration cannot be read whole, and Mesa's software
// driver waits for ever for a thread it could not start. Such starts ask
// first how much room is left, and take the start lock while they map, so
// that two of them (the program starts its drivers and its fonts side by
// side) do not take each other's room. Without a limit neither costs
// anything: the room is unlimited and the lock is not taken.
// Dependencies: POSIX resource limits and Linux's /proc/self/statm.
#pragma once

#include <cstddef>
#include <mutex>

namespace Platform {

/// Bytes the process may still map under its address-space limit (the
/// limit less what is mapped now); SIZE_MAX without a limit. Allocates
/// nothing. Any thread.
size_t AddressSpaceRoom();

/// Whether the process has an address-space limit. Allocates nothing. Any
/// thread.
bool AddressSpaceLimited();

/// Under an address-space limit, whether bytes can be had now, by the
/// calling thread's allocator (in room not yet mapped or in the room its
/// allocator holds): a block that large is allocated and given back at
/// once, untouched. True without a limit, at no cost. Call it under
/// LargeStartLock, so that a start beside it does not take the room before
/// the work that needs it. Any thread.
bool RoomToSpare(size_t bytes);

/// Under an address-space limit, the room beyond keep bytes, held mapped
/// (never touched) from its making until LetGo or its end, so that what
/// the process maps meanwhile finds keep bytes at most: a library that
/// maps while it fits (a driver starting its threads) then leaves the
/// rest alone. Without a limit it holds nothing, at the cost of a
/// getrlimit call. Any thread.
class RoomBeyond {
public:
  explicit RoomBeyond(size_t keep);
  ~RoomBeyond();
  RoomBeyond(const RoomBeyond&) = delete;
  RoomBeyond& operator=(const RoomBeyond&) = delete;

  /// Whether keep bytes are left to map (always without a limit).
  bool Kept() const { return mKept; }
  /// Gives the held room back.
  void LetGo();

private:
  void* mHeld = nullptr;
  size_t mBytes = 0;
  bool mKept = true;
};

/// For tests, in builds with assertions only: the process acts as if under
/// an address-space limit that leaves room bytes: AddressSpaceLimited
/// answers true, AddressSpaceRoom room, RoomToSpare whether its bytes fit
/// in room and RoomBeyond whether its bytes to keep do (it holds nothing
/// then). SIZE_MAX (the start) ends that. Any thread.
void SetAddressSpaceRoomForTests(size_t room);

/// Held by a start that maps much at once (a driver, the font
/// configuration) while it does, when AddressSpaceRoom is limited. Any
/// thread.
std::mutex& LargeStartLock();

}  // namespace Platform
