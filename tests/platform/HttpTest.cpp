#include <gtest/gtest.h>

#include <Poco/Net/NetException.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/Http.h"
#include "platform/http/HttpSession.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/SlowServer.h"
#include "tests/support/TestEnvironment.h"

using namespace Platform;
using MRV2Test::HttpAnswer;
using MRV2Test::HttpTestServer;

namespace {

// The body of a test resource: n bytes that differ from block to block.
std::string Pattern(size_t n) {
  std::string text(n, '\0');
  for (size_t i = 0; i < n; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 1000) % 26);
  return text;
}

// Open handles, closed at the end of a test.
struct Handles {
  Http::Internet* internet = nullptr;
  Http::Request* request = nullptr;
  ~Handles() {
    Http::Close(request);
    Http::Close(internet);
  }
  int Open(const std::string& url, int access = Http::kAccessDirect) {
    Http::Close(request);
    request = nullptr;
    if (!internet && Http::OpenInternet(access, &internet) != 0) return -1;
    return Http::OpenUrl(internet, url.c_str(), &request);
  }
  // Reads the whole body in blocks of the given size; the error code of
  // the first failing read, else 0.
  int ReadAll(std::string* out, int block = 1000) {
    std::vector<char> buffer(static_cast<size_t>(block));
    for (;;) {
      int got = 0;
      int code = Http::Read(request, buffer.data(), block, &got);
      if (code != 0) return code;
      out->append(buffer.data(), static_cast<size_t>(got));
      if (got < block) return 0;
    }
  }
};

// Clears the process-wide hooks around each test.
class PlatformHttp : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY", "SSL_CERT_FILE"})
      unsetenv(name);
  }
  void TearDown() override {
    Http::InjectOpenFailures({});
    Http::SetLoopbackPort(0);
    Http::RecordOpens(false);
    Http::SetTimeout(60000);
    Http::SetNameLookup(nullptr);
  }
};

