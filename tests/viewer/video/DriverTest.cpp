// The video driver: reading the settings, listing the machine, choosing a
// device by class, the selection record, and the antialias retry.
#include <cstdlib>

#include "tests/viewer/video/VideoTestSupport.h"
#include "viewer/video/DX7Device.h"

using namespace VideoTest;
using namespace VideoDX7;

namespace {

/// The engine with a page host whose parameters the tests set.
struct DriverFixture : EngineFixture {
  // The constructor acquires the container and attaches `host` to it, so a page property set on
  // `host` before CreateDevice reaches the driver as a page parameter.
  explicit DriverFixture(int width = 32, int height = 24) : EngineFixture(width, height) {
    container = AcquireInstanceAs<ModuleContainer>(core.get());
    container->SetHost(&host);
  }
  ~DriverFixture() {
    // The device is released while the host is still attached. The host must then be detached
    // here, because `host` is a member of this struct and is destroyed before the base fixture,
    // which would otherwise leave the container pointing at a dead object.
    if (Driver()) Driver()->ReleaseDevice();
    container->SetHost(nullptr);
    container->Release();
  }
  /// The GUID of the device the driver made, or the null GUID.
  DD::GUID ChosenDevice() {
    // The driver has a framework only while it has a device, so a null framework is turned into
    // the null GUID, which equals none of the expected device GUIDs.
    DX7Framework* f = Driver()->Framework();
    return f ? f->DeviceDescription().deviceGUID : DD::kNullGuid;
  }
  // Holds the reference acquired in the constructor, which the destructor gives back.
  ModuleContainer* container = nullptr;
  ViewerTest::FakeHost host;
};

// Builds a non-primary adapter that can be recognised later. The id goes into the first GUID
// field, the device identifier and the monitor, so two adapters with different ids differ in all
// three, and an adapter made with id 104 is found again by guid.Data1 == 104.
DD::AdapterInfo SecondAdapter(std::initializer_list<DD::DeviceInfo> devices, DD::DWORD id) {
  DD::AdapterInfo a = Adapter(devices);
  a.primary = false;
  a.guid = {id, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  a.deviceIdentifier = {id, 0, 0, {0}};
  a.monitor = id;
  return a;
}

}  // namespace

// The device lists are mostly written worst first, as in {ref, hal, tnl}, so a driver that simply
// took the first enumerated device would fail these cases.
TEST(VideoDriver, ChoosesByClassTnLThenHardwareThenSoftwareThenReference) {
  struct Case {
    const char* what;
    DD::MachineDescription machine;
    DD::GUID expected;
  };
  const DD::DeviceInfo tnl = DD::DeviceInfo::HardwareTnL(), hal = DD::DeviceInfo::Hardware(),
                       rgb = DD::DeviceInfo::Software(), ref = DD::DeviceInfo::Reference();
  const Case cases[] = {
      {"TnL, HAL and reference", Machine({Adapter({ref, hal, tnl})}), DD::IID_IDirect3DTnLHalDevice},
      {"HAL and software", Machine({Adapter({rgb, hal})}), DD::IID_IDirect3DHALDevice},
      {"software before reference", Machine({Adapter({ref, rgb})}), DD::IID_IDirect3DRGBDevice},
      {"reference alone", Machine({Adapter({ref})}), DD::IID_IDirect3DRefDevice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The machine is declared before the engine because locals are destroyed in reverse order: the
    // driver is torn down while the described machine is still in place. The other tests keep the
    // same order.
    ScopedMachine machine(c.machine);
    DriverFixture engine;
    ASSERT_NE(engine.Driver()->CreateDevice(), nullptr);
    EXPECT_EQ(engine.ChosenDevice(), c.expected);
  }
}

// Both adapters offer the same device class, so only enumeration order can decide between them. If
// a later device replaced an earlier one, tnlHardware would be 1 and kPrimaryDriver would be
// missing, since SecondAdapter clears `primary`.
TEST(VideoDriver, OfTwoTnLDevicesTheFirstEnumeratedWins) {
  ScopedMachine machine(Machine({Adapter({DD::DeviceInfo::HardwareTnL()}),
                                 SecondAdapter({DD::DeviceInfo::HardwareTnL()}, 7)}));
  DriverFixture engine;
  ASSERT_NE(engine.Driver()->CreateDevice(), nullptr);
  const DX7Selection& s = engine.Driver()->Selection();
  EXPECT_EQ(s.deviceGuid, DD::IID_IDirect3DTnLHalDevice);
  EXPECT_TRUE(s.flags & SelectionFlag::kPrimaryDriver);
  EXPECT_EQ(s.best.tnlHardware, 0);
  EXPECT_EQ(engine.Driver()->Enumeration().DriverCount(), 2);
}

// A registry string beats the page value unless its first character is '0'. "-1" over page 0 gives
// -1 and "1" over -1 gives 1, but "07" over -1 leaves -1, because the test is on the leading
// character and not on the number 7.
TEST(VideoDriver, UserRegistryChoiceOverridesThePageUnlessItStartsWithZero) {
  struct Case {
    const char* registry;  // null: no value
    int page;              // "videodevice"
    int expectedChoice;
  };
  const Case cases[] = {
      {nullptr, -1, -1}, {"0", -1, -1}, {"-1", 0, -1}, {"1", -1, 1}, {"07", -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.registry ? c.registry : "none") << " over " << c.page);
    ScopedMachine machine(Machine({Adapter({DD::DeviceInfo::Software(), DD::DeviceInfo::Hardware()})}));
    DriverFixture engine;
    // Both sources are filled in before CreateDevice, the call whose resulting choice
    // LastDeviceChoice reports.
    WriteDeviceChoice(c.registry);
    engine.host.SetIntProperty("videodevice", c.page);
    ASSERT_NE(engine.Driver()->CreateDevice(), nullptr);
    EXPECT_EQ(engine.Driver()->LastDeviceChoice(), c.expectedChoice);
    // -1 restricts the choice to software devices.
    EXPECT_EQ(engine.ChosenDevice(), c.expectedChoice == -1 ? DD::IID_IDirect3DRGBDevice : DD::IID_IDirect3DHALDevice);
  }
}

// On version 5 the page value is limited to the range 0 to 1, so 5 becomes 1 and -3 becomes 0. On
// 6.1 even a valid 1 ends as 0.
TEST(VideoDriver, RealtimeAntialiasIsClampedOnVersion5AndOffFromVersion6) {
  struct Case {
    const char* os;
    int page;
    int expected;
  };
  const Case cases[] = {{"5.1", 5, 1}, {"5.1", -3, 0}, {"5.1", 0, 0}, {"6.1", 1, 0}};
  ScopedMachine machine(Machine({Adapter({DD::DeviceInfo::Hardware()})}));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << c.os << ", realtimeantialias " << c.page);
    // The variable must be set before the fixture exists and stay set until it is gone, hence the
    // inner block. The last argument makes setenv replace a value that is already there.
    setenv("MRV_OS_VERSION", c.os, 1);
    {
      DriverFixture engine;  // the system service reads the version at start
      engine.host.SetIntProperty("realtimeantialias", c.page);
      ASSERT_NE(engine.Driver()->CreateDevice(), nullptr);
      EXPECT_EQ(engine.Driver()->LastAntialias(), c.expected);
      EXPECT_EQ(engine.Driver()->Framework()->AntialiasLevel(), c.expected);
      // Width shows that the level took effect and was not merely recorded: the 32-pixel window
      // gets a 64-pixel back buffer at level 1 and stays at 32 at level 0.
      EXPECT_EQ(engine.Driver()->Framework()->BackBufferWidth(), c.expected ? 64 : 32);
    }
    unsetenv("MRV_OS_VERSION");
  }
}

