/*
 * Accepts loopback connections on one thread and gives each a thread of its own. There Serve reads
 * a request head if the mode calls for one, sends the mode's bytes through SendAll and Pace, and
 * holds the socket open with Linger until the peer hangs up. The destructor sets mStop, and the
 * poll calls wait at most kSliceMs so that each loop sees it soon. A false result from Linger,
 * Pace or SendAll ends the connection's remaining steps.
 */
#include "tests/support/SlowServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace MRV2Test {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSliceMs = 20;
// The announced length has to match the count that Serve hands to Pace in Body mode.
constexpr const char* kBodyHead = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 1000000\r\n\r\n";
constexpr const char* kHead = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\n";
constexpr const char* kGreeting = "#ServerReady#\n";
constexpr const char* kTunnelHead = "HTTP/1.1 200 Connection established\r\n\r\n";
// A TLS record head: handshake, version 1.2, 16384 bytes.
constexpr char kRecordHead[] = {0x16, 0x03, 0x03, 0x40, 0x00};

// Loops because send may take only part of the data. MSG_NOSIGNAL turns a vanished peer into a
// false result; without it SIGPIPE could end the whole test process.
bool SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

}  // namespace

SlowServer::SlowServer(Options options) : mOptions(std::move(options)) {
  mListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (mListen < 0) {
    mError = std::strerror(errno);
    return;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(mOptions.port));
  const bool unaccepted = mOptions.mode == Mode::Unaccepted;
  if (::bind(mListen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(mListen, unaccepted ? 0 : 64) != 0) {
    mError = std::strerror(errno);
    ::close(mListen);
    // Marks the socket as closed so that the destructor does not close the descriptor again.
    mListen = -1;
    return;
  }
  // With port 0 the system chose the port during bind. Reading it back also puts it into address,
  // which the filler connection below connects to.
  socklen_t length = sizeof address;
  ::getsockname(mListen, reinterpret_cast<sockaddr*>(&address), &length);
  mPort = ntohs(address.sin_port);
  if (unaccepted) {
    // A queue of no length still holds one connection: this one.
    mFiller = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (mFiller < 0 || ::connect(mFiller, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      mError = std::strerror(errno);
      mPort = 0;
    }
    return;
  }
  mAcceptThread = std::thread([this] { Accept(); });
}

SlowServer::~SlowServer() {
  mStop = true;
  // Joined before the list is taken: Accept is the only code that adds to mConnections, so no
  // thread can be missed afterwards. The listening socket is closed last because Accept polls it.
  if (mAcceptThread.joinable()) mAcceptThread.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard<std::mutex> lock(mLock);
    // Swapped out so that the joins run without holding the lock.
    connections.swap(mConnections);
  }
  for (std::thread& connection : connections) connection.join();
  if (mFiller >= 0) ::close(mFiller);
  if (mListen >= 0) ::close(mListen);
}

std::string SlowServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(mPort) + path;
}

