// A stop raised while an image decodes ends the decode within a few rows,
// whichever stop it is (the load's, the thread's, the program's) and
// whichever codec: the decode fails as a cancelled one, the bitmap keeps
// what it held, and a load it belongs to fails as stopped, not as one past
// its limits.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/CriticalSection.h"
#include "core/LoadBudget.h"
#include "core/PageMemory.h"
#include "platform/Interrupt.h"
#include "platform/ThreadStop.h"
#include "scene/BitmapImp.h"
#include "scene/ImageCodec.h"
#include "scene/SceneGraphImp.h"
#include "tests/scene/BigImageScene.h"
#include "tests/scene/BitmapTestSupport.h"
#include "tests/scene/SceneFakes.h"
#include "tests/scene/SceneFileSupport.h"

using namespace MRV2;
using namespace MRV2Test;

namespace {

using Signal = Platform::AbortSignal;

// The test images: noise, so that every row takes bytes of the stream, and
// large enough that a decode stopped half way has much left to read.
constexpr int kWidth = 2048;
constexpr int kHeight = 2048;
// What a decode may still read once its stop is raised: the read-ahead of
// its library (64 KiB) and a few rows; a BMP file is read in blocks of
// 2 MiB.
constexpr int64_t kReadAfterStop = int64_t{512} << 10;
constexpr int64_t kBmpReadAfterStop = (int64_t{2} << 20) + kReadAfterStop;

Bytes Noise(int width, int height, int channels) {
  Bytes out(static_cast<size_t>(width) * height * channels);
  uint32_t state = 12345;
  for (uint8_t& byte : out) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<uint8_t>(state >> 24);
  }
  return out;
}

// A stream over bytes that calls its trigger once a read has taken it past
// a position, and counts the bytes read from then on.
class TriggerStream final : public Stream {
public:
  TriggerStream(const Bytes& bytes, int64_t at, std::function<void()> trigger)
      : mBytes(bytes), mAt(at), mTrigger(std::move(trigger)) {}
  int64_t ReadAfterTrigger() const { return mAfter; }
  bool Triggered() const { return mTriggered; }

  int Open() override { return 0; }
  int GetState() override { return 0; }
  int Close() override { return 0; }
  int GetError() override { return 0; }
  int GetSize(int* size) override {
    *size = static_cast<int>(mBytes.size());
    return 0;
  }
  int Tell(int* position) override {
    *position = static_cast<int>(mPosition);
    return 0;
  }
  int Seek(int position) override {
    if (position < 0 || static_cast<size_t>(position) > mBytes.size()) return 1;
    mPosition = static_cast<size_t>(position);
    return 0;
  }
  int GetMode() override { return ReadOnly; }
  int SetOption(int) override { return 1; }
  int SetMode(int) override { return 1; }
  int GetAccess() override { return RandomAccess; }
  int SetAccess(int) override { return 1; }
  int GetOption() override { return 0; }
  int WriteInt16(short) override { return 0; }
  int WriteInt32(int) override { return 0; }
  int WriteFloat(float) override { return 0; }
  int WriteDouble(double) override { return 0; }
  int Write(const void*, int) override { return 0; }
  int ReadInt16(short* value) override { return Read(value, 2); }
  int ReadInt32(int* value) override { return Read(value, 4); }
  int ReadFloat(float* value) override { return Read(value, 4); }
  int ReadDouble(double* value) override { return Read(value, 8); }
  int Read(void* buffer, int length) override {
    const size_t n = std::min(static_cast<size_t>(length), mBytes.size() - mPosition);
    if (n) std::memcpy(buffer, mBytes.data() + mPosition, n);
    mPosition += n;
    if (mTriggered) mAfter += static_cast<int64_t>(n);
    if (!mTriggered && static_cast<int64_t>(mPosition) > mAt) {
      mTriggered = true;
      mTrigger();
    }
    return static_cast<int>(n);
  }

private:
  const Bytes& mBytes;
  size_t mPosition = 0;
  int64_t mAt;
  std::function<void()> mTrigger;
  bool mTriggered = false;
  int64_t mAfter = 0;
};

// One way of reading an image: its bytes, the routine that decodes them and
// what it may read past its stop.
struct Codec {
  const char* name;
  Bytes bytes;
  int (*read)(Core*, Bitmap*, Stream*);
  int64_t readAfterStop = kReadAfterStop;
};

