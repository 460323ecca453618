#include "platform/http/HttpSession.h"

#include <Poco/Exception.h>
#include <Poco/Net/DNS.h>
#include <Poco/Net/IPAddress.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/SecureStreamSocketImpl.h>
#include <Poco/Net/StreamSocketImpl.h>

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/ModuleLoader.h"
#include "platform/http/TlsContext.h"

namespace Platform {
namespace Http {

namespace {

constexpr auto kSlice = std::chrono::milliseconds(100);

Poco::Timespan ToTimespan(Clock::duration duration) {
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
  return Poco::Timespan(static_cast<Poco::Timespan::TimeDiff>(std::max<int64_t>(micros, 1000)));
}

}  // namespace

void Bounds::Check() const {
  if (Aborted()) throw Poco::TimeoutException("The request was cancelled");
  if (Expired()) throw Poco::TimeoutException("The deadline passed");
}

Poco::Timespan Bounds::Remaining() const {
  if (deadline == Clock::time_point::max()) return ToTimespan(std::chrono::hours(24));
  return ToTimespan(deadline - Clock::now());
}

Poco::Timespan Bounds::Slice() const {
  const Poco::Timespan left = Remaining();
  const Poco::Timespan slice = ToTimespan(kSlice);
  return left < slice ? left : slice;
}

namespace {

// Waits until fd can be read (POLLIN) or written (POLLOUT), in slices so
// that a raised signal is seen; throws Poco::TimeoutException when the
// bounds end first. One poll(2) when the socket is ready at once.
void WaitFor(int fd, short events, const Bounds& bounds) {
  for (;;) {
    bounds.Check();
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(bounds.Slice().totalMilliseconds()));
    if (ready > 0) return;
    if (ready < 0 && errno != EINTR) throw Poco::Net::NetException("poll", errno);
  }
}

// Shuts a socket down once the wait it is in outlives its bounds, so that
// a system call blocked inside the TLS library returns. One thread looks
// at every watched wait each slice. It is started by the first watched
// wait and joined when the module's statics go: at exit, or when a host
// unloads the library that carries this layer, so that no thread is left
// running code that is no longer mapped.
class Watcher {
public:
  static Watcher& Get() {
    static Watcher watcher;
    return watcher;
  }

  ~Watcher() {
    std::thread thread;
    {
      std::lock_guard<std::mutex> hold(mLock);
      mStopping = true;
      thread = std::move(mThread);
    }
    mWake.notify_one();
    if (thread.joinable()) thread.join();
  }

  uint64_t Add(int fd, const Bounds* bounds) {
    std::lock_guard<std::mutex> hold(mLock);
    if (!mThread.joinable() && !mStopping) mThread = std::thread(&Watcher::Run, this);
    const uint64_t id = ++mNext;
    mWaits[id] = Wait{fd, bounds, false};
    // A thread that looks each slice sees the wait in time; only one
    // waiting for the first wait is woken.
    if (mIdle) mWake.notify_one();
    return id;
  }

  /// Ends the watch; true when the socket was shut down.
  bool Remove(uint64_t id) {
    std::lock_guard<std::mutex> hold(mLock);
    const auto found = mWaits.find(id);
    const bool fired = found != mWaits.end() && found->second.fired;
    if (found != mWaits.end()) mWaits.erase(found);
    return fired;
  }

private:
  struct Wait {
    int fd;
    const Bounds* bounds;
    bool fired;
  };

  void Run() {
    std::unique_lock<std::mutex> hold(mLock);
    while (!mStopping) {
      if (mWaits.empty()) {
        mIdle = true;
        mWake.wait(hold, [this] { return mStopping || !mWaits.empty(); });
        mIdle = false;
      } else
        mWake.wait_for(hold, kSlice);
      for (auto& [id, wait] : mWaits) {
        if (wait.fired || !(wait.bounds->Aborted() || wait.bounds->Expired())) continue;
        ::shutdown(wait.fd, SHUT_RDWR);
        wait.fired = true;
      }
    }
  }