bool SlowServer::WaitHungUp(int count, int ms) const {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (mHungUp.load() < count) {
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void SlowServer::Accept() {
  while (!mStop) {
    pollfd ready{mListen, POLLIN, 0};
    // A timeout or an error just leads back to the check of mStop.
    if (::poll(&ready, 1, kSliceMs) <= 0) continue;
    const int fd = ::accept4(mListen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    const int number = ++mOpened;
    std::lock_guard<std::mutex> lock(mLock);
    mConnections.emplace_back([this, fd, number] { Serve(fd, number); });
  }
}

bool SlowServer::Linger(int fd, int ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (mStop) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    // An ms of 0 returns here without looking at the socket, so a hang-up then shows only when a
    // send fails.
    if (left <= 0) return true;
    pollfd ready{fd, POLLIN, 0};
    // Waits for the shorter of the time left and one slice: 50 ms becomes about 20, 20 and 10.
    // Bytes from the peer do not extend the wait, since the end is fixed at the start.
    const int polled = ::poll(&ready, 1, static_cast<int>(left < kSliceMs ? left : kSliceMs));
    if (polled <= 0) continue;
    char drop[4096];
    const ssize_t got = ::recv(fd, drop, sizeof drop, 0);
    if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) return false;
  }
}

bool SlowServer::Pace(int fd, const char* bytes, size_t count, int64_t* paced) {
  for (size_t i = 0; i < count; ++i) {
    const char byte = bytes ? bytes[i] : 'x';
    // With stallAfter 3, three bytes go out, *paced reaches 3, and this loop then holds until the
    // peer hangs up or the server ends. A negative stallAfter never stalls.
    while (mOptions.stallAfter >= 0 && *paced >= mOptions.stallAfter)
      if (!Linger(fd, kSliceMs)) return false;
    // The pause comes before each byte, so even the first one is sent a full period after the
    // call.
    if (!Linger(fd, mOptions.everyMs)) return false;
    if (!SendAll(fd, &byte, 1)) return false;
    ++*paced;
  }
  return true;
}

namespace {

// Waits until the peer sent something (left unread); false when the
// server ends first.
bool WaitReadable(int fd, const std::atomic<bool>& stop) {
  while (!stop) {
    pollfd ready{fd, POLLIN, 0};
    // A hang-up also ends this poll, so true does not prove that bytes came; the sends or Linger
    // that follow find out.
    if (::poll(&ready, 1, kSliceMs) > 0) return true;
  }
  return false;
}

}  // namespace

void SlowServer::Serve(int fd, int number) {
  const auto opened = Clock::now();
  if (mOptions.log) mOptions.log("open " + std::to_string(number));
  bool alive = true;
  // These two modes speak first, so waiting for a request would hold back their bytes.
  if (mOptions.mode != Mode::Greeting && mOptions.mode != Mode::TlsRecord) {
    // The request's head, up to its empty line.
    std::string head;
    while (alive && head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
      pollfd ready{fd, POLLIN, 0};
      if (mStop) alive = false;
      if (!alive || ::poll(&ready, 1, kSliceMs) <= 0) continue;
      char chunk[1024];
      const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
      if (got <= 0) alive = false;
      else head.append(chunk, static_cast<size_t>(got));
    }
  }
  // Counts only the bytes Pace sends; heads sent whole through SendAll do not count towards
  // stallAfter.
  int64_t paced = 0;
  switch (mOptions.mode) {
    case Mode::Body:
      alive = alive && SendAll(fd, kBodyHead, std::strlen(kBodyHead)) &&
              Pace(fd, nullptr, 1000000, &paced);
      break;
    case Mode::Head: alive = alive && Pace(fd, kHead, std::strlen(kHead), &paced) && SendAll(fd, "hello", 5); break;
    case Mode::Silent:
    case Mode::Unaccepted: break;
    case Mode::Greeting: alive = alive && Pace(fd, kGreeting, std::strlen(kGreeting), &paced); break;
    case Mode::Tunnel:
      // The record follows the client's first bytes through the tunnel, as
      // a server behind a proxy would answer.
      alive = alive && SendAll(fd, kTunnelHead, std::strlen(kTunnelHead)) && WaitReadable(fd, mStop);
      [[fallthrough]];
    case Mode::TlsRecord:
      alive = alive && SendAll(fd, kRecordHead, sizeof kRecordHead) && Pace(fd, nullptr, 16384, &paced);
      break;
  }
  while (alive) alive = Linger(fd, 1000);
  // Linger also returns false when the server ends, so only connections that finish while it still
  // runs count as hang-ups.
  if (!mStop) {
    ++mHungUp;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - opened).count();
    if (mOptions.log) mOptions.log("closed " + std::to_string(number) + " after " + std::to_string(ms) + " ms");
  }
  ::close(fd);
}

}  // namespace MRV2Test