TEST_F(PlatformHttp, CanonicalFormsOfUrls) {
  struct Case {
    const char* url;
    unsigned flags;
    const char* expected;
  } cases[] = {
      {"  HTTP://Example.COM/a/./b/../c d?x=1 2#f  ", 0, "http://example.com/a/c%20d?x=1%202#f"},
      {"HTTP://Example.COM/a/./b/../c d?x=1 2", Http::kNoEncode, "http://example.com/a/c d?x=1 2"},
      {"http://host", 0, "http://host/"},
      {"http://host:8080/a\\b/../c", 0, "http://host:8080/a/c"},
      {"https://User@HOST/%41<>", 0, "https://User@host/%41%3C%3E"},
      {"http://h/../../x", 0, "http://h/x"},
      {"/tmp/x/../y.mrv", Http::kNoEncode, "file:///tmp/y.mrv"},
      {"file://localhost/tmp/a", Http::kNoEncode, "file:///tmp/a"},
      {"file:/tmp/a", Http::kNoEncode, "file:///tmp/a"},
      {"FTP://h/x", Http::kNoEncode, "ftp://h/x"},
      {"relative/name.mrv", Http::kNoEncode, "relative/name.mrv"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(Http::CanonicalizeUrl(c.url, c.flags, &out), 0) << c.url;
    EXPECT_EQ(out, c.expected) << c.url;
  }
  std::string out = "kept";
  EXPECT_EQ(Http::CanonicalizeUrl("", 0, &out), Http::kErrorInvalidUrl);
  EXPECT_EQ(Http::CanonicalizeUrl(" \t", 0, &out), Http::kErrorInvalidUrl);
  EXPECT_EQ(out, "kept");
}

// One table over the loopback server: how each framing of a body reads.
TEST_F(PlatformHttp, BodiesReadWholeWhateverTheirFraming) {
  HttpTestServer server;
  const std::string body = Pattern(10500);
  struct Case {
    const char* path;
    HttpAnswer::Framing framing;
    bool hasLength;
  } cases[] = {
      {"/length", HttpAnswer::Framing::Length, true},
      {"/chunked", HttpAnswer::Framing::Chunked, false},
      {"/close", HttpAnswer::Framing::Close, false},
  };
  for (const Case& c : cases) {
    HttpAnswer answer;
    answer.body = body;
    answer.framing = c.framing;
    server.Set(c.path, answer);
    Handles h;
    ASSERT_EQ(h.Open(server.Url(c.path)), 0) << c.path;
    int status = 0;
    EXPECT_EQ(Http::QueryStatusCode(h.request, &status), 0);
    EXPECT_EQ(status, 200);
    int64_t length = -1;
    EXPECT_EQ(Http::QueryContentLength(h.request, &length), c.hasLength ? 0 : Http::kErrorHeaderNotFound) << c.path;
    if (c.hasLength) EXPECT_EQ(length, static_cast<int64_t>(body.size()));
    int available = 0;
    EXPECT_EQ(Http::QueryDataAvailable(h.request, &available), 0);
    EXPECT_GT(available, 0) << c.path;
    std::string got;
    // Every read but the last fills its buffer, whatever the chunks were.
    EXPECT_EQ(h.ReadAll(&got, 999), 0) << c.path;
    EXPECT_EQ(got, body) << c.path;
    EXPECT_EQ(Http::QueryDataAvailable(h.request, &available), 0);
    EXPECT_EQ(available, 0);
  }
  EXPECT_EQ(server.Requests().size(), 3u);
  EXPECT_EQ(server.Requests()[0].method, "GET");
}

TEST_F(PlatformHttp, ShortBodyIsAnErrorNotAnEnd) {
  HttpTestServer server;
  HttpAnswer answer;
  answer.body = Pattern(2500);
  answer.announcedLength = 5000;
  server.Set("/short", answer);
  Handles h;
  ASSERT_EQ(h.Open(server.Url("/short")), 0);
  std::string got;
  EXPECT_EQ(h.ReadAll(&got), Http::kErrorConnectionAborted);
  EXPECT_EQ(got.size(), 2000u);  // the blocks before the one that came up short
}

TEST_F(PlatformHttp, StatusesArriveAsTheyAre) {
  HttpTestServer server;
  Handles h;
  ASSERT_EQ(h.Open(server.Url("/missing")), 0);
  int status = 0;
  EXPECT_EQ(Http::QueryStatusCode(h.request, &status), 0);
  EXPECT_EQ(status, 404);
}

TEST_F(PlatformHttp, RedirectsUpToTenAreFollowed) {
  HttpTestServer server;
  server.SetFile("/target", "arrived");
  server.SetRedirectChain("/ten", 10, "/target");
  server.SetRedirectChain("/eleven", 11, "/target");
  server.SetRedirect("/absolute", server.Url("/target"), 301);
  Handles h;
  ASSERT_EQ(h.Open(server.Url("/ten")), 0);
  std::string got;
  EXPECT_EQ(h.ReadAll(&got), 0);
  EXPECT_EQ(got, "arrived");
  ASSERT_EQ(h.Open(server.Url("/absolute")), 0);
  EXPECT_EQ(h.Open(server.Url("/eleven")), Http::kErrorRedirectFailed);
  EXPECT_EQ(h.request, nullptr);
  EXPECT_EQ(server.CountRequests("/eleven/10"), 1);
  EXPECT_EQ(server.CountRequests("/target"), 2);  // never reached through eleven
}

TEST_F(PlatformHttp, RedirectsOnlyToHttpAndNeverDownFromHttps) {
  HttpTestServer plain;
  HttpTestServer secure(true);
  secure.TrustCertificate();
  plain.SetFile("/plain", "insecure");
  secure.SetRedirect("/down", plain.Url("/plain"));
  secure.SetRedirect("/ftp", "ftp://127.0.0.1/x");
  plain.SetRedirect("/up", secure.Url("/file"));
  secure.SetFile("/file", "secure");
  Handles h;
  EXPECT_EQ(h.Open(secure.Url("/down")), Http::kErrorHttpsToHttpRedirect);
  EXPECT_EQ(plain.CountRequests("/plain"), 0);
  EXPECT_EQ(h.Open(secure.Url("/ftp")), Http::kErrorRedirectFailed);
  ASSERT_EQ(h.Open(plain.Url("/up")), 0);
  std::string got;
  EXPECT_EQ(h.ReadAll(&got), 0);
  EXPECT_EQ(got, "secure");
}

TEST_F(PlatformHttp, HttpsVerifiesTheCertificateAndTheName) {
  HttpTestServer secure(true);
  secure.SetFile("/file", "secret");
  Handles h;
  // Not trusted yet: the chain fails.
  EXPECT_EQ(h.Open(secure.Url("/file")), Http::kErrorSecureChannel);
  secure.TrustCertificate();
  ASSERT_EQ(h.Open(secure.Url("/file")), 0);
  std::string got;
  EXPECT_EQ(h.ReadAll(&got), 0);
  EXPECT_EQ(got, "secret");
  // A URL kept unencoded goes out encoded.
  secure.SetFile("/a b", "spaced");
  ASSERT_EQ(h.Open(secure.Url("/a b")), 0);
  EXPECT_EQ(secure.Requests().back().uri, "/a%20b");
  // Trusted, but not for this name.
  Http::SetLoopbackPort(secure.Port());
  EXPECT_EQ(h.Open("https://wrong.example/file"), Http::kErrorSecureChannel);
  ASSERT_EQ(h.Open("https://localhost/file"), 0);
  EXPECT_EQ(secure.CountRequests("/file"), 2);
}

TEST_F(PlatformHttp, LoopbackPortTakesEveryConnection) {
  HttpTestServer server;
  server.SetFile("/x", "here");
  Http::SetLoopbackPort(server.Port());
  Handles h;
  ASSERT_EQ(h.Open("http://nowhere.invalid:81/x?q=1#frag"), 0);
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].uri, "/x?q=1");
  EXPECT_EQ(server.Requests()[0].Header("Host"), "nowhere.invalid:81");
}

