// What the plug-in's window shows and does: the background colour, the
// error box of a failed engine start, the children following its size, and
// the page events the engine fires.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "interfaces/EventManager.h"
#include "platform/WindowBackend.h"
#include "platform/text/Text.h"
#include "plugin/ScriptablePluginObject.h"
#include "tests/plugin/PluginTestSupport.h"

using namespace PluginTest;

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

/// Reads what the page windows show: their client images, as painting
/// leaves and presents them.
class PluginWindow : public PluginPage {
protected:
  /// Paints page window w now; true when that presented its client image.
  bool Repaint(size_t w = 0) {
    const uint32_t before = Platform::ClientImage(windows[w]).PresentCount();
    Platform::InvalidateRect(windows[w], nullptr, true);
    Platform::UpdateWindow(windows[w]);
    return Platform::ClientImage(windows[w]).PresentCount() > before;
  }
  /// The pixel (x, y) of page window w as 0xRRGGBB.
  uint32_t Pixel(int x, int y, size_t w = 0) { return Platform::ClientImage(windows[w]).Pixel(x, y); }
  /// Checks that page window w (width x height) shows the background in
  /// its corners and, centred, the black-framed white box with dark text.
  void ExpectErrorBox(size_t w, int width, int height, uint32_t background) {
    EXPECT_EQ(Pixel(0, 0, w), background);
    EXPECT_EQ(Pixel(width - 1, 0, w), background);
    EXPECT_EQ(Pixel(0, height - 1, w), background);
    EXPECT_EQ(Pixel(width - 1, height - 1, w), background);
    // Along the middle row and column: background, the black frame, white.
    const int midY = height / 2, midX = width / 2;
    int left = 0;
    while (left < midX && Pixel(left, midY, w) == background) ++left;
    int right = width - 1;
    while (right > midX && Pixel(right, midY, w) == background) --right;
    int top = 0;
    while (top < midY && Pixel(midX, top, w) == background) ++top;
    int bottom = height - 1;
    while (bottom > midY && Pixel(midX, bottom, w) == background) --bottom;
    ASSERT_LT(left, midX);
    ASSERT_LT(top, midY);
    EXPECT_EQ(Pixel(left, midY, w), 0x000000u);
    EXPECT_EQ(Pixel(right, midY, w), 0x000000u);
    EXPECT_EQ(Pixel(midX, top, w), 0x000000u);
    EXPECT_EQ(Pixel(midX, bottom, w), 0x000000u);
    EXPECT_EQ(Pixel(left + 1, top + 1, w), 0xFFFFFFu);
    EXPECT_EQ(Pixel(right - 1, bottom - 1, w), 0xFFFFFFu);
    // Centred, with the text inside: some black pixels within the white.
    EXPECT_LE(std::abs((left + right) - (width - 1)), 2);
    EXPECT_LE(std::abs((top + bottom) - (height - 1)), 2);
    int dark = 0;
    for (int x = left + 2; x < right - 1; ++x)
      for (int y = top + 2; y < bottom - 1; ++y) dark += Pixel(x, y, w) == 0 ? 1 : 0;
    EXPECT_GT(dark, 20);
  }
};

TEST_F(PluginWindow, FailedStartShowsTheErrorBoxOnTheBackground) {
  ControlTest::Seen().mode = ControlTest::FactoryMode::CreateFails;
  instances.reserve(1);
  const size_t i = New({{"backcolor", "#336699"}});
  ASSERT_EQ(Show(i), NPERR_NO_ERROR);
  EXPECT_FALSE(PluginAt(i)->IsRunning());
  ASSERT_NE(PluginAt(i)->Host()->ErrorText(), nullptr);
  EXPECT_STREQ(PluginAt(i)->Host()->ErrorText(), "MVError: 132 - Unable to create Factory.");
  EXPECT_TRUE(Repaint());
  ExpectErrorBox(0, kWidth, kHeight, 0x336699);
  // Resized, the box is centred in the new size.
  ASSERT_TRUE(Platform::MoveWindow(windows[0], 0, 0, 300, 200, true));
  EXPECT_TRUE(Repaint());
  ExpectErrorBox(0, 300, 200, 0x336699);
  // "ready" is false and commands do nothing.
  NPObject* object = Object(i);
  NPVariant v{};
  ASSERT_TRUE(object->_class->getProperty(object, Id("ready"), &v));
  EXPECT_FALSE(v.value.boolValue);
  ReleaseObjects();
}

// The start wait serves the page window's messages: on a busy machine it
// may paint the window before the engine's start has failed, the
// background alone. The box is painted all the same, with no one asking.
// The factory fails only once that paint is done.
TEST_F(PluginWindow, AStartThatFailsAfterThePageWindowWasPaintedShowsItsBox) {
  ControlTest::Seen().mode = ControlTest::FactoryMode::CreateFails;
  ControlTest::Seen().createAfterPagePaint = true;
  instances.reserve(1);
  const size_t i = New({{"backcolor", "#336699"}});
  ASSERT_EQ(Show(i), NPERR_NO_ERROR);
  ASSERT_FALSE(PluginAt(i)->IsRunning());
  ASSERT_TRUE(ControlTest::Seen().pagePainted) << "the start wait did not paint the page window";
  // As a browser serves its windows: what waits is painted, nothing more.
  Platform::UpdateWindow(windows[0]);
  ExpectErrorBox(0, kWidth, kHeight, 0x336699);
}

