// Devices made again, several devices on one thread and devices on several
// threads share the backend's contexts and compiled programs; each keeps
// its own target, bindings and uniform values.
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/video/Context.h"
#include "platform/video/Machine.h"
#include "tests/platform/video/VideoFixture.h"

using namespace VideoTest;
using Platform::Video::Internal::ProgramsCompiled;

namespace {

constexpr D3DCOLOR kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu, kBlack = 0xFF000000u;

// One frame: a coloured rectangle and a textured one (two programs).
void DrawFrame(DrawFixture& f, IDirectDrawSurface7* texture, D3DCOLOR colour) {
  f.ClearTo(kBlack);
  ASSERT_EQ(f.dev->BeginScene(), D3D_OK);
  ASSERT_EQ(f.Rect(4, 4, 20, 20, 0.5f, colour), D3D_OK);
  ASSERT_EQ(f.dev->SetTexture(0, texture), D3D_OK);
  TLTexVertex v[4] = {{24, 4, 0.5f, 1, 0xFFFFFFFFu, 0, 0}, {40, 4, 0.5f, 1, 0xFFFFFFFFu, 1, 0},
                      {24, 20, 0.5f, 1, 0xFFFFFFFFu, 0, 1}, {40, 20, 0.5f, 1, 0xFFFFFFFFu, 1, 1}};
  ASSERT_EQ(f.dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, kTLTexFvf, v, 4, 0), D3D_OK);
  ASSERT_EQ(f.dev->SetTexture(0, nullptr), D3D_OK);
  ASSERT_EQ(f.dev->EndScene(), D3D_OK);
}

// A device of size w x h draws a frame and checks it.
void DrawAndCheck(int w, int h, D3DCOLOR colour) {
  DrawFixture f(w, h);
  ASSERT_TRUE(f.Ready());
  Com<IDirectDrawSurface7> texture;
  MakeTexture(f.dd.get(), &texture, 1, 1, std::vector<std::uint32_t>{0xFF00FFFFu}.data());
  DrawFrame(f, texture.get(), colour);
  EXPECT_RGB(f.Pixel(10, 10), colour & 0xFFFFFFu);
  EXPECT_RGB(f.Pixel(30, 10), 0x00FFFFu);
  EXPECT_RGB(f.Pixel(w - 2, h - 2), 0x000000u);
}

}  // namespace

TEST(VideoSharedPrograms, ADeviceMadeAgainCompilesNothingNew) {
  // A resize releases the device and makes one of the new size: on the
  // same thread, or on the engine thread of the next page.
  enum class Where { SameThread, NextThread };
  for (Where where : {Where::SameThread, Where::NextThread}) {
    SCOPED_TRACE(where == Where::SameThread ? "same thread" : "next thread");
    auto first = [] { DrawAndCheck(64, 64, kRed); };
    auto again = [] { DrawAndCheck(96, 48, kGreen); };
    if (where == Where::SameThread) {
      first();
    } else {
      std::thread(first).join();
    }
    std::uint64_t compiled = ProgramsCompiled();
    if (where == Where::SameThread) {
      again();
    } else {
      std::thread(again).join();
    }
    EXPECT_EQ(ProgramsCompiled(), compiled);
  }
}

TEST(VideoSharedPrograms, DevicesOfOneThreadKeepTheirOwnTargetsAndUniforms) {
  // Same programs, different viewports (a uniform) and framebuffers.
  DrawFixture a(64, 64), b(32, 32);
  ASSERT_TRUE(a.Ready() && b.Ready());
  a.ClearTo(kBlack);
  b.ClearTo(kBlack);
  for (auto* f : {&a, &b}) ASSERT_EQ(f->dev->BeginScene(), D3D_OK);
  ASSERT_EQ(a.Rect(8, 8, 24, 24, 0.5f, kRed), D3D_OK);
  ASSERT_EQ(b.Rect(8, 8, 24, 24, 0.5f, kGreen), D3D_OK);
  ASSERT_EQ(a.Rect(32, 32, 48, 48, 0.5f, kBlue), D3D_OK);
  ASSERT_EQ(b.Rect(0, 0, 4, 4, 0.5f, kBlue), D3D_OK);
  for (auto* f : {&a, &b}) ASSERT_EQ(f->dev->EndScene(), D3D_OK);
  EXPECT_RGB(a.Pixel(16, 16), 0xFF0000u);
  EXPECT_RGB(a.Pixel(40, 40), 0x0000FFu);
  EXPECT_RGB(a.Pixel(2, 2), 0x000000u);
  EXPECT_RGB(b.Pixel(16, 16), 0x00FF00u);
  EXPECT_RGB(b.Pixel(2, 2), 0x0000FFu);
  EXPECT_RGB(b.Pixel(28, 28), 0x000000u);
  // One device ending leaves the other drawing.
  a.dev.reset();
  b.ClearTo(kBlack);
  ASSERT_EQ(b.dev->BeginScene(), D3D_OK);
  ASSERT_EQ(b.Rect(8, 8, 24, 24, 0.5f, kRed), D3D_OK);
  ASSERT_EQ(b.dev->EndScene(), D3D_OK);
  EXPECT_RGB(b.Pixel(16, 16), 0xFF0000u);
}

