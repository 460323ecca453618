/*
 * Runs a small HTTP or HTTPS server on the loopback address for tests of code that downloads. A
 * test stores answers by path, and Poco's threads pass each request through Factory and Handler to
 * Answer, which records it and plays back the stored answer. Answers, recorded requests and the
 * stopping flag are shared between the test's thread and the server's threads, so mLock guards
 * them. Delays wait on mStopped, which lets the destructor cut them short.
 */
#include "tests/support/HttpTestServer.h"

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/Net/SecureServerSocket.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/ThreadPool.h>
#include <Poco/URI.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <strings.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "tests/support/TestEnvironment.h"

namespace MRV2Test {

namespace {

// 64 MiB, reached after exactly 16384 full chunks of 4096 bytes. Answer still reads what comes
// after that but does not keep it.
constexpr size_t kMaxRecordedBody = 64u << 20;

class Handler : public Poco::Net::HTTPRequestHandler {
public:
  explicit Handler(HttpTestServer* server) : mServer(server) {}
  void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override {
    mServer->Answer(request, response);
  }

private:
  HttpTestServer* mServer;
};

class Factory : public Poco::Net::HTTPRequestHandlerFactory {
public:
  explicit Factory(HttpTestServer* server) : mServer(server) {}
  // Poco deletes the handler once its request is done, so a new one is made for each request and
  // all state stays in the server.
  Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
    return new Handler(mServer);
  }

private:
  HttpTestServer* mServer;
};

// A fresh P-256 key and a self-signed certificate for "localhost" and
// 127.0.0.1, valid from an hour ago for a day, as two PEM files.
void WriteSelfSignedCertificate(const std::string& keyFile, const std::string& certificateFile) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* certificate = X509_new();
  bool ok = key && certificate;
  if (ok) {
    // The stored version counts from zero, so 2 means X.509 v3, the version that allows the
    // extension added below.
    X509_set_version(certificate, 2);
    static std::atomic<long> serial{1};
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial++);
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 86400);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1,
                               0);
    // Issuer and subject are the same name, which together with signing by its own key makes the
    // certificate self-signed.
    X509_set_issuer_name(certificate, name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* names =
        X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
    // X509_add_ext stores a copy, so the extension is freed here whether or not it was added.
    ok = names && X509_add_ext(certificate, names, -1) == 1;
    X509_EXTENSION_free(names);
    // Signing comes last because the signature covers all the fields set above; a later change
    // would make it invalid.
    ok = ok && X509_sign(certificate, key, EVP_sha256()) > 0;
  }
  if (ok) {
    FILE* file = std::fopen(keyFile.c_str(), "w");
    ok = file && PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    if (file) std::fclose(file);
    file = std::fopen(certificateFile.c_str(), "w");
    ok = ok && file && PEM_write_X509(file, certificate) == 1;
    if (file) std::fclose(file);
  }
  X509_free(certificate);
  EVP_PKEY_free(key);
  // Thrown only after both objects are freed, so a failure at any step above releases them too.
  if (!ok) throw std::runtime_error("HttpTestServer: no certificate could be made");
}

}  // namespace

// Names are compared without regard to case and the first match wins. A missing header and one
// with an empty value both give an empty string.
std::string HttpRecordedRequest::Header(const std::string& name) const {
  for (const auto& header : headers)
    if (strcasecmp(header.first.c_str(), name.c_str()) == 0) return header.second;
  return std::string();
}

HttpTestServer::HttpTestServer(bool tls) : mTls(tls) {
  static std::atomic<int> count{0};
  mFolder = PrivateRoot() + "/http-server-" + std::to_string(++count);
  mkdir(mFolder.c_str(), 0700);
  auto params = new Poco::Net::HTTPServerParams;
  params->setMaxThreads(8);
  params->setKeepAlive(true);
  mPool = std::make_unique<Poco::ThreadPool>(2, 16);
  // Port 0 lets the system choose a free port, so several servers can run side by side. The chosen
  // one is read back from the bound socket into mPort.
  const Poco::Net::SocketAddress address("127.0.0.1", 0);
  if (tls) {
    Poco::Net::initializeSSL();
    mKeyFile = mFolder + "/key.pem";
    mCertificateFile = mFolder + "/certificate.pem";
    WriteSelfSignedCertificate(mKeyFile, mCertificateFile);
    Poco::Net::Context::Params contextParams;
    contextParams.privateKeyFile = mKeyFile;
    contextParams.certificateFile = mCertificateFile;
    // The server asks its clients for no certificate; whether a client checks the server's is up
    // to that client.
    contextParams.verificationMode = Poco::Net::Context::VERIFY_NONE;
    Poco::Net::Context::Ptr context = new Poco::Net::Context(Poco::Net::Context::TLS_SERVER_USE, contextParams);
    Poco::Net::SecureServerSocket socket(address, 64, context);
    mPort = socket.address().port();
    mServer = std::make_unique<Poco::Net::HTTPServer>(new Factory(this), *mPool, socket, params);
  } else {
    Poco::Net::ServerSocket socket(address, 64);
    mPort = socket.address().port();
    mServer = std::make_unique<Poco::Net::HTTPServer>(new Factory(this), *mPool, socket, params);
  }
  // Started last, because from here on other threads may call Answer, which relies on the members
  // set up above.
  mServer->start();
}

