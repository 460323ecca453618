// A web server inside the test program: POCO's HTTPServer on 127.0.0.1 at
// an ephemeral port, plain or over TLS with a self-signed certificate made
// for the run. It answers each path as told (files, status codes, delays,
// short, chunked and length-less bodies, redirects and chains of them) and
// records every request it gets. Paths nobody set answer 404.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/RawHttpServer.h"

namespace Poco {
class ThreadPool;
namespace Net {
class HTTPServer;
class ServerSocket;
class HTTPServerRequest;
class HTTPServerResponse;
}  // namespace Net
}  // namespace Poco

namespace MRV2Test {

/// How the server answers one path.
struct HttpAnswer {
  enum class Framing {
    Length,   // Content-Length (announcedLength, else the body's size)
    Chunked,  // chunked transfer encoding, 1000-byte chunks
    Close,    // no length: the body ends when the connection closes
  };
  int status = 200;
  std::string body;
  Framing framing = Framing::Length;
  /// With Framing::Length: the Content-Length sent; -1 for the body's size.
  /// A larger value makes a short body (the connection closes after it).
  int64_t announcedLength = -1;
  /// Milliseconds to wait before the answer's headers.
  int delayMs = 0;
  /// Milliseconds to wait before each 1000-byte piece of the body after
  /// the first: a body that trickles.
  int pieceDelayMs = 0;
  /// Further headers ("Location", "Content-Type", ...).
  std::vector<std::pair<std::string, std::string>> headers;
};

/// One request as the server received it.
struct HttpRecordedRequest {
  std::string method;
  std::string uri;   // as sent (absolute when it came through as a proxy)
  std::string path;  // the URI's path, without the query
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  /// The first value of a header (names compare without regard to case);
  /// empty when missing.
  std::string Header(const std::string& name) const;
};

class HttpTestServer {
public:
  /// Starts listening at once. With tls, a key and a certificate for
  /// "localhost" and 127.0.0.1 are written to a private folder first.
  explicit HttpTestServer(bool tls = false);
  /// Stops the server, ending delays and open connections.
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  int Port() const { return mPort; }
  /// "http://127.0.0.1:PORT" or "https://localhost:PORT" followed by path.
  std::string Url(const std::string& path) const;

  /// Answers path (the URI's path, without its query) with answer.
  void Set(const std::string& path, HttpAnswer answer);
  /// Answers path with 200 and content (Content-Length sent).
  void SetFile(const std::string& path, std::string content);
  /// Answers path with a redirect (301, 302, 303, 307 or 308) to location.
  void SetRedirect(const std::string& path, const std::string& location, int status = 302);
  /// hops redirects: path -> path/1 -> ... -> path/(hops-1) -> location.
  void SetRedirectChain(const std::string& path, int hops, const std::string& location);

  /// Every request received so far, in order.
  std::vector<HttpRecordedRequest> Requests() const;
  /// How many requests asked for path.
  int CountRequests(const std::string& path) const;

  /// The PEM file of the server's certificate (TLS servers only).
  const std::string& CertificateFile() const { return mCertificateFile; }
  /// Makes the HTTP layer trust this server's certificate (SSL_CERT_FILE;
  /// the system's certificate folder stays trusted).
  void TrustCertificate() const;

  /// Called by the server's threads for every request.
  void Answer(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);

private:
  bool WaitOrStop(int milliseconds);

  bool mTls;
  int mPort = 0;
  std::string mFolder;
  std::string mCertificateFile;
  std::string mKeyFile;
  mutable std::mutex mLock;
  std::condition_variable mStopped;
  bool mStopping = false;
  std::map<std::string, HttpAnswer> mAnswers;
  std::vector<HttpRecordedRequest> mRequests;
  std::unique_ptr<Poco::ThreadPool> mPool;
  std::unique_ptr<Poco::Net::HTTPServer> mServer;
};

}  // namespace MRV2Test