  std::mutex mLock;
  std::condition_variable mWake;
  std::map<uint64_t, Wait> mWaits;
  uint64_t mNext = 0;
  bool mStopping = false;
  bool mIdle = false;  // the thread waits for a first wait, not for a slice
  std::thread mThread;
};

// Runs call (a step of the TLS library on socket) under the watcher; a
// step cut by the bounds throws Poco::TimeoutException whatever it
// returned or threw.
template <class Call>
auto Watched(Poco::Net::SocketImpl& socket, const Bounds& bounds, Call call) {
  bounds.Check();
  const uint64_t id = Watcher::Get().Add(socket.sockfd(), &bounds);
  try {
    auto result = call();
    if (Watcher::Get().Remove(id)) {
      bounds.Check();
      throw Poco::TimeoutException("The connection was cut at its deadline");
    }
    return result;
  } catch (const Poco::TimeoutException&) {
    Watcher::Get().Remove(id);
    throw;
  } catch (...) {
    if (Watcher::Get().Remove(id)) bounds.Check();
    throw;
  }
}

// Name lookups, each on a thread of its own so that a wait for one ends
// by its bounds; a lookup given up on finishes by the resolver's own
// limits, its answer dropped. At most kMaxLookups run at once, so that a
// page retrying a host whose lookups hang cannot pile threads up; a
// lookup beyond fails at once as a name not resolved. Finished threads
// are joined by the next lookup. When the module's statics go, running
// lookups get kEndWait in all to finish and are then left: a lookup
// given up on pins the library first, so that a thread left behind never
// runs in code no longer mapped, and a wait for the resolver's limits
// (under the loader's lock, while a library unloads) cannot freeze the
// host.
class Lookups {
public:
  static constexpr int kMaxLookups = 32;
  static constexpr auto kEndWait = std::chrono::seconds(1);

  struct Result {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    std::string address;
    std::unique_ptr<Poco::Exception> error;
  };

  static Lookups& Get() {
    static Lookups lookups;
    return lookups;
  }

  ~Lookups() { End(); }

  void SetLookup(NameLookup lookup) {
    std::lock_guard<std::mutex> hold(mState->lock);
    mState->lookup = std::move(lookup);
  }

  /// Starts looking host up; throws Poco::Net::HostNotFoundException when
  /// kMaxLookups run already, Poco::SystemException when no thread can be
  /// made.
  std::shared_ptr<Result> Start(const std::string& host) {
    JoinFinished();
    auto result = std::make_shared<Result>();
    std::lock_guard<std::mutex> hold(mState->lock);
    if (mState->running >= kMaxLookups)
      throw Poco::Net::HostNotFoundException(host, "too many name lookups at once");
    // The thread is made under the lock, so that it cannot mark its entry
    // finished (and be joined) before the entry holds it.
    Entry& entry = mState->entries.emplace_back();
    try {
      entry.thread = std::thread(&Lookups::Run, mState, &entry, host, mState->lookup, result);
    } catch (const std::system_error&) {
      mState->entries.pop_back();
      throw Poco::SystemException("no thread for a name lookup");
    }
    ++mState->running;
    return result;
  }

  /// Called when a caller stops waiting for a running lookup: its thread
  /// may outlive the module's statics, so the library stays mapped.
  void GivenUp() {
    static std::once_flag pinned;
    std::call_once(pinned, [] { PinLibrary(reinterpret_cast<const void*>(&ResolveWithin)); });
  }

  /// Waits at most kEndWait for running lookups, joins the finished ones
  /// and leaves the rest running on their own; how many still run.
  int End() {
    std::unique_lock<std::mutex> hold(mState->lock);
    mState->idle.wait_for(hold, kEndWait, [this] { return mState->running == 0; });
    const int left = mState->running;
    for (Entry& entry : mState->entries) {
      // The entry stays (its thread marks it), held by the state the
      // thread shares.
      if (!entry.finished && entry.thread.joinable()) entry.thread.detach();
    }
    hold.unlock();
    JoinFinished();
    return left;
  }

private:
  struct Entry {
    std::thread thread;
    bool finished = false;
  };
  // Shared with the lookup threads, so that one left running at the end
  // still finds it.
  struct State {
    std::mutex lock;
    std::condition_variable idle;
    std::list<Entry> entries;
    int running = 0;
    NameLookup lookup;
  };

  static void Run(std::shared_ptr<State> state, Entry* entry, std::string host, NameLookup lookup,
                  std::shared_ptr<Result> result) {
    std::string address;
    std::unique_ptr<Poco::Exception> error;
    try {
      // The address the session would have taken (an IPv4 one first).
      address = lookup ? lookup(host) : Poco::Net::SocketAddress(host, 0).host().toString();
    } catch (const Poco::Exception& e) {
      error.reset(e.clone());
    } catch (const std::exception& e) {
      error = std::make_unique<Poco::Net::HostNotFoundException>(host, e.what());
    }
    {
      std::lock_guard<std::mutex> hold(result->lock);
      result->address = std::move(address);
      result->error = std::move(error);
      result->finished = true;
    }
    result->done.notify_all();
    std::lock_guard<std::mutex> hold(state->lock);
    entry->finished = true;
    --state->running;
    state->idle.notify_all();
  }

  // Joins the threads whose lookups finished and drops their entries
  // (also those of threads left running, once they finished).
  void JoinFinished() {
    std::list<Entry> finished;
    {
      std::lock_guard<std::mutex> hold(mState->lock);
      for (auto it = mState->entries.begin(); it != mState->entries.end();) {
        const auto next = std::next(it);
        if (it->finished) finished.splice(finished.end(), mState->entries, it);
        it = next;
      }
    }
    for (Entry& entry : finished)
      if (entry.thread.joinable()) entry.thread.join();
  }