// ---- Threads ----

TEST(VideoThreads, DetectionRunsBesideTheFirstDeviceAndLendsItItsContext) {
  // A program may start detection on threads of its own while its main
  // thread makes the first device: all wait for the one detection.
  const bool firstToDraw = ProgramsCompiled() == 0;
  std::vector<std::thread> detecting;
  for (int t = 0; t < 2; ++t) detecting.emplace_back(&Platform::Video::DetectDisplays);
  DrawAndCheck(32, 32, kRed);
  for (auto& thread : detecting) thread.join();
  // The context detection read the renderer with is the share group's
  // root: no second context is made for it.
  using namespace Platform::Video::Internal;
  const EglBackend* backend = SoftwareBackend();
  ASSERT_NE(backend, nullptr);
  ASSERT_NE(backend->probeContext, EGL_NO_CONTEXT);
  ShareGroup* group = ShareGroup::For(*backend);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->Root(), backend->probeContext);
  // The first thread to draw draws on that context too; the next threads
  // get contexts of their own, sharing with it, and ending them leaves it.
  auto mine = group->ContextForThisThread();
  ASSERT_NE(mine, nullptr);
  if (firstToDraw) EXPECT_EQ(mine->Context(), group->Root());
  for (int t = 0; t < 2; ++t)
    std::thread([group] {
      EXPECT_NE(group->ContextForThisThread()->Context(), group->Root());
      DrawAndCheck(48, 32, kGreen);
    }).join();
  DrawAndCheck(32, 48, kBlue);
}

TEST(VideoThreads, DevicesOnSeveralThreadsDrawAtOnce) {
  const D3DCOLOR colours[] = {kRed, kGreen, kBlue};
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      DrawFixture f(48 + 16 * t, 48);
      ready++;
      while (ready.load() < 3) std::this_thread::yield();
      ASSERT_TRUE(f.Ready());
      Com<IDirectDrawSurface7> texture;
      MakeTexture(f.dd.get(), &texture, 1, 1, std::vector<std::uint32_t>{0xFF00FFFFu}.data());
      for (int frame = 0; frame < 10; ++frame) {
        DrawFrame(f, texture.get(), colours[(t + frame) % 3]);
        EXPECT_RGB(f.Pixel(10, 10), colours[(t + frame) % 3] & 0xFFFFFFu);
        EXPECT_RGB(f.Pixel(30, 10), 0x00FFFFu);
      }
      // Another thread may delete this device's depth buffer once the
      // device has gone (from the group's list): were it still bound in
      // this thread's context, the driver would lose it with its storage
      // when the context ends.
      GLint bound = -1;
      Platform::Video::Internal::GL().glGetIntegerv(GL_RENDERBUFFER_BINDING, &bound);
      EXPECT_EQ(bound, 0) << "a depth buffer stays bound in its thread's context";
    });
  }
  for (auto& thread : threads) thread.join();
  // The programs of the ended threads serve the next one.
  std::uint64_t compiled = ProgramsCompiled();
  std::thread([] { DrawAndCheck(64, 64, kBlue); }).join();
  EXPECT_EQ(ProgramsCompiled(), compiled);
}

TEST(VideoThreads, ADeviceOutlivingItsThreadIsReleasedElsewhere) {
  std::unique_ptr<DrawFixture> f;
  std::thread([&] {
    f = std::make_unique<DrawFixture>(32, 32);
    ASSERT_TRUE(f->Ready());
    f->ClearTo(kBlack);
    ASSERT_EQ(f->dev->BeginScene(), D3D_OK);
    ASSERT_EQ(f->Rect(4, 4, 20, 20, 0.5f, kRed), D3D_OK);
    ASSERT_EQ(f->dev->EndScene(), D3D_OK);
  }).join();
  ASSERT_TRUE(f && f->Ready());
  f.reset();
  // The group goes on drawing here.
  DrawAndCheck(32, 32, kGreen);
}
