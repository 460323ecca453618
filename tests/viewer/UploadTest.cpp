// Uploads against the loopback HTTP servers: what the script object
// "Uploader" sends, and what it refuses to send.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "core/String.h"
#include "core/SystemApp.h"
#include "script/ScriptEngine.h"
#include "script/ScriptKinds.h"
#include "script/Variant.h"
#include "scene/SceneKinds.h"
#include "platform/http/Http.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/RawHttpServer.h"
#include "tests/support/SlowServer.h"
#include "tests/viewer/ViewerTestSupport.h"
#include "viewer/FormPoster.h"
#include "viewer/PlugableModule.h"
#include "viewer/UploadModuleImp.h"

namespace {

using namespace MRV2;
using MRV2Test::HttpAnswer;
using MRV2Test::HttpTestServer;

// Drives the upload module and the form poster against servers on the loopback, and checks the
// answer of a send together with the requests the server recorded. The fixture builds a core with
// the scene and script kinds and holds a script engine and an upload module. Statements given to
// Run reach the same module that a test calls directly, so settings made in script show in the
// next module->Upload(). The FormPoster tests work without script and create their posters
// themselves. The HTTP time-out and loopback port they change are not part of a core, so they put
// them back at their end.
struct Uploads : ::testing::Test {
  Uploads() {
    RegisterSceneKinds(core.Creators());
    RegisterScriptKinds(core.Creators());
    engine = AcquireInstanceAs<ScriptEngine>(core.get());
    // The cast down holds as long as the core's creator for this kind makes an UploadModuleImp;
    // the tests need the class itself for Upload, SetFile and ClearFiles.
    module = static_cast<UploadModuleImp*>(AcquireInstanceAs<UploadModule>(core.get()));
    InterfaceOf<PlugableModule>(module)->Start();
    auto* app = KindCastAs<SystemApp>(core->GetInstance(Kind::SystemApp));
    temp = app && app->GetTempFolder() ? app->GetTempFolder() : "";
    // Tests build paths as temp + name, so the folder must end in a slash: "/tmp/x" would
    // otherwise give "/tmp/xsnap.mrv". An empty folder stays empty, which the tests assert against
    // before they write.
    if (!temp.empty() && temp.back() != '/') temp += '/';
  }
  // Gives back the references the constructor acquired. The body runs before the members are
  // destroyed, so the core still exists here.
  ~Uploads() override {
    module->Release();
    engine->Release();
  }
  /// Runs one script statement; its result text ("" without one).
  std::string Run(const std::string& text) {
    Script* script = nullptr;
    // An EXPECT, because an ASSERT returns without a value and cannot stand in a function that
    // returns a string. The marker text returned below for a failed compile matches none of the
    // expected results.
    EXPECT_EQ(engine->Compile(&script, text.c_str(), nullptr), 0) << text;
    if (!script) return "(compile failed)";
    Variant* value = nullptr;
    EXPECT_EQ(script->Run(&value, nullptr), 0) << text;
    // The text is copied into a std::string before the script is released, so the result does not
    // depend on how long the script or its value lives.
    std::string result = value && value->GetString(nullptr) ? value->GetString(nullptr) : "";
    script->Release();
    return result;
  }
  void Write(const std::string& name, const std::string& content) {
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before an upload reads it.
    std::ofstream(temp + name, std::ios::binary) << content;
  }