TEST_F(PlatformHttp, PreconfiguredAccessUsesTheProxyDirectDoesNot) {
  HttpTestServer proxy;
  proxy.SetFile("/via", "proxied");
  setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(proxy.Port())).c_str(), 1);
  for (int access : {Http::kAccessPreconfig, Http::kAccessPreconfigNoAutoProxy}) {
    Handles h;
    ASSERT_EQ(h.Open("http://origin.invalid/via", access), 0) << access;
    std::string got;
    EXPECT_EQ(h.ReadAll(&got), 0);
    EXPECT_EQ(got, "proxied");
  }
  ASSERT_EQ(proxy.Requests().size(), 2u);
  EXPECT_EQ(proxy.Requests()[0].uri, "http://origin.invalid:80/via");
  // Loopback hosts and no_proxy hosts bypass the proxy.
  HttpTestServer origin;
  origin.SetFile("/direct", "direct");
  Handles h;
  ASSERT_EQ(h.Open(origin.Url("/direct"), Http::kAccessPreconfig), 0);
  EXPECT_EQ(origin.CountRequests("/direct"), 1);
  setenv("no_proxy", "other.example,.invalid", 1);
  Handles bypass;
  EXPECT_NE(bypass.Open("http://origin.invalid/via", Http::kAccessPreconfig), 0);
  EXPECT_EQ(proxy.Requests().size(), 2u);
}

TEST_F(PlatformHttp, FailuresAsCodes) {
  int closedPort;
  {
    HttpTestServer gone;
    closedPort = gone.Port();
  }
  HttpTestServer server;
  HttpAnswer slow;
  slow.delayMs = 3000;
  server.Set("/slow", slow);
  Handles h;
  EXPECT_EQ(h.Open("http://127.0.0.1:" + std::to_string(closedPort) + "/x"), Http::kErrorCannotConnect);
  Http::SetTimeout(200);
  EXPECT_EQ(h.Open(server.Url("/slow")), Http::kErrorTimeout);
  EXPECT_EQ(h.Open("ftp://127.0.0.1/x"), Http::kErrorUnrecognizedScheme);
  EXPECT_EQ(h.Open("gopher://127.0.0.1/x"), Http::kErrorUnrecognizedScheme);
  EXPECT_EQ(h.Open("http:///nohost"), Http::kErrorInvalidUrl);
  EXPECT_EQ(h.Open("http://127.0.0.1:99999/x"), Http::kErrorInvalidUrl);
  Http::Internet* internet = nullptr;
  EXPECT_EQ(Http::OpenInternet(3, &internet), Http::kErrorInvalidParameter);
  EXPECT_EQ(internet, nullptr);
  std::string text;
  for (int code : {12002, 12006, 12007, 12029, 12030, 12031, 12040, 12152, 12156, 12157}) {
    EXPECT_TRUE(Http::ErrorText(code, &text)) << code;
    EXPECT_FALSE(text.empty());
  }
  text = "kept";
  EXPECT_FALSE(Http::ErrorText(4242, &text));
  EXPECT_EQ(text, "kept");
}

