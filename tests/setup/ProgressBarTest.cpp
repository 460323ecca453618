/*
 * Checks MRV2::ProgressBarImp through the window state it leaves behind. Open builds a dialog with
 * a text control and a bar, SetText and SetProgress change them, and the checks query those
 * controls by message or compare their drawn pixels. A bar given an output stream also writes its
 * texts there. Each test makes its own bar, so they share no state through it.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "platform/WindowBackend.h"
#include "setup/ProgressBar.h"

namespace {

using namespace Platform;

// The zeroed buffer makes a window without text read as an empty string.
std::string TextOf(HWND hwnd) {
  char text[256] = {};
  GetWindowText(hwnd, text, sizeof(text));
  return text;
}

TEST(ProgressBarTest, OpensTheDialogWithItsControls) {
  MRV2::ProgressBarImp bar(nullptr);
  ASSERT_TRUE(bar.Open("Marevo2011 Installer", "Installing Marevo2011...."));
  EXPECT_EQ(TextOf(bar.GetDialog()), "Marevo2011 Installer");
  EXPECT_TRUE(IsWindowVisible(bar.GetDialog()));
  EXPECT_EQ(GetWindowLongPtr(bar.GetStatic(), GWLP_ID), 1001);
  EXPECT_EQ(GetWindowLongPtr(bar.GetProgress(), GWLP_ID), 1002);
  EXPECT_EQ(TextOf(bar.GetStatic()), "Installing Marevo2011....");
  LRESULT range = SendMessage(bar.GetProgress(), MRV2::PBM_GETRANGE, 0, 0);
  EXPECT_EQ(LOWORD(range), 0);
  EXPECT_EQ(HIWORD(range), 65535);
  EXPECT_EQ(SendMessage(bar.GetProgress(), MRV2::PBM_GETPOS, 0, 0), 0);
  bar.SetText("next");
  EXPECT_EQ(TextOf(bar.GetStatic()), "next");
  bar.Close();
  EXPECT_EQ(bar.GetDialog(), 0u);
}

TEST(ProgressBarTest, PositionIsTheClampedFractionOfTheRange) {
  MRV2::ProgressBarImp bar(nullptr);
  ASSERT_TRUE(bar.Open("t", "x"));
  // The position is the fraction times 65535 with the remainder dropped: 0.5 gives 32767.5 and so
  // 32767, 1/30 gives 2184.5 and so 2184. Fractions outside 0 to 1 end at the nearer limit.
  const struct {
    float fraction;
    LRESULT position;
  } rows[] = {{0.5f, 32767}, {1.0f / 30, 2184}, {2.0f, 65535}, {-1.0f, 0}, {1.0f, 65535}};
  for (const auto& row : rows) {
    EXPECT_EQ(bar.SetProgress(row.fraction), 0);
    EXPECT_EQ(SendMessage(bar.GetProgress(), MRV2::PBM_GETPOS, 0, 0), row.position) << row.fraction;
  }
}

TEST(ProgressBarTest, ClosingTheDialogAsksToStop) {
  MRV2::ProgressBarImp bar(nullptr);
  ASSERT_TRUE(bar.Open("t", "x"));
  EXPECT_EQ(bar.SetProgress(0.1f), 0);
  // PostMessage only queues the close, so the next SetProgress has to notice it. It answers -1 and
  // leaves the window in place.
  PostMessage(bar.GetDialog(), WM_CLOSE, 0, 0);
  EXPECT_EQ(bar.SetProgress(0.2f), -1);
  EXPECT_TRUE(IsWindow(bar.GetDialog()));
}

TEST(ProgressBarTest, TextsGoToOutputLines) {
  FILE* out = tmpfile();
  ASSERT_NE(out, nullptr);
  {
    MRV2::ProgressBarImp bar(out);
    ASSERT_TRUE(bar.Open("title", "first"));
    bar.SetText("second");
  }
  rewind(out);
  char buffer[64] = {};
  size_t length = fread(buffer, 1, sizeof(buffer) - 1, out);
  fclose(out);
  EXPECT_EQ(std::string(buffer, length), "first\nsecond\n");
}

TEST(ProgressBarTest, WithoutADialogSetProgressOnlyStores) {
  MRV2::ProgressBarImp bar(nullptr);
  EXPECT_EQ(bar.SetProgress(0.25f), 0);
  EXPECT_FLOAT_EQ(bar.GetFraction(), 0.25f);
}

}  // namespace

namespace {

TEST(ProgressBarTest, DrawsTheBarToItsPositionAndTheText) {
  MRV2::ProgressBarImp bar(nullptr);
  ASSERT_TRUE(bar.Open("t", "Installing"));
  EXPECT_EQ(bar.SetProgress(0.5f), 0);
  Platform::ClientImage progress(bar.GetProgress());
  ASSERT_TRUE(progress);
  int y = progress.Height() / 2;
  // At half progress, a quarter of the width lies in the filled part and three quarters in the
  // empty part, so the colours must differ.
  EXPECT_NE(progress.Pixel(progress.Width() / 4, y), progress.Pixel(progress.Width() * 3 / 4, y));
  EXPECT_EQ(progress.Pixel(2, y), progress.Pixel(progress.Width() / 2 - 2, y));
  Platform::ClientImage text(bar.GetStatic());
  ASSERT_TRUE(text);
  int dark = 0;
  for (int yy = 0; yy < text.Height(); ++yy)
    for (int x = 0; x < text.Width(); ++x) dark += (text.Pixel(x, yy) & 0xFF) < 0x80;
  EXPECT_GT(dark, 20);
}

}  // namespace