// The noise image as each reader takes it: the plain files, the image
// containers of scene files (PNG, and the two JPEGs of colour and alpha),
// and a progressive JPEG, whose scans are all read before its first row.
const std::vector<Codec>& Codecs() {
  static const std::vector<Codec> codecs = [] {
    SceneCore core;
    auto rgba = BitmapOf(core.get(), kWidth, kHeight, PixelFormat::kRGBA, Noise(kWidth, kHeight, 4));
    auto rgb = BitmapOf(core.get(), kWidth, kHeight, PixelFormat::kRGB, Noise(kWidth, kHeight, 3));
    auto encode = [&](int (*write)(Core*, Bitmap*, Stream*), Bitmap* bitmap, float compression) {
      bitmap->SetBitmapCompression(compression);
      MemoryFile file(core.get());
      EXPECT_EQ(write(core.get(), bitmap, file.stream), 0);
      return file.Content();
    };
    JpegFixture progressive;
    progressive.width = kWidth;
    progressive.height = kHeight;
    progressive.progressive = true;
    progressive.samples = Noise(kWidth, kHeight, 3);
    return std::vector<Codec>{
        {"PNG", encode(&WritePngStream, rgb.get(), 0), &ReadPngStream},
        {"JPEG", encode(&WriteJpegStream, rgb.get(), 0.1f), &ReadJpegStream},
        {"progressive JPEG", MakeJpeg(progressive), &ReadJpegStream},
        {"BMP", encode(&WriteBmpFile, rgb.get(), 0), &ReadBmpStream, kBmpReadAfterStop},
        {"PNG container", encode(&WriteBitmapStream, rgb.get(), -1.0f), &ReadBitmapStream},
        {"colour and alpha container", encode(&WriteBitmapStream, rgba.get(), 0.1f), &ReadBitmapStream},
    };
  }();
  return codecs;
}

// The program's stop request, cleared when the test leaves it.
struct ProgramStop {
  ~ProgramStop() { Platform::SetStopRequested(false); }
};

}  // namespace

// Each reader, stopped when half its image was read: by the stop of the
// load it belongs to, by its thread's stop signal outside any load (an
// image a page reads from its own file), or by the program's stop. The
// decode ends within a few rows and fails; the bitmap keeps its pixels; a
// load sees itself stopped, not refused. Unstopped, the same image decodes.
TEST(ImageDecodeStop, EachCodecEndsSoonAfterItsStop) {
  SceneCore core;
  ProgramStop clear;
  enum class Source { kLoad, kThread, kProgram };
  const struct {
    const char* what;
    Source source;
  } sources[] = {{"the load's stop", Source::kLoad},
                 {"the thread's stop", Source::kThread},
                 {"the program's stop", Source::kProgram}};
  for (const Codec& codec : Codecs()) {
    ASSERT_GT(codec.bytes.size(), size_t{3} << 20) << codec.name;
    for (const auto& source : sources) {
      const std::string row = std::string(codec.name) + ", " + source.what;
      const Signal signal = std::make_shared<std::atomic<bool>>(false);
      Platform::ThreadStopScope scope(signal);
      LoadBudget budget;  // takes the thread's stop signal
      std::optional<LoadBudget::Scope> load;
      if (source.source == Source::kLoad) load.emplace(&budget);
      auto bitmap = BitmapOf(core.get(), 2, 2, PixelFormat::kRGB, Bytes(12, 42));
      TriggerStream stream(codec.bytes, static_cast<int64_t>(codec.bytes.size() / 2), [&] {
        if (source.source == Source::kProgram)
          Platform::SetStopRequested(true);
        else
          signal->store(true);
      });
      EXPECT_EQ(codec.read(core.get(), bitmap.get(), &stream), 1) << row;
      Platform::SetStopRequested(false);
      EXPECT_TRUE(stream.Triggered()) << row;
      EXPECT_LE(stream.ReadAfterTrigger(), codec.readAfterStop) << row;
      EXPECT_EQ(bitmap->GetBitmapWidth(), 2) << row;
      EXPECT_TRUE(PixelsOf(bitmap.get()) == Bytes(12, 42)) << row << ": the bitmap's pixels changed";
      if (source.source == Source::kLoad) {
        EXPECT_TRUE(budget.WasStopped()) << row << ": the load does not know it was stopped";
        EXPECT_EQ(budget.Taken(LoadBudget::kPixelBytes), 0) << row;
      }
    }
    // Nothing raised: read whole.
    auto bitmap = Make<Bitmap>(core.get());
    TriggerStream stream(codec.bytes, static_cast<int64_t>(codec.bytes.size() / 2), [] {});
    ASSERT_EQ(codec.read(core.get(), bitmap.get(), &stream), 0) << codec.name;
    EXPECT_EQ(bitmap->GetBitmapWidth(), kWidth) << codec.name;
    EXPECT_EQ(bitmap->GetBitmapHeight(), kHeight) << codec.name;
  }
}