  std::shared_ptr<State> mState = std::make_shared<State>();
};

}  // namespace

void SetNameLookup(NameLookup lookup) { Lookups::Get().SetLookup(std::move(lookup)); }

int EndNameLookups() { return Lookups::Get().End(); }

std::string ResolveWithin(const std::string& host, const Bounds& bounds) {
  Poco::Net::IPAddress numeric;
  if (Poco::Net::IPAddress::tryParse(host, numeric)) return host;
  bounds.Check();
  const std::shared_ptr<Lookups::Result> result = Lookups::Get().Start(host);
  std::unique_lock<std::mutex> hold(result->lock);
  while (!result->finished) {
    result->done.wait_for(hold, bounds.Slice().totalMicroseconds() * std::chrono::microseconds(1));
    if (result->finished) break;
    try {
      bounds.Check();
    } catch (const Poco::TimeoutException&) {
      Lookups::Get().GivenUp();
      throw;
    }
  }
  if (result->error) result->error->rethrow();
  return result->address;
}

void ConnectWithin(Poco::Net::SocketImpl& socket, const Poco::Net::SocketAddress& address, const Bounds& bounds) {
  bounds.Check();
  socket.connectNB(address);
  while (!socket.poll(bounds.Slice(), Poco::Net::Socket::SELECT_WRITE | Poco::Net::Socket::SELECT_ERROR))
    bounds.Check();
  const int error = socket.socketError();
  if (error == ECONNREFUSED) throw Poco::Net::ConnectionRefusedException(address.toString());
  if (error == ETIMEDOUT) throw Poco::TimeoutException(address.toString());
  if (error != 0) throw Poco::Net::NetException(address.toString(), error);
  socket.setBlocking(true);
}

namespace {

class BoundedSocketImpl final : public Poco::Net::StreamSocketImpl {
public:
  explicit BoundedSocketImpl(const Bounds* bounds) : mBounds(bounds) {}

  void connect(const Poco::Net::SocketAddress& address) override { connect(address, Poco::Timespan()); }
  void connect(const Poco::Net::SocketAddress& address, const Poco::Timespan&) override {
    ConnectWithin(*this, address, *mBounds);
  }
  // Reads what has come, without blocking, and waits only when nothing
  // has: one system call per read while data flows.
  int receiveBytes(void* buffer, int length, int flags = 0) override {
    mBounds->Check();
    if (sockfd() == POCO_INVALID_SOCKET) throw Poco::Net::InvalidSocketException();
    for (;;) {
      const ssize_t got = ::recv(sockfd(), buffer, static_cast<size_t>(length), flags | MSG_DONTWAIT);
      if (got >= 0) return static_cast<int>(got);
      const int code = errno;
      if (code == EINTR) continue;
      if (code != EAGAIN && code != EWOULDBLOCK) error(code);
      WaitFor(sockfd(), POLLIN, *mBounds);
    }
  }
  // Sends all of the bytes as the peer takes them, waiting only when it
  // takes none; a send cut by the bounds throws.
  int sendBytes(const void* buffer, int length, int flags = 0) override {
    mBounds->Check();
    if (sockfd() == POCO_INVALID_SOCKET) throw Poco::Net::InvalidSocketException();
    const char* bytes = static_cast<const char*>(buffer);
    int sent = 0;
    do {
      const ssize_t put =
          ::send(sockfd(), bytes + sent, static_cast<size_t>(length - sent), flags | MSG_DONTWAIT | MSG_NOSIGNAL);
      if (put >= 0) {
        sent += static_cast<int>(put);
        continue;
      }
      const int code = errno;
      if (code == EINTR) continue;
      if (code != EAGAIN && code != EWOULDBLOCK) error(code);
      WaitFor(sockfd(), POLLOUT, *mBounds);
    } while (sent < length);
    return sent;
  }
  using StreamSocketImpl::receiveBytes;
  using StreamSocketImpl::sendBytes;

private:
  const Bounds* mBounds;
};

class BoundedSecureSocketImpl final : public Poco::Net::SecureStreamSocketImpl {
public:
  BoundedSecureSocketImpl(const Bounds* bounds, Poco::Net::Context::Ptr context)
      : SecureStreamSocketImpl(context), mBounds(bounds) {
    setLazyHandshake(true);
  }
  // Over a connected plain socket, which it shares.
  BoundedSecureSocketImpl(const Bounds* bounds, Poco::Net::StreamSocketImpl* plain, Poco::Net::Context::Ptr context)
      : SecureStreamSocketImpl(plain, context), mBounds(bounds) {
    setLazyHandshake(true);
  }

