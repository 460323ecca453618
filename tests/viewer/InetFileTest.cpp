/*
 * Tests the stream the downloader reads from, end to end against HTTP and HTTPS servers on the
 * loopback address. A test stores a URL, opens the stream, copies or reads it and looks at the
 * size, position and error it reports. Open answers 0 or 1; the reason for a failure is then read
 * from the error text, and the access type shows how far the object has moved through its ways of
 * connecting. Opens can also be made to fail with chosen codes and be recorded, through switches
 * in the Http namespace that outlive the stream and are reset after each test.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/Stream.h"
#include "core/SystemApp.h"
#include "platform/http/Http.h"
#include "tests/support/HttpTestServer.h"
#include "tests/viewer/ViewerTestSupport.h"
#include "viewer/InetFile.h"
#include "viewer/InetFileImp.h"

namespace {

using namespace MRV2;
using MRV2Test::HttpAnswer;
using MRV2Test::HttpTestServer;
namespace Http = Platform::Http;

// Letters that depend on their index alone, so Pattern(4) is also the start of Pattern(3000). The
// extra i / 1000 shifts each 1000-byte block: byte 0 is 'A' and byte 1000 is 'J' (5001 % 26 = 9),
// so a lost or repeated block shows in a comparison.
std::string Pattern(size_t n) {
  std::string text(n, '\0');
  for (size_t i = 0; i < n; ++i) text[i] = static_cast<char>('A' + (i * 5 + i / 1000) % 26);
  return text;
}

// An HTTP stream made through the Core as the downloader makes it.
class ViewerInetFile : public ::testing::Test {
protected:
  // Proxy and certificate variables from the surrounding environment could change the route or the
  // trusted certificates, so they are removed first. inet and stream are plain pointers to
  // interfaces of the one element, which the Ref keeps alive.
  void SetUp() override {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY", "SSL_CERT_FILE"})
      unsetenv(name);
    element = Ref<Element>(core->Create(Kind::InetFile, 0));
    ASSERT_TRUE(element);
    inet = KindCastAs<InetFile>(element.get());
    stream = InterfaceOf<Stream>(element.get());
    ASSERT_NE(inet, nullptr);
    ASSERT_NE(stream, nullptr);
  }
  // These switches belong to the process and not to the stream; left set, they would reach into
  // the next test.
  void TearDown() override {
    Http::InjectOpenFailures({});
    Http::SetLoopbackPort(0);
    Http::RecordOpens(false);
  }
  // Reads the value from the implementation class. It starts at 0 and moves to 4 and then 1 as
  // opens fail.
  int AccessType() { return static_cast<InetFileImp*>(inet)->GetAccessType(); }
  // A stream without an error returns null, which must not reach the std::string constructor.
  std::string ErrorText() { return inet->GetLastErrorText() ? inet->GetLastErrorText() : ""; }
  int Open(const std::string& url) {
    inet->SetUrl(url.c_str());
    return stream->Open();
  }
  // Copies the stream as the downloader does: 1000-byte blocks until a
  // short one; false when a read failed.
  bool CopyAll(std::string* out, std::vector<int>* sizes = nullptr) {
    char block[1000];
    for (;;) {
      // What arrived is appended before the error is looked at, so out keeps the part read before
      // a failure. Out is never cleared here; a caller that reuses it has to do so.
      int got = stream->Read(block, sizeof block);
      out->append(block, static_cast<size_t>(got));
      int size = -1;
      stream->GetSize(&size);
      if (sizes) sizes->push_back(size);
      // The error is tested before the short block. A broken read is short as well, and in the
      // other order it would pass for the end of the body. A body of exactly 3000 bytes ends with
      // a fourth read of 0 bytes.
      if (stream->GetError() != 0) return false;
      if (got < static_cast<int>(sizeof block)) return true;
    }
  }
  std::string TempFolder() {
    auto* app = KindCastAs<SystemApp>(core->GetInstance(Kind::SystemApp));
    return app && app->GetTempFolder() ? app->GetTempFolder() : "";
  }

  // Declared before element and so destroyed after it: the stream is released while its Core still
  // exists.
  ViewerTest::ViewerCore core;
  Ref<Element> element;
  InetFile* inet = nullptr;
  Stream* stream = nullptr;
};

// The values of a new stream before it has a URL. State 1 is closed and turns to 0 once an open
// succeeds.
TEST_F(ViewerInetFile, IsKind22WithAStream) {
  EXPECT_EQ(element->GetKind(), 22);
  EXPECT_EQ(element->GetArgument(), 0);
  EXPECT_EQ(element->SetArgument(3), 1);
  EXPECT_EQ(element->GetInterface(13), nullptr);
  EXPECT_EQ(stream->GetMode(), 1);
  EXPECT_EQ(stream->GetAccess(), 2);
  EXPECT_EQ(stream->GetState(), 1);
  EXPECT_EQ(inet->GetUrl(), nullptr);
  EXPECT_EQ(AccessType(), 0);
}

// One table over the loopback server: the bodies a download meets.
TEST_F(ViewerInetFile, OpensSizesAndReadsEachKindOfBody) {
  HttpTestServer server;
  HttpTestServer secure(true);
  // Without this the HTTPS cases would fail in Open, before a request reaches the server.
  secure.TrustCertificate();
  const std::string body = Pattern(4321);
  struct Case {
    HttpTestServer* server;
    const char* path;
    HttpAnswer::Framing framing;
    bool sizeKnown;  // from Content-Length
  } cases[] = {
      {&server, "/length.mrv", HttpAnswer::Framing::Length, true},
      {&server, "/chunked.mrv", HttpAnswer::Framing::Chunked, false},
      {&server, "/close.mrv", HttpAnswer::Framing::Close, false},
      {&secure, "/secure.mrv", HttpAnswer::Framing::Length, true},
      {&secure, "/secure-chunked.mrv", HttpAnswer::Framing::Chunked, false},
  };
  // One stream object serves the five cases, so each also shows that nothing of the previous
  // download is left in the size, position or error text.
  for (const Case& c : cases) {
    HttpAnswer answer;
    answer.body = body;
    answer.framing = c.framing;
    c.server->Set(c.path, answer);
    ASSERT_EQ(Open(c.server->Url(c.path)), 0) << c.path << ": " << ErrorText();
    EXPECT_EQ(stream->GetState(), 0);
    EXPECT_EQ(inet->GetLastErrorText(), nullptr);
    int size = -1;
    EXPECT_EQ(stream->GetSize(&size), 0);
    // A Content-Length gives the whole size at once. The other framings announce none, so the size
    // starts with what has arrived and grows while the stream is read.
    if (c.sizeKnown) EXPECT_EQ(size, 4321) << c.path;
    else EXPECT_GT(size, 0) << c.path;  // what was there at once
    std::string got;
    std::vector<int> sizes;
    EXPECT_TRUE(CopyAll(&got, &sizes)) << c.path;
    EXPECT_EQ(got, body) << c.path;
    // 4321 bytes make four blocks of 1000 and a short one of 321, with one size noted after each
    // read.
    EXPECT_EQ(sizes.size(), 5u) << c.path;
    EXPECT_EQ(sizes.back(), 4321) << c.path;  // the size grew to the whole body
    int position = -1;
    EXPECT_EQ(stream->Tell(&position), 0);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(stream->Close(), 0);
  }
}

// A status moves the access type one step per Open, from 0 to 4 to 1, and each Open sends one
// request. The status is named only when the last type fails; before that the text is "Unknown
// error".
TEST_F(ViewerInetFile, NotFoundFailsAtOnceAndTheThirdNamesTheStatus) {
  HttpTestServer server;
  const std::string url = server.Url("/missing.mrv");
  EXPECT_EQ(Open(url), 1);
  EXPECT_EQ(ErrorText(), "Unknown error");
  EXPECT_EQ(AccessType(), 4);
  EXPECT_EQ(stream->GetState(), 1);
  EXPECT_EQ(Open(url), 1);
  EXPECT_EQ(AccessType(), 1);
  EXPECT_EQ(Open(url), 1);
  EXPECT_EQ(ErrorText(), "Error downloading file: HTTP error 404");
  EXPECT_EQ(AccessType(), 1);
  EXPECT_EQ(server.CountRequests("/missing.mrv"), 3);  // a status is never retried
  int size = 0;
  EXPECT_EQ(stream->GetSize(&size), 1);
}

// A 418 fails but leaves the access type at 0, unlike the 404 of the test above. A 206 counts as a
// success.
TEST_F(ViewerInetFile, StatusesOutsideTheListFailWithoutMovingTheAccessType) {
  HttpTestServer server;
  HttpAnswer teapot;
  teapot.status = 418;
  server.Set("/teapot", teapot);
  HttpAnswer partial;
  partial.status = 206;
  partial.body = "part";
  server.Set("/partial", partial);
  EXPECT_EQ(Open(server.Url("/teapot")), 1);
  EXPECT_EQ(AccessType(), 0);
  EXPECT_EQ(Open(server.Url("/partial")), 0);
}

TEST_F(ViewerInetFile, HttpsIsStatusCheckedToo) {
  HttpTestServer secure(true);
  secure.TrustCertificate();
  EXPECT_EQ(Open(secure.Url("/missing")), 1);
  EXPECT_EQ(AccessType(), 4);
}

TEST_F(ViewerInetFile, FailuresOutsideTheRetryListWalkTheAccessTypes) {
  HttpTestServer server;
  server.SetFile("/a.mrv", "a");
  Http::RecordOpens(true);
  // One Open goes through the types 0, 4 and 1 by itself here, where a 404 takes three calls. The
  // fourth failure stays unused, which shows that the walk ends after the third type, and it has
  // to be cleared before the next open.
  Http::InjectOpenFailures({12007, 12007, 12007, 12007});
  EXPECT_EQ(Open(server.Url("/a.mrv")), 1);
  std::vector<Http::OpenRecord> records = Http::TakeOpenRecords();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].accessType, 0);
  EXPECT_EQ(records[1].accessType, 4);
  EXPECT_EQ(records[2].accessType, 1);
  std::string text;
  Http::ErrorText(12007, &text);
  EXPECT_EQ(ErrorText(), text);
  // The object stays on direct access.
  Http::InjectOpenFailures({});
  EXPECT_EQ(Open(server.Url("/a.mrv")), 0);
  // Taking the records also empties them, so this list holds just the open that followed the
  // failures.
  records = Http::TakeOpenRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].accessType, 1);
}

TEST_F(ViewerInetFile, RetryableFailuresAreTriedSixTimes) {
  HttpTestServer server;
  server.SetFile("/a.mrv", "a");
  Http::RecordOpens(true);
  // One failure more than the attempts allowed, so the count of six comes from the stream and not
  // from the list running out. The access type does not move, and no request reaches the server.
  Http::InjectOpenFailures(std::vector<int>(7, 12029));
  EXPECT_EQ(Open(server.Url("/a.mrv")), 1);
  std::vector<Http::OpenRecord> records = Http::TakeOpenRecords();
  ASSERT_EQ(records.size(), 6u);
  for (const auto& record : records) EXPECT_EQ(record.accessType, 0);
  EXPECT_EQ(server.CountRequests("/a.mrv"), 0);
  // Five failures leave the sixth attempt to succeed.
  Http::InjectOpenFailures(std::vector<int>(5, 12030));
  // The new list replaces the seventh failure left from above. Added to it, six would be waiting
  // and the sixth attempt would fail too.
  EXPECT_EQ(Open(server.Url("/a.mrv")), 0);
  EXPECT_EQ(Http::TakeOpenRecords().size(), 6u);
  EXPECT_EQ(server.CountRequests("/a.mrv"), 1);
}

// The size is the announced 3000, but only 1500 bytes come, so the second block cannot be filled.
// Error 17 is what tells this from a normal end of the body.
TEST_F(ViewerInetFile, ShortBodyFailsTheRead) {
  HttpTestServer server;
  HttpAnswer answer;
  answer.body = Pattern(1500);
  answer.announcedLength = 3000;
  server.Set("/short.mrv", answer);
  ASSERT_EQ(Open(server.Url("/short.mrv")), 0);
  int size = 0;
  EXPECT_EQ(stream->GetSize(&size), 0);
  EXPECT_EQ(size, 3000);
  std::string got;
  EXPECT_FALSE(CopyAll(&got));
  EXPECT_EQ(stream->GetError(), 17);
  std::string text;
  Http::ErrorText(Http::kErrorConnectionAborted, &text);
  EXPECT_EQ(ErrorText(), text);
}

TEST_F(ViewerInetFile, TenRedirectsAreFollowedElevenFail) {
  HttpTestServer server;
  server.SetFile("/end.mrv", "end");
  server.SetRedirectChain("/ten", 10, "/end.mrv");
  server.SetRedirectChain("/eleven", 11, "/end.mrv");
  ASSERT_EQ(Open(server.Url("/ten")), 0);
  std::string got;
  EXPECT_TRUE(CopyAll(&got));
  EXPECT_EQ(got, "end");
  EXPECT_EQ(Open(server.Url("/eleven")), 1);
  std::string text;
  Http::ErrorText(Http::kErrorRedirectFailed, &text);
  EXPECT_EQ(ErrorText(), text);
  EXPECT_EQ(server.CountRequests("/end.mrv"), 1);
  // Each of the six attempts starts again at the head of the chain and gives up before /end.mrv,
  // whose single request came from the chain of ten.
  EXPECT_EQ(server.CountRequests("/eleven"), 6);  // 12156 is retried
}

// The redirect is refused before the plain server is contacted, so its count stays 0.
TEST_F(ViewerInetFile, HttpsNeverRedirectsToHttp) {
  HttpTestServer plain;
  HttpTestServer secure(true);
  secure.TrustCertificate();
  plain.SetFile("/a.mrv", "a");
  secure.SetRedirect("/a.mrv", plain.Url("/a.mrv"));
  EXPECT_EQ(Open(secure.Url("/a.mrv")), 1);
  std::string text;
  Http::ErrorText(Http::kErrorHttpsToHttpRedirect, &text);
  EXPECT_EQ(ErrorText(), text);
  EXPECT_EQ(plain.CountRequests("/a.mrv"), 0);
}

TEST_F(ViewerInetFile, HttpsTrustedUntrustedAndWrongHost) {
  HttpTestServer secure(true);
  secure.SetFile("/a.mrv", "secure");
  std::string tlsText;
  Http::ErrorText(Http::kErrorSecureChannel, &tlsText);
  // The certificate is rejected during the handshake, before the request is sent; hence the count
  // of 0.
  EXPECT_EQ(Open(secure.Url("/a.mrv")), 1);
  EXPECT_EQ(ErrorText(), tlsText);
  EXPECT_EQ(secure.CountRequests("/a.mrv"), 0);

  secure.TrustCertificate();
  ASSERT_EQ(Open(secure.Url("/a.mrv")), 0);
  std::string got;
  EXPECT_TRUE(CopyAll(&got));
  EXPECT_EQ(got, "secure");

  // Leads the made-up host to this same server, whose certificate does not fit the name. The error
  // is the one for an untrusted certificate, and the count stays at the 1 from the good open.
  Http::SetLoopbackPort(secure.Port());
  EXPECT_EQ(Open("https://wrong.example/a.mrv"), 1);
  EXPECT_EQ(ErrorText(), tlsText);
  EXPECT_EQ(secure.CountRequests("/a.mrv"), 1);
}

TEST_F(ViewerInetFile, OtherSchemesAndOutsideFilesFailWith12006) {
  // The file really exists, so its refusal comes from where it lies and not from a missing file.
  // Named by path or by file URL, it gives the same error as an unknown scheme.
  const std::string outside = MRV2Test::PrivateRoot() + "/outside.mrv";
  std::ofstream(outside) << "secret";
  std::string text;
  Http::ErrorText(Http::kErrorUnrecognizedScheme, &text);
  for (const std::string& url : {std::string("ftp://127.0.0.1/a.mrv"), "file://" + outside, outside,
                                 std::string("mailto:someone@example.com")}) {
    EXPECT_EQ(Open(url), 1) << url;
    EXPECT_EQ(ErrorText(), text) << url;
    EXPECT_EQ(stream->GetState(), 1);
  }
}

TEST_F(ViewerInetFile, LocalFilesInTheEngineAndPageFoldersRead) {
  const std::string temp = TempFolder();
  ASSERT_FALSE(temp.empty());
  const std::string inTemp = temp + (temp.back() == '/' ? "" : "/") + "local.mrv";
  std::ofstream(inTemp) << "from temp";
  ASSERT_EQ(Open(inTemp), 0) << ErrorText();
  // A plain path is accepted and stored as a file URL after the open.
  EXPECT_EQ(std::string(inet->GetUrl()), "file://" + inTemp);
  int size = 0;
  EXPECT_EQ(stream->GetSize(&size), 0);
  EXPECT_EQ(size, 9);
  std::string got;
  EXPECT_TRUE(CopyAll(&got));
  EXPECT_EQ(got, "from temp");

  // A link inside the folder to a file outside is judged by its target.
  const std::string outside = MRV2Test::PrivateRoot() + "/outside.mrv";
  std::ofstream(outside) << "secret";
  const std::string link = temp + (temp.back() == '/' ? "" : "/") + "link.mrv";
  ASSERT_EQ(symlink(outside.c_str(), link.c_str()), 0);
  EXPECT_EQ(Open(link), 1);

  // The page's folder, from a file: base URL.
  const std::string page = MRV2Test::PrivateRoot() + "/page";
  mkdir(page.c_str(), 0700);
  mkdir((page + "/models").c_str(), 0700);
  std::ofstream(page + "/models/a.mrv") << "page model";
  // The same file is refused until a page URL in its folder is set. The index.html named there is
  // never created: only its folder counts, together with the folders below it.
  EXPECT_EQ(Open("file://" + page + "/models/a.mrv"), 1);
  EXPECT_EQ(inet->SetPageBaseUrl(("file://" + page + "/index.html").c_str()), 0);
  ASSERT_EQ(Open("file://" + page + "/models/a.mrv"), 0) << ErrorText();
  // CopyAll appends, so the text of the first file has to go before the second is compared.
  got.clear();
  EXPECT_TRUE(CopyAll(&got));
  EXPECT_EQ(got, "page model");
  EXPECT_EQ(Open("file://" + page + "/../outside.mrv"), 1);
  // An http base URL allows no folder.
  EXPECT_EQ(inet->SetPageBaseUrl("http://example.com/index.html"), 0);
  // The new base URL replaces the old one, and the folder that was allowed before is closed again.
  EXPECT_EQ(Open("file://" + page + "/models/a.mrv"), 1);
}

TEST_F(ViewerInetFile, CanonicalUrlReplacesTheStoredOne) {
  HttpTestServer server;
  server.SetFile("/a b.mrv", "spaced");
  ASSERT_EQ(Open(server.Url("/dir/../a b.mrv")), 0);
  // Open resolves "/dir/.." away and escapes the space, then keeps that form, so GetUrl no longer
  // returns what SetUrl was given.
  EXPECT_EQ(std::string(inet->GetUrl()), server.Url("/a%20b.mrv"));
  std::string got;
  EXPECT_TRUE(CopyAll(&got));
  EXPECT_EQ(got, "spaced");
  // Nine characters of prefix and 600 of path make 609, which is refused with a text of its own.
  inet->SetUrl(std::string(600, 'x').insert(0, "http://h/").c_str());
  EXPECT_EQ(stream->Open(), 1);
  EXPECT_EQ(ErrorText(), "The URL is too long");
  inet->SetUrl(nullptr);
  EXPECT_EQ(stream->Open(), 1);
}

TEST_F(ViewerInetFile, SeekTellAndTheRefusedOperations) {
  HttpTestServer server;
  server.SetFile("/a.mrv", Pattern(3000));
  // The odd starting values show whether a call writes to its argument. On a closed stream Tell
  // reports 0 and GetSize 1, yet both leave the variable alone.
  int position = 77;
  EXPECT_EQ(stream->Tell(&position), 0);
  EXPECT_EQ(position, 77);  // closed: nothing to tell
  int size = 55;
  EXPECT_EQ(stream->GetSize(&size), 1);
  EXPECT_EQ(size, 55);
  char buffer[16];
  EXPECT_EQ(stream->Read(buffer, 16), 0);
  EXPECT_EQ(stream->GetError(), 17);
  EXPECT_EQ(ErrorText(), "read: InetFile must be open");
  EXPECT_EQ(stream->SetOption(9), 0);

  ASSERT_EQ(Open(server.Url("/a.mrv")), 0);
  // A successful open clears the error 17 that the read on the closed stream left behind.
  EXPECT_EQ(stream->GetError(), 0);
  EXPECT_EQ(stream->SetOption(10), 1);
  EXPECT_EQ(stream->GetOption(), 9);
  EXPECT_EQ(stream->SetMode(0), 1);
  EXPECT_EQ(stream->SetAccess(1), 1);
  EXPECT_EQ(stream->Tell(&position), 0);
  EXPECT_EQ(position, 0);
  int value = 0;
  // The typed reads return the bytes they took, 14 in all here, while Tell stays at 0.
  EXPECT_EQ(stream->ReadInt32(&value), 4);
  short small = 0;
  EXPECT_EQ(stream->ReadInt16(&small), 2);
  double real = 0;
  EXPECT_EQ(stream->ReadDouble(&real), 8);
  EXPECT_EQ(stream->Tell(&position), 0);
  EXPECT_EQ(position, 0);  // reading never moves it
  // Seeking is refused even to the position Tell reports. It sets error 1, the writes take 0
  // bytes, and none of these calls closes the stream.
  EXPECT_EQ(stream->Seek(0), 1);
  EXPECT_EQ(stream->GetError(), 1);
  EXPECT_EQ(stream->Write("x", 1), 0);
  EXPECT_EQ(stream->WriteInt32(1), 0);
  EXPECT_EQ(stream->GetState(), 0);

  EXPECT_EQ(stream->Close(), 0);
  EXPECT_EQ(stream->GetState(), 1);
  position = 5;
  EXPECT_EQ(stream->Tell(&position), 0);
  EXPECT_EQ(position, 5);
  EXPECT_EQ(stream->GetSize(&size), 1);
  EXPECT_EQ(stream->Close(), 0);  // closing twice is harmless
  // The first bytes read little-endian.
  const std::string bytes = Pattern(4);
  // Opening again starts at the first byte, whatever was read before.
  ASSERT_EQ(Open(server.Url("/a.mrv")), 0);
  EXPECT_EQ(stream->ReadInt32(&value), 4);
  // The bytes are 'A', 'F', 'K' and 'P', so the value is 0x504B4641. The casts to unsigned char
  // keep a byte above 127 from spreading its sign into the higher bits.
  EXPECT_EQ(static_cast<uint32_t>(value), static_cast<uint32_t>(static_cast<unsigned char>(bytes[0])) |
                                              static_cast<uint32_t>(static_cast<unsigned char>(bytes[1])) << 8 |
                                              static_cast<uint32_t>(static_cast<unsigned char>(bytes[2])) << 16 |
                                              static_cast<uint32_t>(static_cast<unsigned char>(bytes[3])) << 24);
}

TEST_F(ViewerInetFile, ReleasingAnOpenStreamLeavesNothingBehind) {
  HttpTestServer server;
  server.SetFile("/a.mrv", "a");
  // Counting starts after SetUp has made the fixture's own stream, so the difference covers what
  // the inner block creates.
  MRV2Test::LiveElements live;
  {
    Ref<Element> other(core->Create(Kind::InetFile, 0));
    auto* file = KindCastAs<InetFile>(other.get());
    file->SetUrl(server.Url("/a.mrv").c_str());
    file->SetFormField("name", "value");
    // The stream is not closed before its Ref goes, so the release alone has to give up the
    // connection and the form field.
    ASSERT_EQ(InterfaceOf<Stream>(other.get())->Open(), 0);
  }
  EXPECT_EQ(live.Delta(), 0);
}

}  // namespace
