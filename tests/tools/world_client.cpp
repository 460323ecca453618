// world_client: clients of "mrvpeer world" that a page would never be, for
// the tool scripts.
//
//   world_client PORT idle
//     Connects to 127.0.0.1:PORT with a small receive buffer, prints
//     "connected" and reads nothing from the server until standard input
//     ends.
//   world_client PORT flood COUNT
//     Connects, announces a player "flood" and sends COUNT PlayerMove
//     blocks, dropping whatever the server sends, then waits for the
//     server to close. Prints "flooded" when all that ended within 60 s,
//     else "stalled" (exit 1).
// Exit 1 when no connection can be made, 2 for bad usage.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int Connect(int port, bool smallBuffer) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (smallBuffer) {
    const int size = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int Idle(int fd) {
  std::printf("connected\n");
  std::fflush(stdout);
  char buffer[256];
  while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
  }
  ::close(fd);
  return 0;
}

// Sends text by the deadline, dropping what the server sends meanwhile.
bool SendBy(int fd, const std::string& text, std::chrono::steady_clock::time_point deadline) {
  for (size_t sent = 0; sent < text.size();) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd ready{fd, POLLIN | POLLOUT, 0};
    if (::poll(&ready, 1, static_cast<int>(left)) <= 0) continue;
    if (ready.revents & POLLIN) {
      char drop[65536];
      if (::recv(fd, drop, sizeof drop, MSG_DONTWAIT) == 0) return false;
    }
    if (ready.revents & POLLOUT) {
      const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
      if (n > 0) sent += static_cast<size_t>(n);
    }
    if (ready.revents & (POLLERR | POLLHUP)) return false;
  }
  return true;
}

int Flood(int fd, long count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  const std::string fields = "#fX:1##fY:0##fZ:0##fRX:0##fRY:0##fRZ:0#";
  bool ok = SendBy(fd, "#NewPlayerDescriptionBegin##strName:flood#" + fields + "#NewPlayerDescriptionEnd#", deadline);
  std::string moves;
  for (int i = 0; i < 1000; ++i) moves += "#PlayerMoveBegin##strName:flood#" + fields + "#PlayerMoveEnd#";
  const std::string move = moves.substr(0, moves.size() / 1000);
  for (long left = count; ok && left > 0; left -= 1000)
    ok = SendBy(fd, left >= 1000 ? moves : moves.substr(0, static_cast<size_t>(left) * move.size()), deadline);
  // Ends the sending and waits for the server to close in turn: a close
  // with bytes unread would reset the connection, and the server would
  // lose the moves it has not read yet.
  ::shutdown(fd, SHUT_WR);
  while (ok) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    pollfd ready{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&ready, 1, static_cast<int>(left)) < 0) ok = false;
    char drop[65536];
    if (ok && ready.revents && ::recv(fd, drop, sizeof drop, 0) <= 0) break;
  }
  ::close(fd);
  std::printf(ok ? "flooded\n" : "stalled\n");
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const int port = std::atoi(argv[1]);
  const std::string mode = argv[2];
  const long count = argc > 3 ? std::atol(argv[3]) : 0;
  if (port <= 0 || port > 65535 || (mode != "idle" && mode != "flood") || (mode == "flood" && count <= 0))
    return 2;
  const int fd = Connect(port, mode == "idle");
  if (fd < 0) {
    std::printf("no connection\n");
    return 1;
  }
  return mode == "idle" ? Idle(fd) : Flood(fd, count);
}