TEST_F(PluginWindow, AFailedStartBesideARunningInstanceShowsItsBox) {
  instances.reserve(2);
  const size_t running = New({});
  ASSERT_EQ(Show(running), NPERR_NO_ERROR);
  ASSERT_TRUE(PluginAt(running)->IsRunning());
  ControlTest::Seen().mode = ControlTest::FactoryMode::CreateFails;
  const size_t failed = New({{"backcolor", "#336699"}});
  ASSERT_EQ(Show(failed), NPERR_NO_ERROR);
  EXPECT_FALSE(PluginAt(failed)->IsRunning());
  EXPECT_TRUE(Repaint(1));
  ExpectErrorBox(1, kWidth, kHeight, 0x336699);
}

TEST_F(PluginWindow, ABrowserOfAnotherLayerReadsAndResizesWhatTheInstanceShows) {
  ControlTest::Seen().mode = ControlTest::FactoryMode::CreateFails;
  instances.reserve(1);
  const size_t i = New({{"backcolor", "#336699"}});
  const char* display = std::getenv("DISPLAY");
  const std::string savedDisplay = display ? display : "";
  unsetenv("DISPLAY");  // a window of the plug-in's own, offscreen
  NPWindow area{};
  area.window = reinterpret_cast<void*>(uintptr_t{0xDEAD0002});
  area.width = 320;
  area.height = 200;
  const NPError shown = funcs.setwindow(&instances[i], &area);
  if (display) setenv("DISPLAY", savedDisplay.c_str(), 1);
  ASSERT_EQ(shown, NPERR_NO_ERROR);
  Platform::HWND own = PluginAt(i)->Window();
  Platform::InvalidateRect(own, nullptr, true);
  Platform::UpdateWindow(own);

  EXPECT_EQ(funcs.getvalue(&instances[i], NPPVmrvShownImage, nullptr), NPERR_INVALID_PARAM);
  NPMrvImage image{nullptr, 0, 0, 0};
  ASSERT_EQ(funcs.getvalue(&instances[i], NPPVmrvShownImage, &image), NPERR_NO_ERROR);
  EXPECT_EQ(image.width, 320);
  EXPECT_EQ(image.height, 200);
  std::vector<uint32_t> pixels(320 * 200 - 1, 1u);
  image.pixels = pixels.data();
  image.capacity = static_cast<uint32_t>(pixels.size());
  EXPECT_EQ(funcs.getvalue(&instances[i], NPPVmrvShownImage, &image), NPERR_INVALID_PARAM);
  EXPECT_EQ(pixels[0], 1u);  // nothing copied
  pixels.resize(320 * 200);
  image.pixels = pixels.data();
  image.capacity = static_cast<uint32_t>(pixels.size());
  ASSERT_EQ(funcs.getvalue(&instances[i], NPPVmrvShownImage, &image), NPERR_NO_ERROR);
  EXPECT_EQ(pixels[0], 0x336699u);
  EXPECT_EQ(pixels[160 + 100 * 320], 0xFFFFFFu);  // inside the error box

  // A later window size reaches the plug-in's own window.
  area.width = 200;
  area.height = 100;
  EXPECT_EQ(funcs.setwindow(&instances[i], &area), NPERR_NO_ERROR);
  image = NPMrvImage{nullptr, 0, 0, 0};
  ASSERT_EQ(funcs.getvalue(&instances[i], NPPVmrvShownImage, &image), NPERR_NO_ERROR);
  EXPECT_EQ(image.width, 200);
  EXPECT_EQ(image.height, 100);
}

TEST_F(PluginWindow, BackColorSetRepaintsWithTheNewColour) {
  instances.reserve(1);
  const size_t i = New({});
  ASSERT_EQ(Show(i), NPERR_NO_ERROR);
  Repaint();
  EXPECT_EQ(Pixel(3, 3), 0xFFFFFFu);
  NPObject* object = Object(i);
  NPVariant colour{};
  colour.type = NPVariantType_String;
  colour.value.stringValue = {"#FF8000", 7};
  ASSERT_TRUE(object->_class->setProperty(object, Id("backColor"), &colour));
  Repaint();
  EXPECT_EQ(Pixel(3, 3), 0xFF8000u);
  EXPECT_EQ(Pixel(kWidth / 2, kHeight / 2), 0xFF8000u);
  ReleaseObjects();
}

TEST_F(PluginWindow, ChildrenFollowTheWindowSize) {
  instances.reserve(1);
  const size_t i = New({});
  ASSERT_EQ(Show(i), NPERR_NO_ERROR);
  const Platform::HWND engine = PluginAt(i)->Host()->EngineHwnd();
  ASSERT_NE(engine, 0u);
  ASSERT_TRUE(Platform::MoveWindow(windows[0], 0, 0, 300, 200, true));
  Platform::RECT client;
  ASSERT_TRUE(Platform::GetClientRect(engine, &client));
  EXPECT_EQ(client.right, 300);
  EXPECT_EQ(client.bottom, 200);
}

TEST_F(PluginWindow, EngineEventsReachThePageAsOneCall) {
  instances.reserve(1);
  const size_t i = New({{"id", "it's"}});
  ASSERT_EQ(Show(i), NPERR_NO_ERROR);
  Core* core = PluginAt(i)->GetCore();
  auto* events = KindCastAs<EventManager>(core->GetInstance(Kind::EventManager));
  ASSERT_NE(events, nullptr);
  events->SetEventEnabled(0, 1);
  Ref<String> id(KindCastAs<String>(core->Create(Kind::String, 0)));
  PluginAt(i)->GetStringProperty("id", id.get());
  const char* strings[] = {id->GetText()};
  TheBrowser().evaluated.clear();
  events->Fire(0, strings, 1, nullptr, 0);
  PluginAt(i)->HandleEvent(nullptr);
  ASSERT_EQ(TheBrowser().evaluated.size(), 1u);
  EXPECT_EQ(TheBrowser().evaluated[0], "OnInitialize('it\\'s');");
}

}  // namespace
