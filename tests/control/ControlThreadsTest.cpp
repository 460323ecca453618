// The start and stop handshakes between the page thread and the engine
// thread, with page commands, property traffic from both threads and
// engines that end by themselves; run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "core/String.h"
#include "platform/http/Http.h"
#include "tests/control/ControlTestSupport.h"
#include "tests/support/SlowServer.h"
#include "tests/support/TestEnvironment.h"

using namespace MRV2;
using namespace ControlTest;

namespace {

using ControlHostThreads = HostFixture;

TEST_F(ControlHostThreads, StartCommandStopRounds) {
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(StartEngine(), 1);
    EnableEvent(14, true);
    Ref<String> result(KindCastAs<String>(host->GetCore()->Create(Kind::String, 0)));
    // The engine writes the property through the host while the page
    // thread reads and writes others.
    EXPECT_TRUE(host->RunCommand("SetRealtimeAntialias(1)", result.get()));
    host->SetIntProperty("antialiaspasses", round);
    EXPECT_TRUE(host->RunCommand("GetAntialiasPasses()", result.get()));
    EXPECT_EQ(std::string(result->GetText() ? result->GetText() : ""), std::to_string(round));
    EXPECT_FALSE(host->RunCommand("NoSuchFunction()", result.get()));
    host->StopEngineThread();
    EXPECT_FALSE(host->IsReady());
  }
  PumpPage(window);
  EXPECT_EQ(Requests().size(), 5u);
  EXPECT_EQ(Seen().creates, 5);
  EXPECT_EQ(Seen().destroys, 5);
}

// The page closing while the engine thread waits on a server that never
// answers: the stop ends the wait (cancelled, not timed out) and returns.
TEST_F(ControlHostThreads, StopEndsAWaitOfTheEngineThreadOnAPeer) {
  MRV2Test::SlowServer server(MRV2Test::SlowServer::Mode::Silent, 1000);
  ASSERT_NE(server.Port(), 0) << server.Error();
  ASSERT_EQ(StartEngine(), 1);
  Seen().engineOpen = -1;
  ASSERT_TRUE(Platform::PostMessage(host->EngineHwnd(), kOpenOnEngineThread, server.Port(), 0));
  for (int i = 0; i < 3000 && server.Opened() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(server.Opened(), 1);
  host->StopEngineThread();
  EXPECT_FALSE(host->IsReady());
  EXPECT_EQ(Seen().engineOpen, Platform::Http::kErrorOperationCancelled);
  EXPECT_TRUE(server.WaitHungUp(1, 10000));
}

TEST_F(ControlHostThreads, EnginesThatEndByThemselvesAndFailedStarts) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(StartEngine(), 1);
    Platform::PostMessage(host->EngineHwnd(), Platform::WM_CLOSE, 0, 0);
    // Stopping races with the engine's own end.
    host->StopEngineThread();
    host->SetStringProperty("mrvtype", "roomvis");
    EXPECT_EQ(StartEngine(), 2);
    host->StopEngineThread();
    host->SetStringProperty("mrvtype", "viewer");
  }
  // The roomvis starts never reach the test factory.
  EXPECT_EQ(Seen().destroys, 3);
}

}  // namespace
