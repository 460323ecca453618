// A stand-in for the HTTP stream (kind 22): serves bytes from memory by
// URL, with failures, short bodies, unknown sizes and slow blocks on demand,
// and notes every URL it was asked to open.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/Core.h"
#include "core/Stream.h"
#include "platform/Thread.h"
#include "viewer/InetFile.h"

namespace ViewerTest {

/// What the fake server answers for one URL.
struct FakeResource {
  std::string body;
  // Answers like an unknown URL: Open returns 1 and the stream stays unopened.
  bool failOpen = false;   // the open fails (as a 404 or no connection)
  // The flag is not cleared by a read, so later reads of the same stream fail as well.
  bool failRead = false;   // the first read reports an error
  // Lets the told size differ from the body: 100 announced over a body of 40 bytes acts as a
  // transfer that breaks off.
  int announced = -1;      // size told at open; -1 the body's size
  // Makes GetSize fail, and takes precedence over announced.
  bool unknownSize = false;
  int delayMs = 0;         // before each read
};

// Shared by the whole process, because the streams are created through Make and cannot be handed a
// server. Contents last until Reset, and the mutex lets tests and streams use it from different
// threads.
class FakeServer {
public:
  static FakeServer& Get() {
    static FakeServer server;
    return server;
  }
  void Put(const std::string& url, FakeResource resource) {
    std::lock_guard<std::mutex> lock(mMutex);
    mResources[url] = std::move(resource);
  }
  // Copies the resource out under the lock, so a later Put or Reset does not disturb a stream
  // already open. When the URL is unknown, out is left as it was.
  bool Find(const std::string& url, FakeResource* out) {
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mResources.find(url);
    if (it == mResources.end()) return false;
    *out = it->second;
    return true;
  }
  void NoteOpen(const std::string& url) {
    std::lock_guard<std::mutex> lock(mMutex);
    mOpened.push_back(url);
  }
  // Returns a copy, so the caller can walk it without holding the lock.
  std::vector<std::string> Opened() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mOpened;
  }
  void Reset() {
    std::lock_guard<std::mutex> lock(mMutex);
    mResources.clear();
    mOpened.clear();
  }

private:
  std::mutex mMutex;
  std::map<std::string, FakeResource> mResources;
  std::vector<std::string> mOpened;
};

class FakeInetFile final : public MRV2::ElementBase<MRV2::InetFile>, public MRV2::Stream {
public:
  explicit FakeInetFile(MRV2::Core* core) : ElementBase(core) {}
  static MRV2::Element* Make(MRV2::Core* core) { return new FakeInetFile(core); }
  int GetKind() override { return MRV2::Kind::InetFile; }
  void* GetInterface(int id) override { return id == MRV2::InterfaceId::Stream ? static_cast<MRV2::Stream*>(this) : nullptr; }

  const char* GetUrl() override { return mUrl.c_str(); }
  // Null becomes an empty string. The new URL takes effect at the next Open, as the open stream
  // reads from its own copy.
  int SetUrl(const char* url) override {
    mUrl = url ? url : "";
    return 0;
  }
  int SetFormField(const char*, const char*) override { return 1; }
  int ClearFormFields() override { return 1; }
  const char* GetLastErrorText() override { return nullptr; }
  int SetPageBaseUrl(const char*) override { return 0; }
  void SetAbortSignal(Platform::Http::AbortSignal) override {}
  int GetFailedStatus() override { return 0; }

  int Open() override {
    // Noted before the lookup, so failed opens show up in Opened too.
    FakeServer::Get().NoteOpen(mUrl);
    if (!FakeServer::Get().Find(mUrl, &mResource) || mResource.failOpen) return 1;
    mOpen = true;
    mAt = 0;
    return 0;
  }
  int GetState() override { return mOpen ? 0 : 1; }
  int Close() override {
    mOpen = false;
    return 0;
  }
  int GetError() override { return mError; }
  // On failure size is not written, so the caller has to look at the result first.
  int GetSize(int* size) override {
    if (!mOpen || mResource.unknownSize) return 1;
    *size = mResource.announced >= 0 ? mResource.announced : static_cast<int>(mResource.body.size());
    return 0;
  }
  int Tell(int* position) override {
    *position = 0;
    return 0;
  }
  // The stream runs forward only; a seek sets the error and leaves the position alone.
  int Seek(int) override {
    mError = 1;
    return 1;
  }
  int GetMode() override { return 1; }
  int SetOption(int) override { return 1; }
  int SetMode(int) override { return 1; }
  int GetAccess() override { return 2; }
  int SetAccess(int) override { return 1; }
  int GetOption() override { return 0; }
  int WriteInt16(short) override { return Refuse(); }
  int WriteInt32(int) override { return Refuse(); }
  int WriteFloat(float) override { return Refuse(); }
  int WriteDouble(double) override { return Refuse(); }
  int Write(const void*, int) override { return Refuse(); }
  // The typed reads copy raw bytes through Read, so delays, failures and short bodies apply to
  // them too, and the result is a byte count.
  int ReadInt16(short* v) override { return Read(v, 2); }
  int ReadInt32(int* v) override { return Read(v, 4); }
  int ReadFloat(float* v) override { return Read(v, 4); }
  int ReadDouble(double* v) override { return Read(v, 8); }
  /// Fills the buffer unless the body ends.
  int Read(void* buffer, int length) override {
    if (!mOpen) {
      mError = 17;
      return 0;
    }
    // Sleeps before the failure check, so a failing read can be slow as well.
    if (mResource.delayMs > 0) Platform::Sleep(static_cast<unsigned>(mResource.delayMs));
    if (mResource.failRead) {
      mError = 17;
      return 0;
    }
    const int left = static_cast<int>(mResource.body.size()) - mAt;
    // With 10 bytes, position 8 and length 4 this gives 2, and the next read gives 0. Reaching the
    // end sets no error.
    const int n = left < length ? left : length;
    if (n > 0) mResource.body.copy(static_cast<char*>(buffer), static_cast<size_t>(n), static_cast<size_t>(mAt));
    mAt += n;
    return n;
  }

private:
  // Private, so the object cannot live on the stack and goes through its reference count.
  ~FakeInetFile() override = default;
  // Shared by the writes: records error 1 and reports 0 bytes written.
  int Refuse() {
    mError = 1;
    return 0;
  }
  std::string mUrl;
  FakeResource mResource;
  bool mOpen = false;
  int mAt = 0;
  int mError = 0;
};

}  // namespace ViewerTest