TEST_F(PlatformHttp, LocalFilesOnlyThroughTheFilter) {
  const std::string folder = MRV2Test::PrivateRoot() + "/local";
  mkdir(folder.c_str(), 0700);
  std::ofstream(folder + "/a b.mrv") << "local content";
  Handles h;
  ASSERT_EQ(Http::OpenInternet(Http::kAccessDirect, &h.internet), 0);
  const std::string url = "file://" + folder + "/a%20b.mrv";
  EXPECT_EQ(Http::OpenUrl(h.internet, url.c_str(), &h.request), Http::kErrorUnrecognizedScheme);
  std::string seen;
  Http::SetLocalFileFilter(h.internet, [&](const std::string& real) {
    seen = real;
    return false;
  });
  EXPECT_EQ(Http::OpenUrl(h.internet, url.c_str(), &h.request), Http::kErrorUnrecognizedScheme);
  EXPECT_EQ(seen, folder + "/a b.mrv");
  Http::SetLocalFileFilter(h.internet, [](const std::string&) { return true; });
  ASSERT_EQ(Http::OpenUrl(h.internet, url.c_str(), &h.request), 0);
  int status = 0;
  EXPECT_EQ(Http::QueryStatusCode(h.request, &status), Http::kErrorIncorrectHandleType);
  int available = 0;
  EXPECT_EQ(Http::QueryDataAvailable(h.request, &available), 0);
  EXPECT_EQ(available, 13);
  std::string got;
  EXPECT_EQ(h.ReadAll(&got), 0);
  EXPECT_EQ(got, "local content");
}

TEST_F(PlatformHttp, InjectedFailuresComeFirstAndOpensAreRecorded) {
  HttpTestServer server;
  server.SetFile("/x", "x");
  Http::RecordOpens(true);
  Http::InjectOpenFailures({12029, 12007});
  Handles h;
  EXPECT_EQ(h.Open(server.Url("/x"), Http::kAccessPreconfig), 12029);
  EXPECT_EQ(h.Open(server.Url("/x"), Http::kAccessPreconfig), 12007);
  EXPECT_EQ(server.Requests().size(), 0u);
  EXPECT_EQ(h.Open(server.Url("/x"), Http::kAccessPreconfig), 0);
  std::vector<Http::OpenRecord> records = Http::TakeOpenRecords();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].result, 12029);
  EXPECT_EQ(records[1].result, 12007);
  EXPECT_EQ(records[2].result, 0);
  EXPECT_EQ(records[2].url, server.Url("/x"));
  EXPECT_TRUE(Http::TakeOpenRecords().empty());
}

}  // namespace

