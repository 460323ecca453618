// What the plug-in's window shows and does: the background colour, the
// error box of a failed engine start, the children following its size, and
// the page events the engine fires.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/text/Text.h"
#include "plugin/ScriptablePluginObject.h"
#include "tests/plugin/PluginTestSupport.h"
#include "viewer/EventManager.h"

using namespace PluginTest;

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

/// The page window's paint target: 640 x 480 pixels.
std::vector<uint32_t>& Pixels() {
  static std::vector<uint32_t> pixels(kWidth * kHeight, 0x12345678u);
  return pixels;
}
Platform::HDC AcquirePaintDC(Platform::HWND) { return Platform::CreatePixelDC(Pixels().data(), kWidth, kHeight, kWidth * 4); }
void ReleasePaintDC(Platform::HWND, Platform::HDC dc) { Platform::DeleteDC(dc); }

class PluginWindow : public PluginPage {
protected:
  void SetUp() override {
    PluginPage::SetUp();
    Platform::SetPaintDeviceContextHooks(&AcquirePaintDC, &ReleasePaintDC);
  }
  void TearDown() override {
    PluginPage::TearDown();
    Platform::SetPaintDeviceContextHooks(nullptr, nullptr);
  }
  /// Paints the page window now and reads a pixel as 0xRRGGBB.
  void Repaint() {
    Platform::InvalidateRect(windows[0], nullptr, true);
    Platform::UpdateWindow(windows[0]);
  }
  uint32_t Pixel(int x, int y) {
    Platform::HDC dc = AcquirePaintDC(0);
    const Platform::COLORREF c = Platform::GetPixel(dc, x, y);
    ReleasePaintDC(0, dc);
    return (static_cast<uint32_t>(Platform::GetRValue(c)) << 16) | (Platform::GetGValue(c) << 8) |
           Platform::GetBValue(c);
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
  Repaint();
  const uint32_t background = 0x336699;
  EXPECT_EQ(Pixel(0, 0), background);
  EXPECT_EQ(Pixel(kWidth - 1, kHeight - 1), background);
  // Along the middle row and column: background, the black frame, white.
  const int midY = kHeight / 2, midX = kWidth / 2;
  int left = 0;
  while (left < midX && Pixel(left, midY) == background) ++left;
  int right = kWidth - 1;
  while (right > midX && Pixel(right, midY) == background) --right;
  int top = 0;
  while (top < midY && Pixel(midX, top) == background) ++top;
  int bottom = kHeight - 1;
  while (bottom > midY && Pixel(midX, bottom) == background) --bottom;
  ASSERT_LT(left, midX);
  ASSERT_LT(top, midY);
  EXPECT_EQ(Pixel(left, midY), 0x000000u);
  EXPECT_EQ(Pixel(right, midY), 0x000000u);
  EXPECT_EQ(Pixel(midX, top), 0x000000u);
  EXPECT_EQ(Pixel(midX, bottom), 0x000000u);
  EXPECT_EQ(Pixel(left + 1, top + 1), 0xFFFFFFu);
  EXPECT_EQ(Pixel(right - 1, bottom - 1), 0xFFFFFFu);
  // Centred, with the text inside: some black pixels within the white.
  EXPECT_LE(std::abs((left + right) - (kWidth - 1)), 2);
  EXPECT_LE(std::abs((top + bottom) - (kHeight - 1)), 2);
  int dark = 0;
  for (int x = left + 2; x < right - 1; ++x)
    for (int y = top + 2; y < bottom - 1; ++y) dark += Pixel(x, y) == 0 ? 1 : 0;
  EXPECT_GT(dark, 20);
  // "ready" is false and commands do nothing.
  NPObject* object = Object(i);
  NPVariant v{};
  ASSERT_TRUE(object->_class->getProperty(object, Id("ready"), &v));
  EXPECT_FALSE(v.value.boolValue);
  ReleaseObjects();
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