// Uses the plain EngineFixture, which attaches no page host here, so there are no page parameters
// to read. Antialiasing then defaults to on, while a choice of 0 is neither the software
// restriction -1 nor a page value.
TEST(VideoDriver, WithoutAPageTheDefaultsAreAntialias1AndNoChoice) {
  ScopedMachine machine(Machine({Adapter({DD::DeviceInfo::Hardware()})}));
  EngineFixture engine(32, 24);
  ASSERT_NE(engine.Driver()->CreateDevice(), nullptr);
  EXPECT_EQ(engine.Driver()->LastAntialias(), 1);
  EXPECT_EQ(engine.Driver()->LastDeviceChoice(), 0);
}

TEST(VideoDriver, AFailedAntialiasedFrameworkIsRetriedWithoutAntialiasing) {
  // 6 MiB of video memory: an 800 x 600 window's doubled back buffer does
  // not fit, the plain one with its z-buffer does.
  DD::AdapterInfo adapter = Adapter({DD::DeviceInfo::Hardware()});
  // At 4 bytes a pixel the doubled 1600 x 1200 buffer needs 7,680,000 bytes and the plain one
  // 1,920,000, against 6,291,456 available. The amount must also stay above 0x4FFFFF, which the
  // framework refuses outright for hardware; then the retry would fail as well.
  adapter.videoMemory = 6u << 20;
  ScopedMachine machine(Machine({adapter}));
  DriverFixture engine(800, 600);
  ASSERT_NE(engine.Driver()->CreateDevice(), nullptr);
  DX7Framework* f = engine.Driver()->Framework();
  // Level 0 together with an undoubled 800 x 600 buffer shows that the surviving framework is the
  // one from the second attempt.
  EXPECT_EQ(f->AntialiasLevel(), 0);
  EXPECT_EQ(f->BackBufferWidth(), 800);
  EXPECT_EQ(f->BackBufferHeight(), 600);
}