namespace {

// Requests on two threads at once while a third changes the hooks: each
// request ends with its own answer or an injected failure.
TEST(PlatformHttpThreads, RequestsOnSeveralThreadsWhileHooksChange) {
  HttpTestServer server;
  const std::string body = Pattern(20000);
  server.SetFile("/a", body);
  std::atomic<int> whole{0};
  std::atomic<int> injected{0};
  auto worker = [&] {
    for (int i = 0; i < 10; ++i) {
      Handles h;
      int code = h.Open(server.Url("/a"));
      if (code == 12029) {
        ++injected;
        continue;
      }
      std::string got;
      if (code == 0 && h.ReadAll(&got) == 0 && got == body) ++whole;
    }
  };
  Http::RecordOpens(true);
  std::thread first(worker);
  std::thread second(worker);
  for (int i = 0; i < 5; ++i) {
    Http::InjectOpenFailures({12029});
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  first.join();
  second.join();
  Http::RecordOpens(false);
  EXPECT_EQ(whole + injected, 20);
  EXPECT_EQ(static_cast<int>(Http::TakeOpenRecords().size()), 20);
  Http::InjectOpenFailures({});
}

}  // namespace

namespace {

// Answers no HTTP server would give: each fails with a code, at open or at
// the read that meets the fault, and never passes for a whole body.
TEST_F(PlatformHttp, MalformedAnswersFailWithCodes) {
  struct Case {
    const char* name;
    std::string reply;
    int openCode;  // 0: opens, and the read fails with readCode
    int readCode;
  } cases[] = {
      {"nothing", "", Http::kErrorInvalidServerResponse, 0},
      {"not http", "garbage\r\n\r\n", Http::kErrorInvalidServerResponse, 0},
      {"bad length", "HTTP/1.1 200 OK\r\nContent-Length: abc\r\n\r\nx", Http::kErrorInvalidServerResponse, 0},
      {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\nx", Http::kErrorInvalidServerResponse, 0},
      {"chunked over a length", "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n"
       "3\r\nabc\r\n0\r\n\r\n", 0, 0},
      {"long header", "HTTP/1.1 200 OK\r\nX-Long: " + std::string(20000, 'a') + "\r\n\r\n",
       Http::kErrorInvalidServerResponse, 0},
      {"short body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", 0, Http::kErrorConnectionAborted},
      {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc", 0,
       Http::kErrorInvalidServerResponse},
      {"cut chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc", 0,
       Http::kErrorConnectionAborted},
      {"no last chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n", 0,
       Http::kErrorConnectionAborted},
  };
  MRV2Test::RawHttpServer server("");
  for (const Case& c : cases) {
    server.SetReply(c.reply);
    Handles h;
    ASSERT_EQ(h.Open(server.Url("/x")), c.openCode) << c.name;
    if (c.openCode != 0) continue;
    std::string got;
    EXPECT_EQ(h.ReadAll(&got), c.readCode) << c.name;
  }
  EXPECT_EQ(server.Connections(), 10);
}

// A TLS peer that trickles its first record, met directly or behind a
// proxy's tunnel, or one that never completes the TCP connect: the open
// ends by the deadline, or at once on abort.
struct TrickledTls {
  const char* name;
  MRV2Test::SlowServer::Mode mode;
};
const TrickledTls kTrickledTls[] = {
    {"direct", MRV2Test::SlowServer::Mode::TlsRecord},
    {"through a proxy", MRV2Test::SlowServer::Mode::Tunnel},
    {"connect never completed", MRV2Test::SlowServer::Mode::Unaccepted},
};

// Opens https through the trickling server on a thread: the open's code,
// or -1 when it did not end within 30 s (the server is then stopped, so
// that the open ends). abort, when set, is raised once the server has its
// connection.
int OpenTrickled(const TrickledTls& c, const Http::AbortSignal& abort) {
  auto server = std::make_unique<MRV2Test::SlowServer>(c.mode, 100);
  if (server->Port() == 0) return -2;
  const bool proxied = c.mode == MRV2Test::SlowServer::Mode::Tunnel;
  if (proxied)
    setenv("https_proxy", ("http://127.0.0.1:" + std::to_string(server->Port())).c_str(), 1);
  Http::SetLoopbackPort(proxied ? 0 : server->Port());
  Handles h;
  if (Http::OpenInternet(proxied ? Http::kAccessPreconfig : Http::kAccessDirect, &h.internet) != 0) return -2;
  Http::SetAbortSignal(h.internet, abort);
  auto open = std::async(std::launch::async, [&] { return h.Open(proxied ? "https://origin.invalid/x"
                                                                          : "https://localhost/x"); });
  if (abort) {
    const bool accepts = c.mode != MRV2Test::SlowServer::Mode::Unaccepted;
    for (int i = 0; accepts && i < 3000 && server->Opened() == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    abort->store(true);
  }
  if (open.wait_for(std::chrono::seconds(30)) == std::future_status::ready) return open.get();
  server.reset();
  open.get();
  return -1;
}

TEST_F(PlatformHttp, TrickledTlsEndsByTheDeadline) {
  Http::SetTimeout(1000);
  for (const TrickledTls& c : kTrickledTls) EXPECT_EQ(OpenTrickled(c, nullptr), Http::kErrorTimeout) << c.name;
}

TEST_F(PlatformHttp, TrickledTlsEndsAtOnceOnAbort) {
  for (const TrickledTls& c : kTrickledTls)
    EXPECT_EQ(OpenTrickled(c, std::make_shared<std::atomic<bool>>(false)), Http::kErrorOperationCancelled) << c.name;
}

// Host names are looked up within the open's bounds: an answer is used
// (the Host header keeps the name), a name without an address fails with
// its code, and a lookup that hangs ends by the deadline or on abort.
TEST_F(PlatformHttp, NameLookupsAreUsedAndEndByTheBounds) {
  HttpTestServer server;
  server.SetFile("/x", "here");
  struct Hang {
    std::mutex lock;
    std::condition_variable released;
    bool release = false;
  };
  auto hang = std::make_shared<Hang>();
  Http::SetNameLookup([hang](const std::string& host) -> std::string {
    if (host == "named.test") return "127.0.0.1";
    if (host == "gone.test") throw Poco::Net::HostNotFoundException(host);
    std::unique_lock<std::mutex> hold(hang->lock);
    hang->released.wait_for(hold, std::chrono::seconds(60), [&] { return hang->release; });
    return "127.0.0.1";
  });
  struct Case {
    const char* name;
    std::string url;
    int timeoutMs;
    bool abort;
    int code;
  } cases[] = {
      {"an answer", "http://named.test:" + std::to_string(server.Port()) + "/x", 60000, false, 0},
      {"no address", "http://gone.test/x", 60000, false, Http::kErrorNameNotResolved},
      {"hangs past the deadline", "http://hanging.test/x", 1000, false, Http::kErrorTimeout},
      {"hangs until aborted", "http://hanging.test/x", 60000, true, Http::kErrorOperationCancelled},
  };
  for (const Case& c : cases) {
    Http::SetTimeout(c.timeoutMs);
    Handles h;
    ASSERT_EQ(Http::OpenInternet(Http::kAccessDirect, &h.internet), 0);
    auto abort = std::make_shared<std::atomic<bool>>(false);
    Http::SetAbortSignal(h.internet, abort);
    auto open = std::async(std::launch::async, [&] { return h.Open(c.url); });
    if (c.abort) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      abort->store(true);
    }
    ASSERT_EQ(open.wait_for(std::chrono::seconds(30)), std::future_status::ready) << c.name;
    EXPECT_EQ(open.get(), c.code) << c.name;
  }
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].Header("Host"), "named.test:" + std::to_string(server.Port()));
  {
    std::lock_guard<std::mutex> hold(hang->lock);
    hang->release = true;
  }
  hang->released.notify_all();
}

// A stand-in resolver for the lookup threads' own tests: "named.test" is
// 127.0.0.1, any other name hangs until released (a minute at most). It
// starts once the lookups of earlier tests ended, and when it goes it
// releases its lookups and waits until they ended.
class HangingLookups {
public:
  HangingLookups() {
    WaitUntilNoneRun();
    Http::SetNameLookup([state = mState](const std::string& host) -> std::string {
      if (host == "named.test") return "127.0.0.1";
      std::unique_lock<std::mutex> hold(state->lock);
      state->released.wait_for(hold, std::chrono::seconds(60), [&] { return state->release; });
      return "127.0.0.1";
    });
  }
  ~HangingLookups() {
    Release();
    WaitUntilNoneRun();
    Http::SetNameLookup(nullptr);
  }
  void Release() {
    {
      std::lock_guard<std::mutex> hold(mState->lock);
      mState->release = true;
    }
    mState->released.notify_all();
  }
  // Starts a lookup of a hanging name and gives up on it at once; true
  // when it was given up on (it runs on).
  static bool GiveUpOn(const std::string& host) {
    Http::Bounds bounds;
    bounds.deadline = Http::Clock::now() + std::chrono::milliseconds(20);
    try {
      Http::ResolveWithin(host, bounds);
    } catch (const Poco::TimeoutException&) {
      return true;
    } catch (const Poco::Exception&) {
    }
    return false;
  }
  // The address host names within a minute.
  static std::string Resolve(const std::string& host) {
    Http::Bounds bounds;
    bounds.deadline = Http::Clock::now() + std::chrono::seconds(60);
    return Http::ResolveWithin(host, bounds);
  }