// An image a page reads from its own file (LoadBitmap, an external bitmap)
// on a thread whose stop is raised is not decoded: the bitmap keeps its
// image, the page's total gets its charge back, and no image is made. Once
// the stop is down, the file loads.
TEST(ImageDecodeStop, AnImageFileIsNotDecodedOnAStoppedThread) {
  SceneCore core;
  auto* messages = new FakeMessageModule(core.get());
  Ref<Element> module(messages);
  core->SetInstance(Kind::MessageModule, messages);
  const std::shared_ptr<PageMemory> page = std::make_shared<PageMemory>(int64_t{64} << 20);
  messages->page = page;
  const struct {
    const char* name;
    size_t codec;  // of Codecs()
  } files[] = {{"noise.png", 0}, {"noise.jpg", 1}, {"noise.bmp", 3}};
  for (const auto& [name, index] : files) {
    const Codec& codec = Codecs()[index];
    const std::string path = TempPath(name);
    WriteFile(path, codec.bytes);
    auto bitmap = BitmapOf(core.get(), 2, 2, PixelFormat::kRGB, Bytes(12, 42));
    bitmap->SetFilePath(path.c_str());
    const Signal signal = std::make_shared<std::atomic<bool>>(true);
    {
      Platform::ThreadStopScope scope(signal);
      EXPECT_EQ(bitmap->Load(nullptr), 1) << name;
    }
    EXPECT_EQ(bitmap->GetBitmapIOStatus(), BitmapIOStatus::kFailed) << name;
    EXPECT_TRUE(PixelsOf(bitmap.get()) == Bytes(12, 42)) << name << ": the bitmap's pixels changed";
    EXPECT_EQ(page->Taken(), 0) << name;
    EXPECT_LT(page->Peak(), int64_t{64} << 20) << name;
    signal->store(false);
    {
      Platform::ThreadStopScope scope(signal);
      ASSERT_EQ(bitmap->Load(nullptr), 0) << name;
    }
    EXPECT_EQ(bitmap->GetBitmapWidth(), kWidth) << name;
    EXPECT_EQ(page->Taken(), int64_t{kWidth} * kHeight * 3) << name;
  }
  core->SetInstance(Kind::MessageModule, nullptr);
}

namespace {

// Raises the load's stop at the twentieth read of it once the load's
// images were charged (while the first one decodes: a load that reads it
// only between its images reads it fewer times), and counts the reads.
struct StopMidDecode {
  static constexpr int kRaiseAt = 20;
  static inline Signal signal;
  static inline int reads = 0;
  static void Hook(const LoadBudget& budget) {
    if (budget.Taken(LoadBudget::kPixelBytes) == 0) return;
    if (++reads == kRaiseAt) signal->store(true);
  }
};

}  // namespace