// A null result from CreateDevice does not mean that there is no device. While one exists the call
// returns null and leaves the device and its framework untouched, so callers that want the current
// device must ask GetDevice.
TEST(VideoDriver, ASecondCreateDeviceChangesNothingAndReleaseAllowsANewOne) {
  ScopedMachine machine(Machine({Adapter({DD::DeviceInfo::Software()})}));
  EngineFixture engine(32, 24);
  VideoDriverImp* driver = engine.Driver();
  EXPECT_EQ(driver->GetDevice(), nullptr);
  VideoDevice* first = driver->CreateDevice();
  ASSERT_NE(first, nullptr);
  DX7Framework* framework = driver->Framework();
  EXPECT_EQ(driver->CreateDevice(), nullptr);
  EXPECT_EQ(driver->GetDevice(), first);
  EXPECT_EQ(driver->Framework(), framework);
  // Release drops the device and the framework together, and this is what lets the next
  // CreateDevice succeed on the same driver object.
  EXPECT_EQ(driver->ReleaseDevice(), 0);
  EXPECT_EQ(driver->GetDevice(), nullptr);
  EXPECT_EQ(driver->Framework(), nullptr);
  EXPECT_NE(driver->CreateDevice(), nullptr);
  EXPECT_EQ(driver->GetKind(), Kind::VideoDriver);
  EXPECT_EQ(driver->SetArgument(1), 1);
}

