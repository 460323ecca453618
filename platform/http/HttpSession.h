// Platform layer: HTTP client sessions whose every wait is bounded.
//
// Serves the HTTP layer's downloads and the form poster's uploads.
// Supports: POCO client sessions (plain or TLS) whose connect, sends and
// receives wait at most until the owner's deadline and end within a tenth
// of a second once the owner's abort signal is raised; each wait gets what
// remains of the deadline, so a peer that trickles one byte at a time
// cannot stretch an operation past it. A wait that ends so throws
// Poco::TimeoutException; Classify tells the caller which of the two ended
// it.
// A wait inside the TLS library (the handshake, a record begun) is ended
// by shutting the socket down once the deadline passes or the signal is
// raised. A TLS session makes its TCP connection on a bounded plain socket
// (so a connect the peer never completes ends on the signal too) and
// shakes hands over it; through a proxy it sends its CONNECT on a bounded
// session first.
// Name lookups made with ResolveWithin end by the bounds too.
// Dependencies: POCO Net and NetSSL.
#pragma once

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>

#include <memory>
#include <string>
#include <type_traits>

#include "platform/http/Http.h"

namespace Platform {
namespace Http {

/// What bounds a session's waits: the time the current operation must end
/// by and the signals that end it early: its own, and the stop signal of
/// the thread that made the bounds (see ThreadStopScope). Changed only by
/// the thread that uses the session; the signals may be raised by any.
struct Bounds {
  Clock::time_point deadline = Clock::time_point::max();
  AbortSignal abort;
  AbortSignal stop = ThreadStopSignal();

  /// True once the abort or the stop signal is raised.
  bool Aborted() const { return (abort && abort->load()) || (stop && stop->load()); }
  /// True once the deadline passed.
  bool Expired() const { return Clock::now() >= deadline; }
  /// Throws Poco::TimeoutException when aborted or expired.
  void Check() const;
  /// The next wait: what remains of the deadline, at most a tenth of a
  /// second (so that the abort signal is seen), at least a millisecond.
  Poco::Timespan Slice() const;
  /// What remains of the deadline, at least a millisecond.
  Poco::Timespan Remaining() const;
};

/// The address host names (itself when it is one), looked up within
/// bounds: throws Poco::TimeoutException when the deadline passes or a
/// signal is raised first, what the lookup throws (a
/// Poco::Net::DNSException for a name without an address) when it fails.
/// A lookup given up on ends by the resolver's own limits, on a thread of
/// its own. At most 32 lookups run at once: beyond, a name fails at once
/// with a Poco::Net::HostNotFoundException. Any thread.
std::string ResolveWithin(const std::string& host, const Bounds& bounds);

/// Connects socket (a plain one, blocking again once connected) to
/// address within bounds: throws Poco::TimeoutException when the deadline
/// passes or a signal is raised first, Poco::Net::ConnectionRefusedException
/// or another Poco::Net::NetException when the connect fails.
void ConnectWithin(Poco::Net::SocketImpl& socket, const Poco::Net::SocketAddress& address, const Bounds& bounds);

/// A plain socket whose connect, sends and receives are bounded by
/// *bounds (which must outlive it).
Poco::Net::StreamSocket MakeBoundedSocket(const Bounds* bounds);
/// A TLS socket with context whose TCP connect and handshake end by the
/// deadline and whose sends and receives are bounded by *bounds.
Poco::Net::StreamSocket MakeBoundedSecureSocket(const Bounds* bounds, Poco::Net::Context::Ptr context);
/// A TLS socket over the connected plain socket, its handshake with a
/// server named host done within *bounds, which also bound its sends and
/// receives. Throws Poco::Exception when the handshake fails or is cut.
Poco::Net::StreamSocket MakeBoundedSecureSocketOver(const Bounds* bounds, Poco::Net::StreamSocket plain,
                                                    Poco::Net::Context::Ptr context, const std::string& host);

/// A client session whose waits are bounded by *bounds (which must
/// outlive it). Base is Poco::Net::HTTPClientSession or
/// Poco::Net::HTTPSClientSession; the session's socket is replaced by a
/// bounded one before anything connects.
template <class Base>
class BoundedSession : public Base {
public:
  /// A session to host:port; a TLS session uses context.
  BoundedSession(const Bounds* bounds, const std::string& host, uint16_t port,
                 Poco::Net::Context::Ptr context = nullptr)
      : BoundedSession(bounds, host, port, context, std::is_base_of<Poco::Net::HTTPSClientSession, Base>()) {}

