/*
 * Gives each connection the same canned bytes from one background thread, one connection at a
 * time. The constructor listens before it starts the thread, so the port is known and clients can
 * connect as soon as it returns. Run copies the reply for each connection, so SetReply changes
 * only answers not yet copied.
 */
#include "tests/support/RawHttpServer.h"

#include <Poco/Exception.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>

namespace MRV2Test {

RawHttpServer::RawHttpServer(std::string reply) : mReply(std::move(reply)) {
  mSocket = std::make_unique<Poco::Net::ServerSocket>(Poco::Net::SocketAddress("127.0.0.1", 0), 64);
  mPort = mSocket->address().port();
  mThread = std::thread([this] { Run(); });
}

RawHttpServer::~RawHttpServer() {
  mStop = true;
  mThread.join();
}

std::string RawHttpServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(mPort) + path;
}

void RawHttpServer::SetReply(std::string reply) {
  std::lock_guard<std::mutex> lock(mLock);
  mReply = std::move(reply);
}

void RawHttpServer::Run() {
  // Microseconds, so 50 ms: the longest an idle server takes to notice mStop.
  const Poco::Timespan poll(50 * 1000);
  while (!mStop) {
    try {
      if (!mSocket->poll(poll, Poco::Net::Socket::SELECT_READ)) continue;
      Poco::Net::StreamSocket connection = mSocket->acceptConnection();
      // A client silent for 2 seconds raises a timeout, which ends its connection unanswered and
      // uncounted.
      connection.setReceiveTimeout(Poco::Timespan(2, 0));
      std::string head;
      char chunk[1024];
      while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        int got = connection.receiveBytes(chunk, sizeof chunk);
        if (got <= 0) break;
        head.append(chunk, static_cast<size_t>(got));
      }
      std::string reply;
      {
        std::lock_guard<std::mutex> lock(mLock);
        reply = mReply;
      }
      size_t sent = 0;
      while (sent < reply.size()) {
        int n = connection.sendBytes(reply.data() + sent, static_cast<int>(reply.size() - sent));
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      ++mConnections;
      connection.shutdownSend();
      connection.close();
    } catch (const Poco::Exception&) {
      // A client that went away early ends only its own connection.
    }
  }
}

}  // namespace MRV2Test