  // Waits (a second at a time, a minute at most) until no lookup runs.
  static void WaitUntilNoneRun() {
    for (int i = 0; i < 60 && Http::EndNameLookups() != 0; ++i) {
    }
  }

private:
  struct State {
    std::mutex lock;
    std::condition_variable released;
    bool release = false;
  };
  std::shared_ptr<State> mState = std::make_shared<State>();
};

// At most 32 lookups run at once: with 32 hanging, the next name fails at
// once as not resolved (instead of hanging to the deadline on one more
// thread); once they ended, names resolve again.
TEST_F(PlatformHttp, NameLookupsBeyondTheCapFailAtOnce) {
  HangingLookups lookups;
  for (int i = 0; i < 32; ++i) ASSERT_TRUE(HangingLookups::GiveUpOn("hanging" + std::to_string(i) + ".test")) << i;
  Http::Bounds bounds;
  bounds.deadline = Http::Clock::now() + std::chrono::seconds(5);
  EXPECT_THROW(Http::ResolveWithin("named.test", bounds), Poco::Net::HostNotFoundException);
  Http::SetTimeout(5000);
  Handles h;
  EXPECT_EQ(h.Open("http://named.test/x"), Http::kErrorNameNotResolved);
  lookups.Release();
  HangingLookups::WaitUntilNoneRun();
  EXPECT_EQ(HangingLookups::Resolve("named.test"), "127.0.0.1");
}

// The end of the layer waits about a second for lookups that still run,
// then leaves them: a lookup that hangs does not hold it, and lookups
// work on after it.
TEST_F(PlatformHttp, NameLookupsLeftHangingDoNotHoldTheEnd) {
  HangingLookups lookups;
  ASSERT_TRUE(HangingLookups::GiveUpOn("hanging.test"));
  auto end = std::async(std::launch::async, [] { return Http::EndNameLookups(); });
  ASSERT_EQ(end.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(end.get(), 1);
  EXPECT_EQ(HangingLookups::Resolve("named.test"), "127.0.0.1");
}

// A thread that another one stops: every wait of a request it opened ends
// once its stop signal is raised, whichever phase the wait is in.
TEST_F(PlatformHttp, AThreadsStopSignalEndsItsWaitInEachPhase) {
  using Mode = MRV2Test::SlowServer::Mode;
  struct Case {
    const char* phase;
    Mode mode;
    const char* url;
    bool body;  // the open succeeds and the read waits
  } cases[] = {
      {"connect", Mode::Unaccepted, "http://127.0.0.1/x", false},
      {"TLS connect", Mode::Unaccepted, "https://localhost/x", false},
      {"TLS handshake", Mode::TlsRecord, "https://localhost/x", false},
      {"head", Mode::Silent, "http://127.0.0.1/x", false},
      {"body", Mode::Body, "http://127.0.0.1/x", true},
  };
  for (const Case& c : cases) {
    MRV2Test::SlowServer server(c.mode, 1000);
    ASSERT_NE(server.Port(), 0) << server.Error();
    Http::SetLoopbackPort(server.Port());
    auto stop = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> waiting{false};
    auto run = std::async(std::launch::async, [&] {
      ThreadStopScope scope(stop);
      Handles h;
      if (!c.body) {
        waiting = true;
        return h.Open(c.url);
      }
      const int code = h.Open(c.url);
      if (code != 0) return code;
      waiting = true;
      std::string body;
      return h.ReadAll(&body);
    });
    for (int i = 0; i < 3000 && !(waiting && (c.mode == Mode::Unaccepted || server.Opened() > 0)); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop->store(true);
    ASSERT_EQ(run.wait_for(std::chrono::seconds(30)), std::future_status::ready) << c.phase;
    EXPECT_EQ(run.get(), Http::kErrorOperationCancelled) << c.phase;
  }
}

}  // namespace

TEST(PlatformHttpHosts, LoopbackHostsAreAddressesOfThisMachineOnly) {
  struct Case {
    const char* host;
    bool loopback;
  } cases[] = {
      {"localhost", true},        {"LocalHost", true},     {"127.0.0.1", true},     {"127.255.3.9", true},
      {"::1", true},              {"[::1]", true},         {"127.example.com", false}, {"127.0.0", false},
      {"127.0.0.1.example", false}, {"127.0.0.256", false}, {"0127.0.0.1", false},   {"128.0.0.1", false},
      {"", false},                {"localhost.example", false},
  };
  for (const Case& c : cases) EXPECT_EQ(Http::IsLoopbackHost(c.host), c.loopback) << c.host;
}

TEST(PlatformHttpAbort, ARaisedSignalEndsTheOpenAtOnce) {
  Http::Internet* internet = nullptr;
  ASSERT_EQ(Http::OpenInternet(Http::kAccessDirect, &internet), 0);
  auto signal = std::make_shared<std::atomic<bool>>(true);
  Http::SetAbortSignal(internet, signal);
  Http::Request* request = nullptr;
  EXPECT_EQ(Http::OpenUrl(internet, "http://127.0.0.1:9/x", &request), Http::kErrorOperationCancelled);
  EXPECT_EQ(request, nullptr);
  std::string text;
  EXPECT_TRUE(Http::ErrorText(Http::kErrorOperationCancelled, &text));
  EXPECT_EQ(text, "The request was cancelled");
  Http::Close(internet);
}