// A scene file's image whose decode is stopped part way: the load fails as
// a stopped one (not past its limits), having read the stop no more than a
// few times after it was raised; the decode of its 4,096 rows alone would
// have read it 256 times.
TEST(ImageDecodeStop, AStopDuringAnEmbeddedImageEndsTheLoad) {
#ifdef NDEBUG
  GTEST_SKIP() << "the hook that raises the stop is called in builds with assertions only";
#endif
  SceneCore core;
  const fs::path file = NewFolder("decode-stop") / "scene.mrv";
  WriteSharedImageScene(core.get(), file, 2, BlackPng(4096, 4096));
  auto scene = Make<SceneGraph>(core.get());
  auto* imp = static_cast<SceneGraphImp*>(scene.get());
  scene->SetFileName(file.c_str());
  StopMidDecode::signal = std::make_shared<std::atomic<bool>>(false);
  StopMidDecode::reads = 0;
  {
    Platform::ThreadStopScope scope(StopMidDecode::signal);
    LoadBudget::SetStopReadHook(&StopMidDecode::Hook);
    EXPECT_EQ(scene->Load(), 1);
    LoadBudget::SetStopReadHook(nullptr);
  }
  EXPECT_GE(StopMidDecode::reads, StopMidDecode::kRaiseAt) << "the decode did not read the stop";
  EXPECT_LE(StopMidDecode::reads, StopMidDecode::kRaiseAt + 3) << "the decode went on after its stop";
  EXPECT_TRUE(imp->LoadStopped());
  EXPECT_FALSE(imp->LoadOverLimit());
  EXPECT_EQ(scene->GetSceneRoot(), nullptr);
  StopMidDecode::signal.reset();
  scene->CleanUp();
  ASSERT_EQ(scene->Load(), 0);
  EXPECT_FALSE(imp->LoadStopped());
  scene->CleanUp();
}

// The stop comes from another thread, as a host's engine thread or
// download worker is stopped: the decoding thread, half way through its
// image, waits until the other thread has raised its stop signal, and then
// ends within a few rows.
TEST(ImageDecodeStopThreads, AStopRaisedOnAnotherThreadEndsTheDecode) {
  SceneCore core;
  for (const Codec& codec : Codecs()) {
    const Signal signal = std::make_shared<std::atomic<bool>>(false);
    std::mutex lock;
    std::condition_variable changed;
    bool halfway = false;
    int result = -1;
    int64_t after = -1;
    // The bitmap goes to the decoding thread and comes back once it ended.
    auto bitmap = BitmapOf(core.get(), 2, 2, PixelFormat::kRGB, Bytes(12, 42));
    std::thread decoder([&] {
      Platform::ThreadStopScope scope(signal);
      TriggerStream stream(codec.bytes, static_cast<int64_t>(codec.bytes.size() / 2), [&] {
        std::unique_lock<std::mutex> hold(lock);
        halfway = true;
        changed.notify_all();
        changed.wait_for(hold, std::chrono::seconds(20), [&] { return signal->load(); });
      });
      result = codec.read(core.get(), bitmap.get(), &stream);
      after = stream.ReadAfterTrigger();
    });
    {
      std::unique_lock<std::mutex> hold(lock);
      const bool reached = changed.wait_for(hold, std::chrono::seconds(60), [&] { return halfway; });
      signal->store(true);
      changed.notify_all();
      EXPECT_TRUE(reached) << codec.name;
    }
    decoder.join();
    EXPECT_EQ(result, 1) << codec.name;
    EXPECT_LE(after, codec.readAfterStop) << codec.name;
    EXPECT_TRUE(PixelsOf(bitmap.get()) == Bytes(12, 42)) << codec.name << ": the bitmap's pixels changed";
  }
}

// One PNG decode runs at a time in the whole process: a decode waiting for
// another's to end (another instance's engine thread, say) ends at its own
// stop, without waiting the other out, and the lock stays the holder's.
TEST(ImageDecodeStopThreads, ADecodeWaitingForAnothersEndsAtItsStop) {
  SceneCore core;
  const Codec& png = Codecs()[0];
  const Signal signal = std::make_shared<std::atomic<bool>>(false);
  auto bitmap = BitmapOf(core.get(), 2, 2, PixelFormat::kRGB, Bytes(12, 42));
  std::atomic<bool> done{false};
  int result = -1;
  PngReadLock.Lock();
  std::thread decoder([&] {
    Platform::ThreadStopScope scope(signal);
    MemoryFile file(core.get(), png.bytes);
    result = ReadPngStream(core.get(), bitmap.get(), file.stream);
    done = true;
  });
  signal->store(true);
  const auto start = std::chrono::steady_clock::now();
  while (!done && std::chrono::steady_clock::now() - start < std::chrono::seconds(20))
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const bool endedWhileHeld = done;
  PngReadLock.Unlock();
  decoder.join();
  EXPECT_TRUE(endedWhileHeld) << "the stopped decode waited for the lock's holder";
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(PixelsOf(bitmap.get()) == Bytes(12, 42)) << "the bitmap's pixels changed";
}
