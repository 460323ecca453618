// A TCP server on 127.0.0.1 that answers every connection with the same
// raw bytes: for the HTTP layer's tests and its fuzz target.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace Poco {
namespace Net {
class ServerSocket;
}  // namespace Net
}  // namespace Poco

namespace MRV2Test {

/// A TCP server on 127.0.0.1 (ephemeral port) that answers every
/// connection with the same raw bytes, whatever they are: it reads the
/// request's head (up to its empty line), writes the bytes and closes. For
/// answers no HTTP server would give.
class RawHttpServer {
public:
  /// Listens at once; throws what POCO throws when nothing can listen.
  explicit RawHttpServer(std::string reply);
  /// Stops accepting and waits for the server's thread.
  ~RawHttpServer();
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  int Port() const { return mPort; }
  /// "http://127.0.0.1:PORT" followed by path.
  std::string Url(const std::string& path) const;
  /// The bytes later connections get.
  void SetReply(std::string reply);
  /// Connections answered so far.
  int Connections() const { return mConnections.load(); }

private:
  void Run();

  std::unique_ptr<Poco::Net::ServerSocket> mSocket;
  int mPort = 0;
  mutable std::mutex mLock;
  std::string mReply;
  std::atomic<bool> mStop{false};
  std::atomic<int> mConnections{0};
  std::thread mThread;
};

}  // namespace MRV2Test
