// A TCP server on 127.0.0.1 that answers slowly, on purpose: for tests of
// the deadlines and aborts of the HTTP layer, the uploads and the world
// client, and for mrvpeer's slow modes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace MRV2Test {

/// Serves each connection on a thread of its own, pacing what it sends:
///  - Body: reads the request's head, sends "HTTP/1.1 200 OK" with
///    Content-Length 1000000 at once, then a byte of the body every period.
///  - Head: reads the request's head, sends that head a byte every period,
///    then a 5-byte body at once.
///  - Silent: reads the request's head and sends nothing.
///  - Greeting: sends "#ServerReady#\n" a byte every period at once.
///  - TlsRecord: reads nothing, sends the head of a 16 KiB TLS handshake
///    record at once, then its body a byte every period.
///  - Tunnel: a proxy: reads the request's head, answers 200 at once, then
///    does as TlsRecord.
///  - Unaccepted: never accepts, and a connection of its own fills the
///    listen queue, so that a peer's connect never completes (the system
///    drops its first packet and every one it sends again).
/// With stallAfter >= 0 it stops sending after that many paced bytes. A
/// connection stays open until the peer hangs up (or the server ends); the
/// hang-up is recorded.
class SlowServer {
public:
  enum class Mode { Body, Head, Silent, Greeting, TlsRecord, Tunnel, Unaccepted };
  struct Options {
    Mode mode = Mode::Body;
    int everyMs = 1000;
    int64_t stallAfter = -1;
    int port = 0;  // 0 picks a free one
    /// Gets "open N" and "closed N after T ms" lines (N counts connections
    /// from 1), on the connection's thread. Optional.
    std::function<void(const std::string&)> log;
  };

  /// Listens at once (without port reuse); Port() is 0 when it cannot, and
  /// Error() says why.
  explicit SlowServer(Options options);
  /// The same, on a free port, without a log.
  SlowServer(Mode mode, int everyMs, int64_t stallAfter = -1)
      : SlowServer(Options{mode, everyMs, stallAfter, 0, nullptr}) {}
  /// Stops accepting, ends every connection and waits for the threads.
  ~SlowServer();
  SlowServer(const SlowServer&) = delete;
  SlowServer& operator=(const SlowServer&) = delete;

  int Port() const { return mPort; }
  const std::string& Error() const { return mError; }
  /// "http://127.0.0.1:PORT" followed by path.
  std::string Url(const std::string& path) const;
  /// Connections accepted so far.
  int Opened() const { return mOpened.load(); }
  /// Connections whose peer hung up so far.
  int HungUp() const { return mHungUp.load(); }
  /// Waits up to ms for count hang-ups; true when they came.
  bool WaitHungUp(int count, int ms) const;

private:
  void Accept();
  void Serve(int fd, int number);
  /// Sends count bytes (or count 'x' when bytes is null) a byte every
  /// period, stalling after stallAfter paced bytes; false when the peer
  /// hung up or the server ends.
  bool Pace(int fd, const char* bytes, size_t count, int64_t* paced);
  /// Waits up to ms for the peer; false when it hung up or the server
  /// ends (bytes it sends are read and dropped).
  bool Linger(int fd, int ms);

  Options mOptions;
  int mListen = -1;
  int mFiller = -1;  // Unaccepted: the connection that fills the queue
  int mPort = 0;
  std::string mError;
  std::atomic<bool> mStop{false};
  std::atomic<int> mOpened{0};
  std::atomic<int> mHungUp{0};
  std::thread mAcceptThread;
  std::mutex mLock;
  std::vector<std::thread> mConnections;
};

}  // namespace MRV2Test