// The cases stop at successive stages: nothing enumerated, an adapter without devices, a device
// without a usable mode, and a device that is chosen but fails when it is built. Each has to end
// with a null device and a null framework.
TEST(VideoDriver, NoDeviceWhenNothingCanBeChosenOrBuilt) {
  struct Case {
    const char* what;
    DD::MachineDescription machine;
  };
  DD::DeviceInfo broken = DD::DeviceInfo::Software();
  broken.createResult = DD::E_FAIL;
  DD::DeviceInfo eightBit = DD::DeviceInfo::Software();
  eightBit.renderBitDepths = DD::DDBD_8;  // no compatible mode
  const Case cases[] = {
      {"no adapters", Machine({})},
      {"no devices", Machine({Adapter({})})},
      {"no compatible mode", Machine({Adapter({eightBit})})},
      {"device cannot be created", Machine({Adapter({broken})})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedMachine machine(c.machine);
    // Counting starts before the engine is built and is read after the inner block has destroyed
    // it. Read inside the block, the difference would include the engine's own live elements.
    MRV2Test::LiveElements live;
    {
      EngineFixture engine(32, 24);
      EXPECT_EQ(engine.Driver()->CreateDevice(), nullptr);
      EXPECT_EQ(engine.Driver()->GetDevice(), nullptr);
      EXPECT_EQ(engine.Driver()->Framework(), nullptr);
    }
    EXPECT_EQ(live.Delta(), 0);
  }
}

// The core is assembled by hand so that the test itself holds the driver reference and decides
// when it is released.
TEST(VideoDriver, DriverGoesWithItsDeviceAndClearsItsInstance) {
  ScopedMachine machine(Machine({Adapter({DD::DeviceInfo::Software()})}));
  ViewerTest::ViewerCore core;
  RegisterSceneKinds(core.Creators());
  RegisterVideoKinds(core.Creators());
  // The window has to exist before CreateDevice, because the framework refuses to be created
  // without an engine window.
  Element* window = AcquireInstance(core.get(), Kind::Window, 0);
  ASSERT_TRUE(static_cast<Window*>(window)->CreateTopLevel(0, 0, 16, 16, "w"));
  auto* driver = AcquireInstanceAs<VideoDriver>(core.get());
  ASSERT_NE(driver->CreateDevice(), nullptr);
  EXPECT_EQ(core->GetInstance(Kind::VideoDriver), driver);
  // One release is enough to end the driver although a device exists, so the device must not keep
  // its driver alive. The core's instance entry has to be cleared too, or GetInstance would return
  // a dangling pointer.
  driver->Release();  // the device goes with it
  EXPECT_EQ(core->GetInstance(Kind::VideoDriver), nullptr);
  static_cast<Window*>(window)->DestroyWindow();
  window->Release();
}

// ---------------------------------------------------------------------------
// Enumeration and selection on their own.

TEST(VideoSelection, RecordsDriverDeviceModeAndZFormat) {
  DD::DeviceInfo sixteenOnly = DD::DeviceInfo::Hardware();
  sixteenOnly.renderBitDepths = DD::DDBD_16;  // the 32-bit desktop is not compatible
  DD::DeviceInfo noSmallMode = DD::DeviceInfo::Software();
  DD::AdapterInfo stereo = Adapter({DD::DeviceInfo::Software()});
  // There is no 640 x 480 x 16 mode here, so the first entry is preferred and the 32-bit z format
  // follows from its depth. Only the second mode has its last field set, yet kStereo is expected
  // with the first one selected: the flag does not depend on the mode picked.
  stereo.modes = {{800, 600, 32, 60, false}, {1024, 768, 32, 60, true}};
  DD::AdapterInfo noWindowed = Adapter({DD::DeviceInfo::Software()});
  noWindowed.caps2 = 0;
  struct Case {
    const char* what;
    DD::MachineDescription machine;
    unsigned flags;
    DD::DWORD modeWidth, modeBits, zBits;
  };
  const unsigned primary = SelectionFlag::kPrimaryDriver | SelectionFlag::kHasMode | SelectionFlag::kHasZFormat;
  const Case cases[] = {
      {"hardware, 640 x 480 x 16 preferred", Machine({Adapter({DD::DeviceInfo::Hardware()})}),
       primary | SelectionFlag::kHardware | SelectionFlag::kCanRenderWindowed, 640, 16, 16},
      {"desktop not compatible", Machine({Adapter({sixteenOnly})}), primary | SelectionFlag::kHardware, 640, 16, 16},
      {"stereo, first mode preferred, 32-bit z", Machine({stereo}),
       primary | SelectionFlag::kStereo | SelectionFlag::kCanRenderWindowed, 800, 32, 32},
      {"driver cannot render windowed", Machine({noWindowed}), primary, 640, 16, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedMachine machine(c.machine);
    DX7Enumeration enumeration;
    ASSERT_TRUE(enumeration.Enumerate());
    DX7Selection selection;
    ASSERT_EQ(selection.Select(enumeration, ChoiceFlag::kSoftwareOnPrimaryAdapter), DD::DD_OK);
    EXPECT_TRUE(selection.valid);
    EXPECT_EQ(selection.size, 204u);
    // The whole flag word is compared, so a flag set by mistake fails the case just as a missing
    // one does.
    EXPECT_EQ(selection.flags, c.flags);
    EXPECT_EQ(selection.mode.dwWidth, c.modeWidth);
    EXPECT_EQ(selection.mode.ddpfPixelFormat.dwRGBBitCount, c.modeBits);
    EXPECT_EQ(selection.zFormat.dwZBufferBitDepth, c.zBits);
  }
}

TEST(VideoSelection, ZFormatIsTheLastOfTheModesDepthElseTheLastOfAll) {
  DD::DeviceInfo device = DD::DeviceInfo::Software();
  // The two 16-bit formats differ only in their mask, which is why the check below reads
  // dwZBitMask: 0xFFFF would mean that the first match was taken, 0xFFFE the last.
  device.zBufferFormats = {DD::ZBufferFormat(16, 0xFFFF), DD::ZBufferFormat(32, 0xFFFFFF),
                           DD::ZBufferFormat(16, 0xFFFE), DD::ZBufferFormat(24, 0xFFFFFF)};
  ScopedMachine machine(Machine({Adapter({device})}));
  DX7Enumeration enumeration;
  ASSERT_TRUE(enumeration.Enumerate());
  DX7Selection selection;
  ASSERT_EQ(selection.Select(enumeration, 0), DD::DD_OK);
  EXPECT_EQ(selection.zFormat.dwZBitMask, 0xFFFEu);  // the last 16-bit one for the 16-bit mode

  device.zBufferFormats = {DD::ZBufferFormat(24, 0xFFFFFF), DD::ZBufferFormat(32, 0xFFFFFF)};
  ScopedMachine other(Machine({Adapter({device})}));
  // The same enumeration object is used again for each machine, so Enumerate has to replace the
  // earlier results and not add to them; the device count of 1 further down depends on that.
  ASSERT_TRUE(enumeration.Enumerate());
  ASSERT_EQ(selection.Select(enumeration, 0), DD::DD_OK);
  EXPECT_EQ(selection.zFormat.dwZBufferBitDepth, 32u);  // none of 16 bits: the last

  // A device without z formats (the "no z-buffer hardware" answer is
  // accepted) cannot be selected.
  device.zBufferFormats.clear();
  // This code means an empty but valid answer, so the device stays in the list and only Select
  // fails. Another error, such as the E_FAIL used in the enumeration test, drops the device from
  // the list.
  device.zBufferEnumResult = DD::DDERR_NOZBUFFERHW;
  ScopedMachine none(Machine({Adapter({device})}));
  ASSERT_TRUE(enumeration.Enumerate());
  EXPECT_EQ(enumeration.DeviceCount(), 1);
  EXPECT_EQ(selection.Select(enumeration, 0), Result::kNoZFormat);
  // The Select before this one succeeded on the same record, so a failing call has to clear
  // `valid` again.
  EXPECT_FALSE(selection.valid);
}

TEST(VideoSelection, ChoiceFlagsSkipDevices) {
  // Device numbers follow this order: 0 and 1 are the primary adapter's software and hardware
  // devices, 2 and 3 the second adapter's software and TnL devices.
  DD::MachineDescription m = Machine({Adapter({DD::DeviceInfo::Software(), DD::DeviceInfo::Hardware()}),
                                      SecondAdapter({DD::DeviceInfo::Software(), DD::DeviceInfo::HardwareTnL()}, 9)});
  m.adapters[0].monitor = 5;  // two drivers on two monitors
  ScopedMachine machine(m);
  DX7Enumeration enumeration;
  ASSERT_TRUE(enumeration.Enumerate());
  ASSERT_EQ(enumeration.DeviceCount(), 4);
  struct Case {
    unsigned flags;
    int tnl, hardware, software;
  };
  // Each row gives the first device left in each class, or -1 when the flags leave none.
  // kPrimaryDriverOnly removes 2 and 3, so TnL becomes -1; kNotPrimaryOnMultiMonitor removes 0 and
  // 1, so software moves from 0 to 2 and plain hardware becomes -1.
  const Case cases[] = {
      {0, 3, 1, 0},
      {ChoiceFlag::kSoftwareOnPrimaryAdapter, 3, 1, 0},  // device 2 is another adapter's software device
      {ChoiceFlag::kSoftwareOnPrimaryAdapter | ChoiceFlag::kSoftwareOnly, -1, -1, 0},
      {ChoiceFlag::kHardwareOnly, 3, 1, -1},
      {ChoiceFlag::kPrimaryDriverOnly, -1, 1, 0},
      {ChoiceFlag::kNotPrimaryOnMultiMonitor, 3, -1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << c.flags);
    DeviceChoice choice = enumeration.Choose(c.flags);
    EXPECT_EQ(choice.tnlHardware, c.tnl);
    EXPECT_EQ(choice.hardware, c.hardware);
    EXPECT_EQ(choice.software, c.software);
    EXPECT_EQ(choice.reference, -1);
  }
}

TEST(VideoEnumeration, SkipsFailingDriversAndKeepsItsLimits) {
  DD::MachineDescription m;
  // Of the 14 adapters, 1 to 3 fail and 11 remain, one more than the limit of 10. Driver 1 is
  // therefore adapter 4, driver 9 is adapter 12, and adapter 13 is cut off. Drivers from adapters
  // 4 and 5 have no devices, which leaves 8.
  for (int i = 0; i < 14; ++i) {
    DD::AdapterInfo a = i == 0 ? Adapter({DD::DeviceInfo::Software()}) : SecondAdapter({DD::DeviceInfo::Software()}, 100 + i);
    if (i == 1) a.failures.deviceIdentifier = DD::E_FAIL;
    if (i == 2) a.failures.enumDisplayModes = DD::E_FAIL;
    if (i == 3) a.failures.create = DD::E_FAIL;
    if (i == 4) a.direct3D = false;  // kept, without devices
    if (i == 5) a.devices[0].zBufferEnumResult = DD::E_FAIL;  // its device is dropped
    m.adapters.push_back(a);
  }
  // 200 modes: only the first 128 are kept.
  m.adapters[0].modes.clear();
  for (int i = 0; i < 200; ++i) m.adapters[0].modes.push_back({static_cast<DD::DWORD>(100 + i), 100, 32, 60, false});
  // Widths run from 100 upwards, so 227 sits at index 127, the last entry kept. A desktop one
  // pixel wider would lie beyond the limit and could not be found in the list.
  m.adapters[0].desktop = {227, 100, 32, 60, false};  // the 128th mode
  ScopedMachine machine(m);
  DX7Enumeration enumeration;
  ASSERT_TRUE(enumeration.Enumerate());
  EXPECT_EQ(enumeration.DriverCount(), 10);
  EXPECT_TRUE(enumeration.Driver(0).primary);
  EXPECT_EQ(enumeration.Driver(0).modeCount, 128);
  EXPECT_EQ(enumeration.Driver(0).desktopMode, 127);
  EXPECT_EQ(enumeration.Driver(0).identifier.guidDeviceIdentifier, DD::kNullGuid);
  // Drivers 1 to 3 are skipped; 4 has no devices, 5 loses its device.
  EXPECT_EQ(enumeration.Driver(1).guid.Data1, 104u);
  EXPECT_EQ(enumeration.Driver(2).guid.Data1, 105u);
  EXPECT_EQ(enumeration.Driver(9).guid.Data1, 112u);  // adapter 13 is past the limit
  EXPECT_EQ(enumeration.DeviceCount(), 8);  // adapters 0 and 6-12
  EXPECT_EQ(enumeration.Device(0).desktopPosition, 127);
  EXPECT_EQ(enumeration.Device(0).preferredPosition, 0);  // no 640 x 480 x 16 mode
  // The driver of adapter 5 is still listed, but no remaining device may refer to it.
  for (int i = 0; i < enumeration.DeviceCount(); ++i) EXPECT_NE(enumeration.Device(i).driver->guid.Data1, 105u);
}