  void connect(const Poco::Net::SocketAddress& address) override { connect(address, Poco::Timespan()); }
  void connect(const Poco::Net::SocketAddress& address, const Poco::Timespan&) override {
    mBounds->Check();
    SecureStreamSocketImpl::connect(address, mBounds->Remaining());
    Handshake();
  }
  /// Sets the TLS up over the connected socket and shakes hands.
  void StartOver() {
    connectSSL();
    Handshake();
  }
  // Waits for the socket unless bytes are decrypted already; the TLS
  // library's own reads are ended by the watcher.
  int receiveBytes(void* buffer, int length, int flags = 0) override {
    mBounds->Check();
    if (available() == 0) WaitFor(sockfd(), POLLIN, *mBounds);
    TimeOut(&mReceiveFor, &SecureStreamSocketImpl::setReceiveTimeout);
    return Watched(*this, *mBounds, [&] { return SecureStreamSocketImpl::receiveBytes(buffer, length, flags); });
  }
  int sendBytes(const void* buffer, int length, int flags = 0) override {
    WaitFor(sockfd(), POLLOUT, *mBounds);
    TimeOut(&mSendFor, &SecureStreamSocketImpl::setSendTimeout);
    return Watched(*this, *mBounds, [&] { return SecureStreamSocketImpl::sendBytes(buffer, length, flags); });
  }
  using SecureStreamSocketImpl::receiveBytes;
  using SecureStreamSocketImpl::sendBytes;

private:
  void Handshake() {
    TimeOut(&mReceiveFor, &SecureStreamSocketImpl::setReceiveTimeout);
    TimeOut(&mSendFor, &SecureStreamSocketImpl::setSendTimeout);
    Watched(*this, *mBounds, [this] { return completeHandshake(); });
    verifyPeerCertificate();
  }

  // A system call the TLS library makes (a record read in several) ends
  // by the deadline too: a direction's time-out gets what remains of it
  // (with set) when the deadline changed since *timedFor, not at every
  // read or send.
  void TimeOut(Clock::time_point* timedFor, void (SecureStreamSocketImpl::*set)(const Poco::Timespan&)) {
    if (*timedFor == mBounds->deadline) return;
    (this->*set)(mBounds->Remaining());
    *timedFor = mBounds->deadline;
  }

  const Bounds* mBounds;
  // The deadlines the receive and send time-outs were set for.
  Clock::time_point mReceiveFor = Clock::time_point::min();
  Clock::time_point mSendFor = Clock::time_point::min();
};

// Reaches the constructor that takes an implementation.
class SecureSocketOf final : public Poco::Net::SecureStreamSocket {
public:
  explicit SecureSocketOf(Poco::Net::SocketImpl* impl) : SecureStreamSocket(impl) {}
};

}  // namespace

Poco::Net::StreamSocket MakeBoundedSocket(const Bounds* bounds) {
  return Poco::Net::StreamSocket(new BoundedSocketImpl(bounds));
}

Poco::Net::StreamSocket MakeBoundedSecureSocket(const Bounds* bounds, Poco::Net::Context::Ptr context) {
  return SecureSocketOf(new BoundedSecureSocketImpl(bounds, context));
}

Poco::Net::StreamSocket MakeBoundedSecureSocketOver(const Bounds* bounds, Poco::Net::StreamSocket plain,
                                                    Poco::Net::Context::Ptr context, const std::string& host) {
  auto* impl =
      new BoundedSecureSocketImpl(bounds, static_cast<Poco::Net::StreamSocketImpl*>(plain.impl()), context);
  SecureSocketOf socket(impl);
  socket.setPeerHostName(host);
  impl->StartOver();
  return socket;
}

std::unique_ptr<Poco::Net::HTTPClientSession> MakeBoundedSession(const std::string& host, uint16_t port, bool secure,
                                                                 const Bounds* bounds) {
  if (secure)
    return std::make_unique<BoundedSession<Poco::Net::HTTPSClientSession>>(bounds, host, port,
                                                                          VerifiedClientContext());
  return std::make_unique<BoundedSession<Poco::Net::HTTPClientSession>>(bounds, host, port);
}

int Classify(const Bounds& bounds, int fallback) {
  if (bounds.Aborted()) return kErrorOperationCancelled;
  if (bounds.Expired()) return kErrorTimeout;
  return fallback;
}

int ReceivedStatus(const Poco::Net::HTTPResponse& response) {
  std::ostringstream line;
  response.write(line);
  const std::string text = line.str();
  const size_t space = text.find(' ');
  if (space == std::string::npos) return 0;
  return std::atoi(text.c_str() + space + 1);
}

}  // namespace Http
}  // namespace Platform
