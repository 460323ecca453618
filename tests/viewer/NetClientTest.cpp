// The multi-user client against a scripted loopback peer, and the players
// it makes.
#include <gtest/gtest.h>

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <time.h>

#include "core/ModuleContainer.h"
#include "interfaces/EventManager.h"
#include "interfaces/Player.h"
#include "platform/http/Http.h"
#include "platform/MessageQueue.h"
#include "scene/Node.h"
#include "scene/SceneGraph.h"
#include "tests/script/SceneGraphUtilTestSupport.h"
#include "tests/support/SlowServer.h"
#include "tests/viewer/ViewerTestSupport.h"
#include "viewer/NetClientImp.h"
#include "viewer/PlayerImp.h"
#include "viewer/ViewerKinds.h"

namespace {

using namespace MRV2;
using namespace MRV2Test;

/// A world server for one client on 127.0.0.1: runs its script on the
/// accepted connection, then keeps everything the client sends until the
/// client closes (or the peer is destroyed).
class WorldPeer {
public:
  using Script = std::function<void(Poco::Net::StreamSocket&)>;
  explicit WorldPeer(Script script) : mServer(Poco::Net::SocketAddress("127.0.0.1", 0)) {
    mThread = std::thread([this, script = std::move(script)] {
      try {
        Poco::Net::StreamSocket socket = mServer.acceptConnection();
        socket.setReceiveTimeout(Poco::Timespan(0, 100000));
        if (script) script(socket);
        if (mCloseAfterScript) {
          socket.close();
          return;
        }
        char buffer[4096];
        while (!mStop) {
          int n = 0;
          try {
            n = socket.receiveBytes(buffer, sizeof buffer);
          } catch (const Poco::TimeoutException&) {
            continue;
          }
          if (n <= 0) break;
          std::lock_guard<std::mutex> lock(mMutex);
          mReceived.append(buffer, static_cast<size_t>(n));
        }
      } catch (const Poco::Exception&) {
      }
    });
  }
  ~WorldPeer() {
    mStop = true;
    mServer.close();
    mThread.join();
  }
  int Port() const { return mServer.address().port(); }
  std::string Received() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mReceived;
  }
  /// Closes the connection right after the script instead of reading.
  void CloseAfterScript() { mCloseAfterScript = true; }
  /// Waits up to 5 s until the client has sent text.
  bool WaitFor(const std::string& text) {
    for (int i = 0; i < 5000; ++i) {
      if (Received().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

private:
  Poco::Net::ServerSocket mServer;
  std::thread mThread;
  std::atomic<bool> mStop{false};
  std::atomic<bool> mCloseAfterScript{false};
  std::mutex mMutex;
  std::string mReceived;
};

void Say(Poco::Net::StreamSocket& socket, const std::string& text) {
  socket.sendBytes(text.data(), static_cast<int>(text.size()));
}

/// A client whose script texts reach the test thread the way they reach
/// the engine thread: as calls sent to its queue, which it serves only while
/// it looks at its messages.
class RecordingClient final : public NetClientImp {
public:
  explicit RecordingClient(Core* core) : NetClientImp(core), mQueue(Platform::CurrentThreadQueueShared()) {}
  static Element* Make(Core* core) { return new RecordingClient(core); }
  std::vector<std::string> Texts() {
    std::lock_guard<std::mutex> lock(sMutex);
    return sTexts;
  }
  static std::vector<std::string> sTexts;
  static std::mutex sMutex;
  static std::atomic<int> sSending;

protected:
  int RunScript(const char* text) override {
    ++sSending;
    std::string copy(text);
    intptr_t result = 1;
    mQueue->SendCall(
        [copy] {
          std::lock_guard<std::mutex> lock(sMutex);
          sTexts.push_back(copy);
          return intptr_t(0);
        },
        &result);
    return static_cast<int>(result);
  }

private:
  std::shared_ptr<Platform::ThreadQueue> mQueue;
};

std::vector<std::string> RecordingClient::sTexts;
std::mutex RecordingClient::sMutex;
std::atomic<int> RecordingClient::sSending{0};

std::vector<std::string> Texts() {
  std::lock_guard<std::mutex> lock(RecordingClient::sMutex);
  return RecordingClient::sTexts;
}

/// Serves sent calls until done() holds or 5 s passed.
bool PumpUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 5000; ++i) {
    Platform::MSG message;
    Platform::PeekMessage(&message, Platform::kThreadMessagesOnly, Platform::WM_NULL, Platform::WM_NULL,
                          Platform::PM_NOREMOVE);
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

const char* const kWildcard = "Player('*').Destroy();";

struct NetClientScene : UtilScene {
  NetClientScene() {
    RegisterViewerKinds(core.Creators());
    core.Creators().Set(Kind::NetClient, &RecordingClient::Make);
    RecordingClient::sTexts.clear();
    RecordingClient::sSending = 0;
    me = AddNode("me", 1, 2, 3);
    client = static_cast<RecordingClient*>(core->Create(Kind::NetClient, 0));
    client->AddRef();
    client->SetPlayerName("me");
    client->SetPlayerNode(me);
  }
  ~NetClientScene() {
    if (client) client->Release();
  }
  void Destroy() {
    client->Release();
    client = nullptr;
  }
  void MoveTo(float x) {
    me->SetLocalPosition(-1, x, 2, 3);
    root->UpdateWorldMatrix();
  }

  Node* me = nullptr;
  RecordingClient* client = nullptr;
};

const std::string kMoveBob =
    "#PlayerMoveBegin##strName:bob##fX:1.5##fY:0##fZ:-2##fRX:0##fRY:90##fRZ:0##PlayerMoveEnd#";

TEST(NetClient, ServerBlocksBecomeScriptTextsInOrder) {
  const std::string big(400, '9');
  struct Case {
    const char* what;
    std::vector<std::string> chunks;
    std::vector<std::string> scripts;  // before the disconnect's wildcard
    bool disconnects;
    const char* error;  // on stderr, or null for none
  } cases[] = {
      {"a move", {kMoveBob}, {"Player('bob').MovePlayerTo(1.5,0,-2,0,90,0);"}, false, nullptr},
      {"a comma ends the number",
       {"#PlayerMoveBegin##strName:bob##fX:1,5##PlayerMoveEnd#"},
       {"Player('bob').MovePlayerTo(1,0,0,0,0,0);"},
       false,
       nullptr},
      {"a new player and a move in one receive",
       {"#CreateNewPlayerBegin##strName:ann##fX:2##fY:0##fZ:0##fRX:0##fRY:0##fRZ:0##CreateNewPlayerEnd#" + kMoveBob},
       {"CreatePlayer('ann').MovePlayerTo(2,0,0,0,0,0);", "Player('bob').MovePlayerTo(1.5,0,-2,0,90,0);"},
       false,
       nullptr},
      {"a block split over receives",
       {kMoveBob.substr(0, 30), kMoveBob.substr(30, 30), kMoveBob.substr(60)},
       {"Player('bob').MovePlayerTo(1.5,0,-2,0,90,0);"},
       false,
       nullptr},
      {"a blank in the name", {"#DestroyPlayerBegin##strName:b b##DestroyPlayerEnd#"}, {"Player('').Destroy();"}, false,
       nullptr},
      {"a name that would leave its quotes",
       {"#DestroyPlayerBegin##strName:x');Evil('#DestroyPlayerEnd#"},
       {"Player('').Destroy();"},
       false,
       nullptr},
      // As earlier clients wrote numbers past six digits, and as this one
      // writes them: plain digits, with a fraction where the script would
      // take them for an integer past 32 bits.
      {"numbers with an exponent and in plain digits",
       {"#PlayerMoveBegin##strName:ann##fX:1.23457e+06##fY:-2.5##fZ:1e-05##fRX:2.5E+06##fRY:1234567##fRZ:3e+09#"
        "#PlayerMoveEnd#"},
       {"Player('ann').MovePlayerTo(1234570,-2.5,0.00001,2500000,1234567,3000000000.0);"},
       false,
       nullptr},
      {"an exponent without digits ends no number",
       {"#PlayerMoveBegin##strName:ann##fX:1e##fY:2e+##fZ:-e5##fRX:3e-2x##PlayerMoveEnd#"},
       {"Player('ann').MovePlayerTo(0,0,0,0,0,0);"},
       false,
       nullptr},
      {"a 400-digit number",
       {"#PlayerMoveBegin##strName:bob##fX:" + big + "##fY:-" + big + "##PlayerMoveEnd#"},
       {"Player('bob').MovePlayerTo(0,0,0,0,0,0);"},
       false,
       nullptr},
      {"other block names are skipped",
       {"#ChatBegin#hi#ChatEnd##DestroyPlayerBegin##strName:bob##DestroyPlayerEnd#"},
       {"Player('bob').Destroy();"},
       false,
       nullptr},
      {"end name in another case", {"#PlayerMoveBegin##strName:bob##playermoveEnd#"}, {}, true,
       "Error in data from server"},
      {"70 KiB without a block end", {"#PlayerMoveBegin#" + std::string(70 * 1024, 'a')}, {}, true,
       "Error in data from server"},
      {"exit", {"#Exit#"}, {}, true, nullptr},
      {"exit before a block",
       {"#Exit##DestroyPlayerBegin##strName:bob##DestroyPlayerEnd#"},
       {"Player('bob').Destroy();"},
       true,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NetClientScene s;
    WorldPeer peer([&](Poco::Net::StreamSocket& socket) {
      Say(socket, "#ServerReady#\n");
      for (const std::string& chunk : c.chunks) {
        Say(socket, chunk);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
      }
    });
    testing::internal::CaptureStderr();
    ASSERT_EQ(s.client->ConnectToServer("127.0.0.1", peer.Port()), 0);
    std::vector<std::string> expected = c.scripts;
    if (c.disconnects) {
      expected.push_back(kWildcard);
      EXPECT_TRUE(PumpUntil([&] { return Texts().size() >= expected.size(); }));
      EXPECT_FALSE(s.client->IsConnected());
    } else {
      EXPECT_TRUE(PumpUntil([&] { return Texts().size() >= expected.size(); }));
      EXPECT_TRUE(s.client->IsConnected());
      s.Destroy();
      expected.push_back(kWildcard);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    if (s.client) {
      s.Destroy();
      expected.push_back(kWildcard);
    }
    EXPECT_EQ(Texts(), expected);
    if (c.error)
      EXPECT_EQ(err, std::string(c.error) + "\n");
    else
      EXPECT_EQ(err, "");
    EXPECT_TRUE(peer.WaitFor("#Exit#")) << peer.Received();
  }
}

// The reader keeps its place between receives: fed in any pieces it gives
// what a pass over everything received so far gives, and the blocks of a
// whole stream come out the same fed whole or a byte at a time.
TEST(NetClient, ServerBlocksTakenInAnyPiecesMatchAPassOverTheWhole) {
  const std::string create =
      "#CreateNewPlayerBegin##strName:ann##fX:2##fY:0##fZ:0##fRX:0##fRY:0##fRZ:0##CreateNewPlayerEnd#";
  const std::string inputs[] = {
      kMoveBob,
      "noise #Chat#" + create + "#x#" + kMoveBob + "#DestroyPlayerBegin##strName:ann##DestroyPlayerEnd#",
      "#PlayerMoveBegin##strName:bob##fX:1,5##PlayerMoveEnd##PlayerMoveBegin##strName:b##fX:3##PlayerMoveEnd#",
      "#PlayerMoveBegin##strName:bob##playermoveEnd#",
      "#PlayerMoveBegin##strName:bob##PlayerMoveEnd" + std::string(70 * 1024, '#'),
      "#Exit#" + kMoveBob,
      kMoveBob + "#Ex" + "it#",
      "#ABegin##BBegin##AEnd##BEnd#",
      "##PlayerMoveBegin###PlayerMoveEnd###",
  };
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input.substr(0, 80));
    for (size_t piece : {input.size(), size_t{1}, size_t{7}, size_t{1024}}) {
      // Past the limit only in large pieces: the pass it is checked
      // against reads everything again each time.
      if (input.size() > kNetReceiveLimit && piece < 1024) continue;
      SCOPED_TRACE(piece);
      ServerBlockReader reader;
      std::string received;
      std::vector<std::string> all;
      std::vector<std::string> allWhole;
      bool exit = false, error = false;
      for (size_t at = 0; at < input.size() && !error; at += piece) {
        const std::string part = input.substr(at, piece);
        NetReceiveResult got = reader.Take(part.data(), part.size());
        received += part;
        NetReceiveResult want = TakeServerBlocks(&received);
        EXPECT_EQ(got.scripts, want.scripts);
        EXPECT_EQ(got.players, want.players);
        EXPECT_EQ(got.exit, want.exit);
        EXPECT_EQ(got.dataError, want.dataError);
        EXPECT_EQ(reader.Remaining(), received);
        all.insert(all.end(), got.scripts.begin(), got.scripts.end());
        exit = exit || got.exit;
        error = got.dataError;
      }
      std::string whole = input;
      NetReceiveResult once = TakeServerBlocks(&whole);
      EXPECT_EQ(error, once.dataError);
      if (!error) EXPECT_EQ(all, once.scripts);
      EXPECT_EQ(exit, once.exit);
    }
  }
}

// How many times slower than an optimized build this build runs the
// reader: an unoptimized build with the sanitizers takes about 16 times
// as long, one without them about 4 times.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MRV_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MRV_TEST_SANITIZED 1
#endif
#endif
#if defined(MRV_TEST_SANITIZED)
constexpr double kSlowBuild = 8;
#elif !defined(__OPTIMIZE__)
constexpr double kSlowBuild = 4;
#else
constexpr double kSlowBuild = 1;
#endif

// A peer that trickles a byte at a time costs each byte about one look,
// whatever is unfinished: a name, a block's body, a run of '#'. The CPU
// time of the reading thread is measured, so a busy machine does not
// count. An optimized build takes 1-4 ms per case within 50 ms (the
// sanitizer build 30-55 ms within its allowance); a reader that rescans
// the unfinished text at each receive takes about a second (26 s under
// the sanitizers).
TEST(NetClient, ServerBlocksFedAByteAtATimeCostLinearTime) {
  const std::string name(kNetReceiveLimit - 1, 'a');
  const std::string open = "#PlayerMoveBegin#";
  const struct {
    const char* what;
    std::string input;
  } cases[] = {
      {"an unfinished begin name", "#" + name},
      {"an unfinished end name", open + "#" + name.substr(open.size())},
      {"a body of '#'", open + std::string(kNetReceiveLimit - open.size(), '#')},
      {"an unfinished exit", "#Exit" + name.substr(4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.input.size(), kNetReceiveLimit);
    ServerBlockReader reader;
    bool error = false;
    timespec t0{}, t1{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
    for (char byte : c.input) error = reader.Take(&byte, 1).dataError || error;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
    const double ms = (t1.tv_sec - t0.tv_sec) * 1e3 + (t1.tv_nsec - t0.tv_nsec) / 1e6;
    EXPECT_FALSE(error);
    EXPECT_EQ(reader.Remaining(), c.input);
    EXPECT_LT(ms, 50.0 * kSlowBuild) << ms << " ms";
  }
}

TEST(NetClient, PlayersPastTheCapEndTheConnection) {
  SetNetPlayerCap(3);
  NetClientScene s;
  WorldPeer peer([](Poco::Net::StreamSocket& socket) {
    Say(socket, "#ServerReady#\n");
    // Every create makes a player, a name made again too; one destroyed
    // frees one place.
    for (const char* name : {"a", "b", "a"})
      Say(socket, std::string("#CreateNewPlayerBegin##strName:") + name + "##CreateNewPlayerEnd#");
    Say(socket, "#DestroyPlayerBegin##strName:a##DestroyPlayerEnd#");
    for (const char* name : {"c", "d"})
      Say(socket, std::string("#CreateNewPlayerBegin##strName:") + name + "##CreateNewPlayerEnd#");
  });
  testing::internal::CaptureStderr();
  ASSERT_EQ(s.client->ConnectToServer("127.0.0.1", peer.Port()), 0);
  const std::vector<std::string> expected = {
      "CreatePlayer('a').MovePlayerTo(0,0,0,0,0,0);", "CreatePlayer('b').MovePlayerTo(0,0,0,0,0,0);",
      "CreatePlayer('a').MovePlayerTo(0,0,0,0,0,0);", "Player('a').Destroy();",
      "CreatePlayer('c').MovePlayerTo(0,0,0,0,0,0);", kWildcard};
  EXPECT_TRUE(PumpUntil([&] { return Texts().size() >= expected.size(); }));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Too many players from the server (3)\n");
  EXPECT_EQ(Texts(), expected);
  EXPECT_FALSE(s.client->IsConnected());
  EXPECT_TRUE(peer.WaitFor("#Exit#"));
  SetNetPlayerCap(0);
}

TEST(NetClient, AnnouncesThePlayerAndSendsOnlyMovesLargeEnough) {
  NetClientScene s;
  WorldPeer peer([](Poco::Net::StreamSocket& socket) { Say(socket, "#ServerReady#\n"); });
  ASSERT_EQ(s.client->ConnectToServer("127.0.0.1", peer.Port()), 0);
  const std::string hello =
      "#NewPlayerDescriptionBegin##strName:me##fX:1##fY:2##fZ:3##fRX:0##fRY:0##fRZ:0##NewPlayerDescriptionEnd#";
  ASSERT_TRUE(peer.WaitFor(hello));
  s.MoveTo(1.2f);  // squared sum 0.04: nothing
  s.client->Update();
  s.MoveTo(1.4f);  // 0.16 from what was last sent: one move
  s.client->Update();
  ASSERT_TRUE(peer.WaitFor("#PlayerMoveEnd#"));
  s.client->Update();  // no change: nothing more
  s.Destroy();
  EXPECT_TRUE(peer.WaitFor("#Exit#"));
  EXPECT_EQ(peer.Received(),
            hello + "#PlayerMoveBegin##strName:me##fX:1.4##fY:2##fZ:3##fRX:0##fRY:0##fRZ:0##PlayerMoveEnd#" + "#Exit#");
  EXPECT_EQ(Texts(), std::vector<std::string>{kWildcard});
}

TEST(NetClient, RefusesAServerWithoutTheGreeting) {
  struct Case {
    const char* what;
    std::string greeting;
    const char* error;
  } cases[] = {
      {"another greeting", "#Hello#\n", ""},
      {"a greeting longer than 256 bytes", std::string(300, 'x'), "Error in data from server\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NetClientScene s;
    WorldPeer peer([&](Poco::Net::StreamSocket& socket) { Say(socket, c.greeting); });
    testing::internal::CaptureStderr();
    EXPECT_EQ(s.client->ConnectToServer("127.0.0.1", peer.Port()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.error);
    EXPECT_FALSE(s.client->IsConnected());
    EXPECT_EQ(Texts(), std::vector<std::string>{kWildcard});
  }
}

TEST(NetClient, AGreetingTrickledPastTheDeadlineFailsTheConnect) {
  // At a byte per 200 ms the greeting needs 2.8 s; the deadline is 1 s for
  // the connect and the greeting together.
  NetClientScene s;
  SetNetClientDeadline(1000);
  MRV2Test::SlowServer server(MRV2Test::SlowServer::Mode::Greeting, 200);
  ASSERT_NE(server.Port(), 0) << server.Error();
  testing::internal::CaptureStderr();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(s.client->ConnectToServer("127.0.0.1", server.Port()), 1);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "The world server did not answer in time\n");
  EXPECT_LT(took, std::chrono::milliseconds(2700));
  EXPECT_FALSE(s.client->IsConnected());
  EXPECT_TRUE(server.WaitHungUp(1, 10000));
  SetNetClientDeadline(0);
}

TEST(NetClientThreads, TheThreadsStopSignalEndsTheConnectAndTheGreetingQuietly) {
  // The deadline is a minute; the stop comes long before it. A wait the
  // stop does not end ends at the deadline, reported.
  struct Case {
    const char* phase;
    SlowServer::Mode mode;
    const char* host;
  } cases[] = {
      {"name lookup", SlowServer::Mode::Silent, "hanging.test"},
      {"connect", SlowServer::Mode::Unaccepted, "127.0.0.1"},
      {"greeting", SlowServer::Mode::Greeting, "127.0.0.1"},
  };
  // A lookup that hangs until the test ends.
  auto release = std::make_shared<std::atomic<bool>>(false);
  Platform::Http::SetNameLookup([release](const std::string&) -> std::string {
    for (int i = 0; i < 6000 && !*release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return "127.0.0.1";
  });
  SetNetClientDeadline(60000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phase);
    NetClientScene s;
    SlowServer server(c.mode, 1000);
    ASSERT_NE(server.Port(), 0) << server.Error();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    std::thread stopper([&] {
      for (int i = 0; i < 3000 && c.mode == SlowServer::Mode::Greeting && server.Opened() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      stop->store(true);
    });
    testing::internal::CaptureStderr();
    {
      Platform::ThreadStopScope scope(stop);
      EXPECT_EQ(s.client->ConnectToServer(c.host, server.Port()), 1);
    }
    stopper.join();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(s.client->IsConnected());
  }
  SetNetClientDeadline(0);
  *release = true;
  Platform::Http::SetNameLookup(nullptr);
}

TEST(NetClient, MovesWaitingForAServerThatReadsNothingStopAtTheCapAndTheNewestIsSent) {
  SetNetClientDeadline(60000);
  std::atomic<bool> read{false};
  NetClientScene s;
  WorldPeer peer([&](Poco::Net::StreamSocket& socket) {
    Say(socket, "#ServerReady#\n");
    for (int i = 0; i < 6000 && !read; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  ASSERT_EQ(s.client->ConnectToServer("127.0.0.1", peer.Port()), 0);
  // Far more moves than the connection holds: the sender soon waits on the
  // server, and the rest wait in the queue.
  size_t most = 0;
  for (int i = 0; i < 50000; ++i) {
    s.MoveTo(static_cast<float>(i % 2));
    s.client->Update();
    most = std::max(most, s.client->PendingMoves());
  }
  EXPECT_EQ(most, kNetPendingMoves);
  s.MoveTo(777);
  s.client->Update();
  read = true;
  bool newest = false;
  for (int i = 0; i < 3000 && !newest; ++i) {
    newest = peer.Received().find("#fX:777#") != std::string::npos;
    if (!newest) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(newest);
  SetNetClientDeadline(0);
}

TEST(NetClient, WithoutNameOrNodeOrServerConnectFails) {
  NetClientScene s;
  s.client->SetPlayerName(nullptr);
  EXPECT_EQ(s.client->ConnectToServer("127.0.0.1", 9), 1);
  s.client->SetPlayerName("me");
  s.client->SetPlayerNode(nullptr);
  EXPECT_EQ(s.client->ConnectToServer("127.0.0.1", 9), 1);
  EXPECT_TRUE(Texts().empty());
  // Nothing listens on a port just given back.
  int port = 0;
  {
    Poco::Net::ServerSocket probe(Poco::Net::SocketAddress("127.0.0.1", 0));
    port = probe.address().port();
  }
  s.client->SetPlayerNode(s.me);
  testing::internal::CaptureStderr();
  EXPECT_EQ(s.client->ConnectToServer("127.0.0.1", port), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(Texts(), std::vector<std::string>{kWildcard});
}

TEST(NetClient, DisconnectingWhenNotConnectedStillRemovesThePlayers) {
  NetClientScene s;
  EXPECT_EQ(s.client->DisconnectFromServer(), 0);
  EXPECT_EQ(Texts(), std::vector<std::string>{kWildcard});
}

TEST(NetClient, AServerThatClosesLeavesTheClientConnectedUntilItDisconnects) {
  NetClientScene s;
  // The peer takes the announcement first, so its close is an orderly one.
  WorldPeer peer([](Poco::Net::StreamSocket& socket) {
    Say(socket, "#ServerReady#\n");
    std::string seen;
    char buffer[256];
    while (seen.find("#NewPlayerDescriptionEnd#") == std::string::npos) {
      int n = 0;
      try {
        n = socket.receiveBytes(buffer, sizeof buffer);
      } catch (const Poco::TimeoutException&) {
        continue;
      }
      if (n <= 0) break;
      seen.append(buffer, static_cast<size_t>(n));
    }
  });
  peer.CloseAfterScript();
  testing::internal::CaptureStderr();
  ASSERT_EQ(s.client->ConnectToServer("127.0.0.1", peer.Port()), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(s.client->IsConnected());
  EXPECT_TRUE(Texts().empty());
  s.Destroy();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(Texts(), std::vector<std::string>{kWildcard});
}

// The receive activity waits for the engine thread to run a script while
// the engine thread destroys the client: the engine thread serves the call
// while it waits for the activity, so both go on.
TEST(NetClientThreads, DestroyWhileAScriptIsBeingSent) {
  NetClientScene s;
  WorldPeer peer([](Poco::Net::StreamSocket& socket) {
    Say(socket, "#ServerReady#\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Say(socket, kMoveBob);
  });
  ASSERT_EQ(s.client->ConnectToServer("127.0.0.1", peer.Port()), 0);
  for (int i = 0; i < 5000 && RecordingClient::sSending.load() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(RecordingClient::sSending.load(), 1);
  s.Destroy();
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Player('bob').MovePlayerTo(1.5,0,-2,0,90,0);", kWildcard}));
}

TEST(NetClient, RunScriptTextNeedsTheEngineThreadsServices) {
  NetClientScene s;
  // A scene core without a module container or message module.
  EXPECT_EQ(RunScriptText("Player('*').Destroy();"), 1);
  EXPECT_EQ(RunScriptText(nullptr), 1);
}

// What six digits write without an exponent keeps its bytes on the wire,
// so that earlier clients read it as before; the rest goes out in plain
// digits that read back as the same float, here and in earlier readers.
TEST(NetClient, NumbersAreWrittenWholeAndReadInTheCLocale) {
  const float kMax = std::numeric_limits<float>::max();
  const std::string maxDigits = "340282346638528859811704183484516925440";
  struct Case {
    float value;
    std::string text;
    float readBack;
  } cases[] = {
      {1.5f, "1.5", 1.5f},
      {-2.5f, "-2.5", -2.5f},
      {0.0f, "0", 0.0f},
      {100.0f, "100", 100.0f},
      {12.25f, "12.25", 12.25f},
      {999999.0f, "999999", 999999.0f},
      {0.0001f, "0.0001", 0.0001f},
      {123456.7f, "123457", 123457.0f},  // six digits, as before
      {1234567.0f, "1234567", 1234567.0f},
      {1000000.0f, "1000000", 1000000.0f},
      {2500000.0f, "2500000", 2500000.0f},
      {-2.5e6f, "-2500000", -2.5e6f},
      {0.00001f, "0.00001", 0.00001f},
      {-1.25e-5f, "-0.0000125", -1.25e-5f},
      {16777217.0f, "16777216", 16777216.0f},  // the float's own value
      {kMax, maxDigits, kMax},
      {std::numeric_limits<float>::infinity(), maxDigits, kMax},
      {-std::numeric_limits<float>::infinity(), "-" + maxDigits, -kMax},
      {std::numeric_limits<float>::quiet_NaN(), "0", 0.0f},
      {std::numeric_limits<float>::denorm_min(), "0." + std::string(44, '0') + "1",
       std::numeric_limits<float>::denorm_min()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string text = FormatNetNumber(c.value);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(text.find_first_of("eE"), std::string::npos);
    const float read = ParseNetNumber(text);
    EXPECT_EQ(std::memcmp(&read, &c.readBack, sizeof read), 0) << read;
  }
  // Texts earlier clients wrote, and texts that are no number.
  struct Read {
    const char* text;
    float value;
  } reads[] = {
      {"1.23457e+06", 1234570.0f}, {"1e+06", 1000000.0f}, {"1e-05", 0.00001f}, {"-2.5E+06", -2500000.0f},
      {"1,5", 1.0f},               {"-.5", -0.5f},        {".", 0.0f},         {"1e99", 0.0f},
  };
  for (const Read& r : reads) EXPECT_EQ(ParseNetNumber(r.text), r.value) << r.text;
}

struct PlayerScene : UtilScene {
  PlayerScene() {
    RegisterViewerKinds(core.Creators());
    container = AcquireInstanceAs<ModuleContainer>(core.get());
    container->SetHost(&host);
    events = AcquireInstanceAs<EventManager>(core.get());
    events->SetEventEnabled(16, 1);
    events->SetEventEnabled(17, 1);
  }
  ~PlayerScene() {
    events->Release();
    container->Release();
  }
  ViewerTest::RecordingHost host;
  ModuleContainer* container = nullptr;
  EventManager* events = nullptr;
};

TEST(Player, HasANodeOfItsOwnAndTellsThePage) {
  PlayerScene s;
  auto* player = KindCastAs<Player>(s.scene->CreateElement(Kind::Player, "bob"));
  ASSERT_NE(player, nullptr);
  Node* node = player->GetNode();
  ASSERT_NE(node, nullptr);
  EXPECT_STREQ(InterfaceOf<Name>(node)->GetName(), "Playerbob1");
  EXPECT_EQ(player->GetScene(), s.scene.get());
  EXPECT_STREQ(InterfaceOf<Name>(player)->GetName(), "bob");
  EXPECT_EQ(player->GetInterface(1), static_cast<Animatable*>(static_cast<PlayerImp*>(player)));
  EXPECT_EQ(player->MovePlayerTo(1.5f, 0, -2, 0, 1.5707964f, 0), 0);
  s.root->UpdateWorldMatrix();
  EXPECT_FLOAT_EQ(node->GetWorldPositionX(), 1.5f);
  EXPECT_FLOAT_EQ(node->GetWorldPositionZ(), -2.0f);
  {
    Ref<Node> keep(node);
    Ref<Player> keepPlayer(player);
    EXPECT_EQ(s.scene->DestroyElement(player), 0);
    EXPECT_EQ(player->GetNode(), nullptr);
  }
  std::lock_guard<std::mutex> lock(s.host.mutex);
  EXPECT_EQ(s.host.calls, (std::vector<std::string>{"OnPlayerCreate('Playerbob1','bob');",
                                                     "OnPlayerDestroy('Playerbob1','bob');"}));
}

TEST(Player, WithoutANodeMovesNothing) {
  PlayerScene s;
  Element* made = s.core->Create(Kind::Player, 0);
  auto* player = KindCastAs<Player>(made);
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->MovePlayerTo(1, 2, 3, 0, 0, 0), 1);
  EXPECT_EQ(player->CreateNode(nullptr), 1) << "no name";
  EXPECT_EQ(player->DestroyNode(), 0);
  // With a name and a scene, the node name goes to the caller's String.
  InterfaceOf<Name>(made)->SetName("ann");
  player->SetScene(s.scene.get());
  Ref<String> name(KindCastAs<String>(s.core->Create(Kind::String, 0)));
  EXPECT_EQ(player->CreateNode(name.get()), 0);
  EXPECT_STREQ(name->GetText(), "Playerann1");
  ASSERT_NE(player->GetNode(), nullptr);
  EXPECT_EQ(player->MovePlayerTo(1, 2, 3, 0, 0, 0), 0);
  made->Release();
}

}  // namespace
