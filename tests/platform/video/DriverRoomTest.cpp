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
#include <thread>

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

/// What making a device with a 64 x 64 back buffer answered: "made", or
/// the failing call and its code.
std::string MakeDevice() {
  Com<IDirectDraw7> dd;
  Com<IDirect3D7> d3d;
  Com<IDirectDrawSurface7> back;
  Com<IDirect3DDevice7> dev;
  char failed[64] = {};
  HRESULT hr = DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(dd.out()), IID_IDirectDraw7, nullptr);
  if (FAILED(hr)) return "DirectDrawCreateEx failed";
  dd->SetCooperativeLevel(1, DDSCL_NORMAL);
  if (FAILED(dd->QueryInterface(IID_IDirect3D7, reinterpret_cast<void**>(d3d.out())))) return "no Direct3D";
  DDSURFACEDESC2 b = SurfaceDesc(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE, 64, 64, kXrgb8888);
  if (FAILED(dd->CreateSurface(&b, back.out(), nullptr))) return "no back buffer";
  hr = d3d->CreateDevice(IID_IDirect3DRGBDevice, back.get(), dev.out());
  if (SUCCEEDED(hr)) return "made";
  std::snprintf(failed, sizeof(failed), "refused (0x%08X)", static_cast<unsigned>(hr));
  return failed;
}

/// Detects with room to spare, then, with no room left, makes a device on
/// this thread and one on a thread of its own; prints "first device: WHAT;
/// second device: WHAT" and ends the process.
[[noreturn]] void MakeDevicesOnTwoThreads() {
  Platform::SetAddressSpaceRoomForTests(kAmple);
  DetectDisplays();
  Platform::SetAddressSpaceRoomForTests(0);
  const std::string first = MakeDevice();
  std::string second;
  std::thread([&second] { second = MakeDevice(); }).join();
  std::fprintf(stderr, "first device: %s; second device: %s\n", first.c_str(), second.c_str());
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

// Detection's context, which the driver built then, serves the first
// thread's device with no more room asked for; a later thread's context is
// built anew, and without the room for it its device is refused.
TEST(VideoDriverRoom, AContextMadeAfterDetectionIsMadeOnlyWithTheRoomOfACompile) {
#ifdef NDEBUG
  GTEST_SKIP() << "the room seam is in builds with assertions only";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(MakeDevicesOnTwoThreads(), ::testing::ExitedWithCode(0),
              "first device: made; second device: refused \\(0x[0-9A-F]+\\)");
}
