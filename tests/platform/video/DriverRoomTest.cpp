// The drawing driver's start under an address-space limit, acted through
// the address-room layer's test seam: the driver builds its first context
// as a display is probed (it starts its threads then) and does not survive
// running out of memory there, so the probe makes that context only with
// the stacks of those threads and the room of a shader's compile to spare,
// and refuses the display as out of memory without them. Displays are
// detected once a process: each case runs in a process of its own.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/AddressRoom.h"
#include "platform/video/Context.h"
#include "tests/platform/video/VideoFixture.h"

using namespace VideoTest;

namespace {

/// Room beyond what any driver's start takes.
constexpr size_t kAmple = SIZE_MAX / 2;

/// Detects the displays with room bytes to spare and prints what it found,
/// "refusal: TEXT; software device: yes|no", then ends the process.
[[noreturn]] void DetectWithRoom(size_t room) {
  Platform::SetAddressSpaceRoomForTests(room);
  const std::string refusal = SoftwareDisplayRefusal();
  bool software = false;
  for (const AdapterInfo& adapter : CurrentMachine().adapters)
    for (const DeviceInfo& device : adapter.devices) software = software || device.guid == IID_IDirect3DRGBDevice;
  std::fprintf(stderr, "refusal: %s; software device: %s\n", refusal.c_str(), software ? "yes" : "no");
  std::fflush(stderr);
  std::_Exit(0);
}

}  // namespace

TEST(VideoDriverRoom, TheProbesFirstContextIsMadeOnlyWithRoomForTheDriversThreadsAndACompile) {
#ifdef NDEBUG
  GTEST_SKIP() << "the room seam is in builds with assertions only";
#endif
  // A fresh process for each case, which has detected nothing yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  constexpr size_t kRoom = Platform::Video::Internal::DriverWork::kRoom;
  const char* const kRefused =
      "refusal: the software drawing driver's first context cannot be made \\(out of memory\\); software device: no";
  const struct {
    size_t room;
    const char* found;
  } cases[] = {
      {0, kRefused},
      // A compile's room, but not the driver's threads' stacks on top.
      {kRoom, kRefused},
      {kAmple, "refusal: ; software device: yes"},
  };
  for (const auto& c : cases)
    EXPECT_EXIT(DetectWithRoom(c.room), ::testing::ExitedWithCode(0), c.found) << c.room << " bytes to spare";
}