  /// Reads the bytes after the response's head as they came (no decoding
  /// of chunks): up to length; 0 at the end of the connection.
  int ReadRaw(char* buffer, int length) { return this->read(buffer, length); }

protected:
  /// A TLS session makes its TCP connection on a bounded plain socket
  /// (to address, or through a proxy's tunnel) and does its handshake
  /// over that connection, for the name its socket was given (the
  /// session's host when none); a plain session connects as the base does.
  void connect(const Poco::Net::SocketAddress& address) override {
    if constexpr (std::is_base_of_v<Poco::Net::HTTPSClientSession, Base>) {
      std::string name = Poco::Net::SecureStreamSocket(this->socket()).getPeerHostName();
      if (name.empty()) name = this->getHost();
      const bool tunnel = !this->getProxyHost().empty() && !this->bypassProxy();
      this->attachSocket(
          MakeBoundedSecureSocketOver(mBounds, tunnel ? ConnectTunnel() : ConnectPlain(address), mContext, name));
      return;
    }
    Base::connect(address);
  }

private:
  BoundedSession(const Bounds* bounds, const std::string& host, uint16_t port, Poco::Net::Context::Ptr context,
                 std::true_type)
      : Base(host, port, context), mBounds(bounds), mContext(context) {
    this->attachSocket(MakeBoundedSecureSocket(bounds, context));
  }
  BoundedSession(const Bounds* bounds, const std::string& host, uint16_t port, Poco::Net::Context::Ptr,
                 std::false_type)
      : Base(host, port), mBounds(bounds) {
    this->attachSocket(MakeBoundedSocket(bounds));
  }

  // A plain connection to address, made within the bounds.
  Poco::Net::StreamSocket ConnectPlain(const Poco::Net::SocketAddress& address) {
    Poco::Net::StreamSocket plain = MakeBoundedSocket(mBounds);
    plain.connect(address);
    return plain;
  }

  // The proxy's connection once it answered the CONNECT for this
  // session's host and port with 200; throws Poco::Exception otherwise.
  Poco::Net::StreamSocket ConnectTunnel() {
    BoundedSession<Poco::Net::HTTPClientSession> proxy(mBounds, this->getProxyHost(), this->getProxyPort());
    const std::string target = this->getHost() + ":" + std::to_string(this->getPort());
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_CONNECT, target, Poco::Net::HTTPMessage::HTTP_1_1);
    request.set("Proxy-Connection", "keep-alive");
    request.set("Host", target);
    this->proxyAuthenticate(request);
    proxy.sendRequest(request);
    Poco::Net::HTTPResponse response;
    proxy.receiveResponse(response);
    if (response.getStatus() != Poco::Net::HTTPResponse::HTTP_OK)
      throw Poco::Net::HTTPException("Cannot establish proxy connection", response.getReason());
    return proxy.detachSocket();
  }

  const Bounds* mBounds;
  Poco::Net::Context::Ptr mContext;
};

/// A session to host:port (TLS with the verifying context when secure)
/// bounded by *bounds, which must outlive it. Any thread.
std::unique_ptr<Poco::Net::HTTPClientSession> MakeBoundedSession(const std::string& host, uint16_t port, bool secure,
                                                                 const Bounds* bounds);

/// Where a connection meant for host:port goes: 127.0.0.1 and the port of
/// SetLoopbackPort while that test hook is set, else host:port unchanged.
/// Any thread.
void ConnectTarget(std::string* host, uint16_t* port);

/// The code a failure of a bounded session stands for: 12017 when the
/// abort signal was raised, 12002 when the deadline passed, else fallback.
int Classify(const Bounds& bounds, int fallback);

/// The status code a response came with, as the three digits the server
/// sent: POCO keeps it in its status enum, whose values end at 511, and
/// reading a value beyond (612 and the like) back through getStatus is
/// undefined. 0 when the response holds none. Any thread.
int ReceivedStatus(const Poco::Net::HTTPResponse& response);

}  // namespace Http
}  // namespace Platform