  ViewerTest::ViewerCore core;
  ScriptEngine* engine = nullptr;
  UploadModuleImp* module = nullptr;
  std::string temp;
};

TEST_F(Uploads, SendsTheSnapshotAndTheFieldsAsOneForm) {
  ASSERT_FALSE(temp.empty());
  HttpTestServer server;
  server.Set("/up", HttpAnswer{});
  Write("snap.mrv", "SNAPSHOT-BYTES");
  Run("Uploader().SetUploadUrl('" + server.Url("/up?id=7") + "')");
  Run("Uploader().SetFileName('snap.mrv')");
  Run("Uploader().SetParameter('scene','hall')");
  // Parameter names match without regard to case: this call replaces the value of 'scene' instead
  // of adding a second field. The first spelling stays, so the form below carries the name "scene"
  // with the value "lobby".
  Run("Uploader().SetParameter('SCENE','lobby')");
  EXPECT_EQ(Run("Uploader().GetFileName()"), temp + "snap.mrv");
  EXPECT_EQ(Run("Uploader().GetParameter('Scene')"), "lobby");
  EXPECT_EQ(Run("Uploader().GetUploadUrl()"), server.Url("/up?id=7"));
  EXPECT_EQ(module->Upload(), 0);
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.uri, "/up?id=7");
  // rfind from position 0 can match only at the start, so this is a prefix test. The rest of the
  // header, which holds the boundary, is left open.
  EXPECT_EQ(r.Header("Content-Type").rfind("multipart/form-data", 0), 0u) << r.Header("Content-Type");
  EXPECT_NE(r.body.find("name=\"mrv_upload\"; filename=\"snap.mrv\""), std::string::npos) << r.body;
  // The blank line ends the part's headers and the last line break belongs to the boundary, so the
  // match shows that the file's bytes arrive with nothing added before or after them.
  EXPECT_NE(r.body.find("Content-Type: application/x-mrv\r\n\r\nSNAPSHOT-BYTES\r\n"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("name=\"scene\"\r\n\r\nlobby\r\n"), std::string::npos) << r.body;
  // No user, password or cookie was set, so neither header may have a value.
  EXPECT_EQ(r.Header("Authorization"), "");
  EXPECT_EQ(r.Header("Cookie"), "");
}

TEST_F(Uploads, AnswersAndHeadersFollowTheSettings) {
  ASSERT_FALSE(temp.empty());
  HttpTestServer server;
  server.Set("/", HttpAnswer{});
  server.Set("/fail", HttpAnswer{500, "no"});
  server.SetRedirect("/moved", "/", 302);
  int closedPort = 0;
  {
    // The server ends with this block while its port number is kept, which gives the "nobody
    // listening" row an address that refuses connections.
    HttpTestServer gone;
    closedPort = gone.Port();
  }
  // In a row, an empty header skips the header check, while "Cookie=" demands that the header's
  // value is empty. A body of "*" skips the checks of body, content type and path.
  struct Case {
    const char* what;
    std::string script;  // run on a fresh module state before Upload
    std::string url;
    int result;
    std::string header;  // name=value expected on the request, or ""
    std::string body;    // expected body (urlencoded forms), or "*"
    bool sent;
  } cases[] = {
      {"fields alone are urlencoded", "Uploader().SetParameter('a','1 2')", server.Url(""), 0, "", "a=1%202", true},
      {"no path posts to /", "", server.Url(""), 0, "", "", true},
      {"a status other than 200", "", server.Url("/fail"), 1, "", "*", true},
      {"a redirect is not followed", "", server.Url("/moved"), 1, "", "*", true},
      {"user and password authenticate",
       "Uploader().SetUserName('ann');Uploader().SetPassword('pw')",
       server.Url(""),
       0,
       "Authorization=Basic YW5uOnB3",
       "*",
       true},
      {"a user name alone does not", "Uploader().SetUserName('ann')", server.Url(""), 0, "Authorization=", "*", true},
      {"cookies only once enabled", "Uploader().SetCookie('k','v')", server.Url(""), 0, "Cookie=", "*", true},
      {"enabled cookies",
       "Uploader().SetCookie('k','v');Uploader().SetCookie('m','w');Uploader().EnableCookies()",
       server.Url(""),
       0,
       "Cookie=k=v; m=w",
       "*",
       true},
      {"cookies disabled again",
       "Uploader().SetCookie('k','v');Uploader().EnableCookies();Uploader().DisableCookies()",
       server.Url(""),
       0,
       "Cookie=",
       "*",
       true},
      {"a deleted cookie", "Uploader().SetCookie('k','v');Uploader().DeleteCookie('K');Uploader().EnableCookies()",
       server.Url(""), 0, "Cookie=", "*", true},
      {"nobody listening", "", "http://127.0.0.1:" + std::to_string(closedPort) + "/", 1, "", "*", false},
      {"another scheme", "", "ftp://127.0.0.1:" + std::to_string(server.Port()) + "/", 1, "", "*", false},
      {"a file that is not there", "Uploader().SetFileName('missing.mrv')", server.Url(""), 1, "", "*", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both the fixture's reference and the core's slot are given up, so that the acquire below
    // makes a new module and no cookie, user or file of the former row carries over. The fixture's
    // destructor then releases the newest one.
    module->Release();
    core->SetInstance(Kind::UploadModule, nullptr);
    module = static_cast<UploadModuleImp*>(AcquireInstanceAs<UploadModule>(core.get()));
    // The server keeps the requests of all rows, so a row is judged by how far the count grows.
    const size_t before = server.Requests().size();
    module->SetUploadUrl(c.url.c_str());
    size_t at = 0;
    // Run takes one statement, so the row's script is cut at each semicolon. For "ab;cd" the
    // pieces are 0 to 2 and 3 to 5, then at becomes 6 and the loop ends. A semicolon inside a
    // quoted argument would be cut too.
    while (at < c.script.size()) {
      size_t end = c.script.find(';', at);
      if (end == std::string::npos) end = c.script.size();
      Run(c.script.substr(at, end - at));
      at = end + 1;
    }
    EXPECT_EQ(module->Upload(), c.result);
    auto requests = server.Requests();
    // Must stop the test on failure, since back() below would otherwise read a former row's
    // request or an empty list. For the redirect row the count also shows that "/" was not asked
    // for after "/moved".
    ASSERT_EQ(requests.size(), before + (c.sent ? 1 : 0));
    if (!c.sent) continue;
    const auto& r = requests.back();
    EXPECT_EQ(r.method, "POST");
    if (c.body != "*") {
      EXPECT_EQ(r.body, c.body);
      EXPECT_EQ(r.Header("Content-Type"), "application/x-www-form-urlencoded");
      EXPECT_EQ(r.path, "/");
    }
    if (!c.header.empty()) {
      // Cuts at the first equals sign only: "Cookie=k=v; m=w" gives the name "Cookie" and the
      // value "k=v; m=w".
      const size_t eq = c.header.find('=');
      EXPECT_EQ(r.Header(c.header.substr(0, eq)), c.header.substr(eq + 1));
    }
  }
}

TEST_F(Uploads, SetFileNameTakesOnlyAPlainNameInTheTemporaryFolder) {
  ASSERT_FALSE(temp.empty());
  // No such file is written: SetFileName judges the name alone, and a missing file shows up later,
  // when Upload fails.
  Run("Uploader().SetFileName('good.mrv')");
  const std::string kept = temp + "good.mrv";
  ASSERT_EQ(Run("Uploader().GetFileName()"), kept);
  // The four backslashes of the C++ literal put two into the script text. After each refused name
  // the earlier one must still stand, so a refusal changes nothing.
  for (const char* bad : {"../x", "a/b", "/etc/passwd", "..", "", "a\\\\b", "."}) {
    SCOPED_TRACE(bad);
    Run(std::string("Uploader().SetFileName('") + bad + "')");
    EXPECT_EQ(Run("Uploader().GetFileName()"), kept);
  }
}

TEST_F(Uploads, SendsNothingThatIsNotARegularFileOfTheTemporaryFolder) {
  ASSERT_FALSE(temp.empty());
  HttpTestServer server;
  server.Set("/", HttpAnswer{});
  const std::string outside = ::testing::TempDir() + "outside-secret.txt";
  std::ofstream(outside) << "SECRET";
  // symlink fails when the name is already taken, so the temporary folder must not hold a link.mrv
  // from before.
  ASSERT_EQ(symlink(outside.c_str(), (temp + "link.mrv").c_str()), 0);
  Write("real.mrv", "REAL");
  struct Case {
    const char* what;
    std::string path;
  } cases[] = {
      {"a link pointing outside", temp + "link.mrv"},
      {"a file outside", outside},
      {"a path that climbs out", temp + "../" + "outside.mrv"},
      {"a folder", temp.substr(0, temp.size() - 1)},
  };
  module->SetUploadUrl(server.Url("/").c_str());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    module->ClearFiles();
    // A file that may be sent goes in first, so the row shows that one refused file stops the
    // whole upload and not just its own part.
    module->SetFile("real", (temp + "real.mrv").c_str());
    module->SetFile("mrv_upload", c.path.c_str());
    EXPECT_EQ(module->Upload(), 1);
    EXPECT_EQ(server.Requests().size(), 0u);
  }
}

TEST_F(Uploads, HttpsToAnUntrustedServerSendsNothing) {
  ASSERT_FALSE(temp.empty());
  HttpTestServer server(true);
  server.Set("/", HttpAnswer{});
  Write("snap.mrv", "X");
  module->SetUploadUrl(server.Url("/").c_str());
  module->SetUserName("ann");
  module->SetPassword("pw");
  module->SetFileName("snap.mrv");
  // The failure comes before the server records a request, so neither the file nor the password
  // went out in one.
  EXPECT_EQ(module->Upload(), 1);
  EXPECT_EQ(server.Requests().size(), 0u);
  // Trusted, the same upload goes through.
  server.TrustCertificate();
  // Nothing is set again: a failed upload keeps the URL, the credentials and the file name for the
  // next try.
  EXPECT_EQ(module->Upload(), 0);
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].Header("Authorization"), "Basic YW5uOnB3");
}