HttpTestServer::~HttpTestServer() {
  {
    std::lock_guard<std::mutex> lock(mLock);
    // Set under the lock so that a thread about to wait in WaitOrStop can't miss the notification.
    // Delayed answers then return at once, and joinAll does not have to sit out their delays
    // before the server is destroyed.
    mStopping = true;
  }
  mStopped.notify_all();
  mServer->stopAll(true);
  mPool->joinAll();
  mServer.reset();
}

std::string HttpTestServer::Url(const std::string& path) const {
  // The path follows the port directly, so it must begin with a slash. The https form uses
  // localhost, one of the names in the certificate.
  return (mTls ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(mPort) + path;
}

void HttpTestServer::Set(const std::string& path, HttpAnswer answer) {
  std::lock_guard<std::mutex> lock(mLock);
  mAnswers[path] = std::move(answer);
}

void HttpTestServer::SetFile(const std::string& path, std::string content) {
  HttpAnswer answer;
  answer.body = std::move(content);
  Set(path, std::move(answer));
}

void HttpTestServer::SetRedirect(const std::string& path, const std::string& location, int status) {
  HttpAnswer answer;
  answer.status = status;
  answer.headers.emplace_back("Location", location);
  Set(path, std::move(answer));
}

void HttpTestServer::SetRedirectChain(const std::string& path, int hops, const std::string& location) {
  // With path "/a", 3 hops and location "/end", this sets "/a" to "/a/1", "/a/1" to "/a/2" and
  // "/a/2" to "/end". With 0 hops it sets nothing.
  for (int i = 0; i < hops; ++i) {
    const std::string from = i == 0 ? path : path + "/" + std::to_string(i);
    const std::string to = i + 1 == hops ? location : path + "/" + std::to_string(i + 1);
    SetRedirect(from, to);
  }
}

std::vector<HttpRecordedRequest> HttpTestServer::Requests() const {
  std::lock_guard<std::mutex> lock(mLock);
  return mRequests;
}

// Counts by path without the query, and includes requests that were answered with 404.
int HttpTestServer::CountRequests(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mLock);
  int count = 0;
  for (const auto& request : mRequests)
    if (request.path == path) ++count;
  return count;
}

// This changes the whole process. OpenSSL reads the variable when a context loads its default
// certificate locations, so call it before the client under test creates its context.
void HttpTestServer::TrustCertificate() const { setenv("SSL_CERT_FILE", mCertificateFile.c_str(), 1); }

bool HttpTestServer::WaitOrStop(int milliseconds) {
  std::unique_lock<std::mutex> lock(mLock);
  // True means the full time passed, false that the server is stopping. The lock is released
  // during the wait, so other requests go on meanwhile.
  return !mStopped.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return mStopping; });
}

void HttpTestServer::Answer(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) {
  HttpRecordedRequest record;
  record.method = request.getMethod();
  record.uri = request.getURI();
  try {
    // The query is left out, so "/a?x=1" finds the answer set for "/a". A URI that can't be parsed
    // is matched as it was sent.
    record.path = Poco::URI(record.uri).getPath();
  } catch (const Poco::Exception&) {
    record.path = record.uri;
  }
  for (const auto& header : request) record.headers.emplace_back(header.first, header.second);
  std::istream& in = request.stream();
  char chunk[4096];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    if (record.body.size() < kMaxRecordedBody) record.body.append(chunk, static_cast<size_t>(in.gcount()));
  }
  HttpAnswer answer;
  bool found = false;
  {
    std::lock_guard<std::mutex> lock(mLock);
    // Copied first, because the record is moved into the list before the lookup.
    const std::string path = record.path;
    mRequests.push_back(std::move(record));
    auto it = mAnswers.find(path);
    if (it != mAnswers.end()) {
      // Working on a copy lets the lock go before the slow sending, and a later Set does not
      // change a reply under way.
      answer = it->second;
      found = true;
    }
  }
  if (!found) {
    answer.status = 404;
    answer.body = "not found";
  }
  if (answer.delayMs > 0 && !WaitOrStop(answer.delayMs)) return;
  response.setStatusAndReason(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(answer.status));
  for (const auto& header : answer.headers) response.set(header.first, header.second);
  switch (answer.framing) {
    case HttpAnswer::Framing::Length: {
      const int64_t size = static_cast<int64_t>(answer.body.size());
      const int64_t announced = answer.announcedLength >= 0 ? answer.announcedLength : size;
      response.setContentLength64(announced);
      // With 10 bytes of body and 100 announced, the client would wait for 90 that never come.
      // Closing the connection shows it that the body was cut short.
      if (announced > size) response.setKeepAlive(false);
      break;
    }
    case HttpAnswer::Framing::Chunked: response.setChunkedTransferEncoding(true); break;
    case HttpAnswer::Framing::Close: response.setKeepAlive(false); break;
  }
  std::ostream& out = response.send();
  // A body of 2500 bytes goes out as 1000, 1000 and 500, with the pause before the second and
  // third pieces. Each is flushed so that it leaves before the next pause, and a failed stream
  // ends the loop.
  for (size_t at = 0; at < answer.body.size() && out; at += 1000) {
    if (at > 0 && answer.pieceDelayMs > 0 && !WaitOrStop(answer.pieceDelayMs)) return;
    out.write(answer.body.data() + at, static_cast<std::streamsize>(std::min<size_t>(1000, answer.body.size() - at)));
    out.flush();
  }
}

}  // namespace MRV2Test