TEST(FormPoster, CredentialsGoOnlyOverHttpsToLoopbackOrToThePagesOwnHost) {
  ViewerTest::ViewerCore core;
  HttpTestServer server;
  server.Set("/", HttpAnswer{});
  // A row has credentials when it sets a password or enables cookies. The page's host is compared
  // without regard to case, but an https page does not cover an http upload to the same host.
  // Without credentials a named host needs no page.
  struct Case {
    const char* what;
    std::string url;
    const char* page;  // the page's base URL
    bool password;
    bool cookies;
    bool sent;
  } cases[] = {
      {"loopback by address", server.Url("/"), "", true, false, true},
      {"loopback by name", "http://localhost:" + std::to_string(server.Port()) + "/", "", true, false, true},
      {"a named host, no page", "http://uploads.example/", "", true, false, false},
      {"a named host, enabled cookies", "http://uploads.example/", "", false, true, false},
      {"a named host under a page on it", "http://uploads.example/", "http://Uploads.example/p/page.html", true, true,
       true},
      {"a named host under a page elsewhere", "http://uploads.example/", "http://other.example/page.html", true, false,
       false},
      {"a named host under an https page on it", "http://uploads.example/", "https://uploads.example/page.html", true,
       false, false},
      {"a name that only starts like loopback", "http://127.example.com/", "", true, false, false},
      {"a named host without credentials", "http://uploads.example/", "", false, false, true},
  };
  // Named hosts reach the loopback server.
  Platform::Http::SetLoopbackPort(server.Port());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Ref<FormPoster> poster(KindCastAs<FormPoster>(core->Create(Kind::FormPoster, 0)));
    poster->SetUrl(c.url.c_str());
    poster->SetPageBaseUrl(c.page);
    poster->SetParameter("a", "1");
    if (c.password) {
      poster->SetUserName("ann");
      poster->SetPassword("pw");
    }
    if (c.cookies) {
      poster->SetCookie("k", "v");
      poster->EnableCookies(true);
    }
    const size_t before = server.Requests().size();
    // The capture is ended right after Post, because gtest allows one capture of a stream at a
    // time and the next row starts its own.
    testing::internal::CaptureStderr();
    EXPECT_EQ(poster->Post(), c.sent ? 0 : 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(server.Requests().size(), before + (c.sent ? 1 : 0));
    EXPECT_EQ(err, c.sent ? "" : "Upload refused: credentials go only over https or to the page's own host\n");
  }
  // The port setting outlives this test's core, so it is cleared for the tests that follow.
  Platform::Http::SetLoopbackPort(0);
}

TEST(FormPoster, AnswersOutsideTheStatusListOrTooSlowFail) {
  ViewerTest::ViewerCore core;
  // Gives a status line that is complete and says OK, so the number 612 alone must make Post fail.
  MRV2Test::RawHttpServer odd("HTTP/1.1 612 OK\r\nContent-Length: 0\r\n\r\n");
  MRV2Test::RawHttpServer fine("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  MRV2Test::SlowServer slow(MRV2Test::SlowServer::Mode::Head, 200);
  ASSERT_NE(slow.Port(), 0) << slow.Error();
  Platform::Http::SetTimeout(1000);
  struct Case {
    const char* what;
    std::string url;
    int result;
  } cases[] = {
      {"612", odd.Url("/"), 1},
      {"an answer trickled past the deadline", slow.Url("/"), 1},
      {"200 at full speed", fine.Url("/"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Ref<FormPoster> poster(KindCastAs<FormPoster>(core->Create(Kind::FormPoster, 0)));
    poster->SetUrl(c.url.c_str());
    poster->SetParameter("a", "1");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(poster->Post(), c.result);
    // The slow server sends a byte per 200 ms, so a limit on the gap between bytes would not fire
    // at 1000 ms; the row ends in time only if the limit covers the whole answer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
  Platform::Http::SetTimeout(60000);
}

TEST(FormPoster, AddFileKeepsTheFirstOfAName) {
  ViewerTest::ViewerCore core;
  auto* poster = KindCastAs<FormPoster>(core->Create(Kind::FormPoster, 0));
  ASSERT_NE(poster, nullptr);
  EXPECT_EQ(poster->AddFile("f", "/a", nullptr), 0);
  // "F" counts as the same name as "f", so this add is refused with 1. After the removal the same
  // call succeeds.
  EXPECT_EQ(poster->AddFile("F", "/b", "text/plain"), 1);
  EXPECT_EQ(poster->RemoveFile("f"), 0);
  EXPECT_EQ(poster->AddFile("F", "/b", "text/plain"), 0);
  EXPECT_EQ(poster->GetInterface(31), nullptr);
  poster->Release();
}

}  // namespace
