#include "platform/http/Http.h"
#include "platform/http/HttpSession.h"
#include "platform/http/TlsContext.h"

#include <Poco/Exception.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/RejectCertificateHandler.h>
#include <Poco/Net/SSLException.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/URI.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <istream>
#include <memory>
#include <mutex>
#include <sstream>

#include "platform/File.h"

namespace Platform {
namespace Http {

namespace {

constexpr int kMaxRedirects = 10;
constexpr int kErrorFileNotFound = 2;
constexpr int kErrorAccessDenied = 5;

std::atomic<int> gTimeoutMs{60000};
std::atomic<int> gLoopbackPort{0};

// The injected failures and the open record, shared by every thread.
std::mutex gHookLock;
std::deque<int> gInjected;
bool gRecording = false;
std::vector<OpenRecord> gRecords;

std::once_flag gSslOnce;

void InitSsl() {
  std::call_once(gSslOnce, [] {
    Poco::Net::initializeSSL();
    // A certificate that fails verification is refused: nothing may ask
    // the user or an application configuration to accept it.
    Poco::Net::Context::Params params;
    params.verificationMode = Poco::Net::Context::VERIFY_STRICT;
    params.loadDefaultCAs = true;
    Poco::Net::Context::Ptr context = new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, params);
    Poco::Net::SSLManager::instance().initializeClient(
        nullptr, new Poco::Net::RejectCertificateHandler(false), context);
  });
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  size_t n = std::strlen(prefix);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

// Length of the scheme (without its ':'), or 0 when text has none.
size_t SchemeLength(const std::string& text) {
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return 0;
  size_t i = 1;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (std::isalnum(c) || c == '+' || c == '-' || c == '.') ++i;
    else break;
  }
  return i < text.size() && text[i] == ':' ? i : 0;
}

std::string SchemeOf(const std::string& url) { return Lower(url.substr(0, SchemeLength(url))); }

// "." and ".." parts of a path resolved (the standard URL rule).
std::string RemoveDotSegments(const std::string& path) {
  std::string in = path;
  std::string out;
  while (!in.empty()) {
    if (in.rfind("../", 0) == 0) in.erase(0, 3);
    else if (in.rfind("./", 0) == 0) in.erase(0, 2);
    else if (in.rfind("/./", 0) == 0) in.replace(0, 3, "/");
    else if (in == "/.") in = "/";
    else if (in.rfind("/../", 0) == 0 || in == "/..") {
      in = in.size() == 3 ? std::string("/") : in.substr(3);
      size_t cut = out.rfind('/');
      out.erase(cut == std::string::npos ? 0 : cut);
    } else if (in == "." || in == "..") {
      in.clear();
    } else {
      size_t next = in.find('/', in[0] == '/' ? 1 : 0);
      out += in.substr(0, next);
      in.erase(0, next == std::string::npos ? in.size() : next);
    }
  }
  return out;
}

bool IsUnsafe(unsigned char c) {
  return c <= 0x20 || c >= 0x7F || std::strchr("\"<>^`{|}", c) != nullptr;
}

std::string Encode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (IsUnsafe(c)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

// Splits "//authority/path?query#fragment" after the scheme's ':'.
void SplitHierarchical(const std::string& rest, std::string* authority, std::string* path, std::string* tail) {
  size_t start = rest.rfind("//", 0) == 0 ? 2 : 0;
  size_t end = start == 2 ? rest.find_first_of("/?#", 2) : 0;
  if (end == std::string::npos) end = rest.size();
  *authority = rest.substr(start, end - start);
  size_t tailAt = rest.find_first_of("?#", end);
  if (tailAt == std::string::npos) tailAt = rest.size();
  *path = rest.substr(end, tailAt - end);
  *tail = rest.substr(tailAt);
}

// The authority with its host in lower case (user information kept).
std::string LowerHost(const std::string& authority) {
  size_t at = authority.rfind('@');
  size_t hostStart = at == std::string::npos ? 0 : at + 1;
  return authority.substr(0, hostStart) + Lower(authority.substr(hostStart));
}

struct ParsedUrl {
  bool https = false;
  std::string host;
  uint16_t port = 0;
  std::string target;  // path and query, as sent in the request line
};

bool ParseHttpUrl(const std::string& url, ParsedUrl* out) {
  size_t schemeLength = SchemeLength(url);
  std::string scheme = Lower(url.substr(0, schemeLength));
  if (scheme != "http" && scheme != "https") return false;
  out->https = scheme == "https";
  std::string rest = url.substr(schemeLength + 1);
  if (rest.rfind("//", 0) != 0) return false;
  std::string authority, path, tail;
  SplitHierarchical(rest, &authority, &path, &tail);
  size_t at = authority.rfind('@');
  std::string hostPort = at == std::string::npos ? authority : authority.substr(at + 1);
  std::string portText;
  if (!hostPort.empty() && hostPort[0] == '[') {
    size_t close = hostPort.find(']');
    if (close == std::string::npos) return false;
    out->host = hostPort.substr(1, close - 1);
    if (close + 1 < hostPort.size()) {
      if (hostPort[close + 1] != ':') return false;
      portText = hostPort.substr(close + 2);
    }
  } else {
    size_t colon = hostPort.rfind(':');
    out->host = hostPort.substr(0, colon);
    if (colon != std::string::npos) portText = hostPort.substr(colon + 1);
  }
  if (out->host.empty()) return false;
  int port = out->https ? 443 : 80;
  if (!portText.empty()) {
    if (portText.size() > 5) return false;
    port = 0;
    for (char c : portText) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
      port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535) return false;
  }
  out->port = static_cast<uint16_t>(port);
  size_t fragment = tail.find('#');
  if (fragment != std::string::npos) tail.erase(fragment);
  // The request line takes no blanks or control bytes: a URL kept as it
  // was (https, kNoEncode) is encoded on the way out.
  out->target = Encode((path.empty() ? std::string("/") : path) + tail);
  for (char c : out->host)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F || c == '/') return false;
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The local path of a canonical file: URL ("file:///path"), %XX decoded;
// false for another host or a decoded zero byte.
bool LocalPathOf(const std::string& url, std::string* path) {
  std::string rest = url.substr(SchemeLength(url) + 1);
  if (rest.rfind("///", 0) != 0) return false;
  rest.erase(0, 2);
  size_t tail = rest.find_first_of("?#");
  if (tail != std::string::npos) rest.erase(tail);
  path->clear();
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '%' && i + 2 < rest.size() && HexValue(rest[i + 1]) >= 0 && HexValue(rest[i + 2]) >= 0) {
      char c = static_cast<char>(HexValue(rest[i + 1]) * 16 + HexValue(rest[i + 2]));
      if (c == 0) return false;
      *path += c;
      i += 2;
    } else {
      *path += rest[i];
    }
  }
  return !path->empty();
}

struct Proxy {
  std::string host;
  uint16_t port = 0;
  std::string user;
  std::string password;
};

// A proxy setting such as "http://user:pass@host:3128/" or "host:3128".
Proxy ParseProxy(const char* text) {
  Proxy proxy;
  if (!text || !*text) return proxy;
  std::string value(text);
  if (SchemeLength(value) == 0 || value.find("://") == std::string::npos) value = "http://" + value;
  try {
    Poco::URI uri(value);
    proxy.host = uri.getHost();
    proxy.port = uri.getPort();
    std::string info = uri.getUserInfo();
    size_t colon = info.find(':');
    proxy.user = info.substr(0, colon);
    if (colon != std::string::npos) proxy.password = info.substr(colon + 1);
  } catch (const Poco::Exception&) {
    proxy = Proxy();
  }
  return proxy;
}

const char* Env(const char* lower, const char* upper) {
  const char* value = std::getenv(lower);
  if ((!value || !*value) && upper) value = std::getenv(upper);
  return value;
}

// A dotted IPv4 address: four numbers of 0-255 without leading zeros.
bool IsDottedQuad(const std::string& text, int* first) {
  int parts = 0;
  size_t at = 0;
  while (parts < 4) {
    size_t end = at;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    const size_t digits = end - at;
    if (digits == 0 || digits > 3 || (digits > 1 && text[at] == '0')) return false;
    const int value = std::atoi(text.substr(at, digits).c_str());
    if (value > 255) return false;
    if (parts == 0) *first = value;
    ++parts;
    if (parts == 4) return end == text.size();
    if (end >= text.size() || text[end] != '.') return false;
    at = end + 1;
  }
  return false;
}

}  // namespace

bool IsLoopbackHost(const std::string& host) {
  const std::string h = Lower(host);
  if (h == "localhost" || h == "::1" || h == "[::1]") return true;
  int first = -1;
  return IsDottedQuad(h, &first) && first == 127;
}

struct Internet {
  int accessType = 0;
  AbortSignal abort;
  Clock::time_point openDeadline = Clock::time_point::max();
  Proxy httpProxy;
  Proxy httpsProxy;
  std::vector<std::string> noProxy;
  LocalFileFilter filter;
};

struct Request {
  bool local = false;
  // HTTP: what bounds the session's waits (it outlives the session), and
  // the session, which owns the body stream. Its bytes after the head are
  // read raw for chunked bodies, decoded here, where a body cut short is
  // told from a whole one.
  Bounds bounds;
  std::unique_ptr<Poco::Net::HTTPClientSession> session;
  std::function<int(char*, int)> readRaw;
  Poco::Net::HTTPResponse response;
  int status = 0;  // the status code as received (see ReceivedStatus)
  std::istream* body = nullptr;
  int64_t contentLength = -1;
  int64_t delivered = 0;
  bool ended = false;
  // Chunked bodies: the raw bytes read ahead and the chunk being read.
  bool chunked = false;
  bool chunksDone = false;
  bool firstChunk = true;
  int64_t chunkLeft = 0;
  char raw[8192];
  int rawAt = 0;
  int rawEnd = 0;
  // Local file.
  File file;
};

namespace {

bool Bypasses(const Internet& internet, const std::string& host) {
  if (IsLoopbackHost(host)) return true;
  std::string h = Lower(host);
  for (const std::string& entry : internet.noProxy) {
    if (entry == "*") return true;
    std::string e = entry[0] == '.' ? entry.substr(1) : entry;
    if (e.empty()) continue;
    if (h == e) return true;
    if (h.size() > e.size() && h.compare(h.size() - e.size(), e.size(), e) == 0 && h[h.size() - e.size() - 1] == '.')
      return true;
  }
  return false;
}

int MapException(const Poco::Exception& e, bool reading) {
  if (dynamic_cast<const Poco::TimeoutException*>(&e)) return kErrorTimeout;
  if (dynamic_cast<const Poco::Net::SSLConnectionUnexpectedlyClosedException*>(&e))
    return reading ? kErrorConnectionAborted : kErrorSecureChannel;
  if (dynamic_cast<const Poco::Net::SSLException*>(&e)) return kErrorSecureChannel;
  if (dynamic_cast<const Poco::Net::DNSException*>(&e)) return kErrorNameNotResolved;
  if (dynamic_cast<const Poco::Net::ConnectionRefusedException*>(&e)) return kErrorCannotConnect;
  if (dynamic_cast<const Poco::Net::ConnectionResetException*>(&e)) return kErrorConnectionReset;
  if (dynamic_cast<const Poco::Net::ConnectionAbortedException*>(&e)) return kErrorConnectionAborted;
  if (dynamic_cast<const Poco::Net::NoMessageException*>(&e)) return kErrorInvalidServerResponse;
  if (dynamic_cast<const Poco::Net::MessageException*>(&e)) return kErrorInvalidServerResponse;
  if (dynamic_cast<const Poco::DataException*>(&e)) return kErrorInvalidServerResponse;
  if (dynamic_cast<const Poco::IOException*>(&e)) return reading ? kErrorConnectionAborted : kErrorCannotConnect;
  return kErrorInternal;
}

// Sends the GET for url and waits for the response's headers.
int Exchange(const Internet& internet, const ParsedUrl& url, Request* request) {
  try {
    const bool loopback = gLoopbackPort.load() != 0;
    const Proxy* proxy = nullptr;
    if (!loopback && internet.accessType != kAccessDirect && !Bypasses(internet, url.host)) {
      const Proxy& configured = url.https ? internet.httpsProxy : internet.httpProxy;
      if (!configured.host.empty()) proxy = &configured;
    }
    const Bounds* bounds = &request->bounds;
    std::string connectHost = url.host;
    uint16_t connectPort = url.port;
    ConnectTarget(&connectHost, &connectPort);
    // The session is given addresses, not names, so that no lookup is left
    // to it (it could not be cut short); through a proxy the URL's host is
    // the proxy's to look up.
    if (!proxy) connectHost = ResolveWithin(connectHost, *bounds);
    std::unique_ptr<Poco::Net::HTTPClientSession> session;
    std::function<int(char*, int)> readRaw;
    if (url.https) {
      Poco::Net::Context::Ptr context = VerifiedClientContext();
      auto secure =
          std::make_unique<BoundedSession<Poco::Net::HTTPSClientSession>>(bounds, connectHost, connectPort, context);
      readRaw = [raw = secure.get()](char* buffer, int length) { return raw->ReadRaw(buffer, length); };
      // The certificate must name the URL's host, wherever the
      // connection goes.
      Poco::Net::SecureStreamSocket socket(secure->socket());
      socket.setPeerHostName(url.host);
      session = std::move(secure);
    } else {
      auto plain = std::make_unique<BoundedSession<Poco::Net::HTTPClientSession>>(bounds, connectHost, connectPort);
      readRaw = [raw = plain.get()](char* buffer, int length) { return raw->ReadRaw(buffer, length); };
      session = std::move(plain);
    }
    if (proxy) {
      session->setProxy(ResolveWithin(proxy->host, *bounds), proxy->port);
      if (!proxy->user.empty()) session->setProxyCredentials(proxy->user, proxy->password);
    }
    Poco::Net::HTTPRequest get(Poco::Net::HTTPRequest::HTTP_GET, url.target, Poco::Net::HTTPMessage::HTTP_1_1);
    get.setHost(url.host, url.port);
    session->sendRequest(get);
    std::istream& body = session->receiveResponse(request->response);
    request->status = ReceivedStatus(request->response);
    body.exceptions(std::ios::badbit);
    request->body = &body;
    request->session = std::move(session);
    request->readRaw = std::move(readRaw);
    // A chunked body's length is its chunks', whatever Content-Length says.
    request->chunked = request->response.getChunkedTransferEncoding();
    if (!request->chunked && request->response.hasContentLength()) {
      request->contentLength = request->response.getContentLength64();
      if (request->contentLength < 0) return kErrorInvalidServerResponse;
    }
    return kOk;
  } catch (const Poco::Exception& e) {
    return Classify(request->bounds, MapException(e, false));
  } catch (const std::exception&) {
    return Classify(request->bounds, kErrorInternal);
  }
}

constexpr size_t kMaxChunkLine = 4096;

// Reads more raw bytes; false at the end of the connection.
bool FillRaw(Request* request) {
  request->rawAt = 0;
  request->rawEnd = request->readRaw(request->raw, static_cast<int>(sizeof request->raw));
  if (request->rawEnd < 0) request->rawEnd = 0;
  return request->rawEnd > 0;
}

// One line of the chunk framing, without its CR LF. An error code when
// the connection ends first or the line is too long.
int ReadChunkLine(Request* request, std::string* line) {
  line->clear();
  for (;;) {
    if (request->rawAt == request->rawEnd && !FillRaw(request)) return kErrorConnectionAborted;
    char c = request->raw[request->rawAt++];
    if (c == '\n') {
      if (!line->empty() && line->back() == '\r') line->pop_back();
      return kOk;
    }
    if (line->size() >= kMaxChunkLine) return kErrorInvalidServerResponse;
    *line += c;
  }
}

// Makes the next chunk's bytes ready: reads a chunk's size line when the
// last chunk is used up (and the trailer after the last one), and raw
// bytes when none are buffered. Throws what the session throws.
int PrepareChunk(Request* request) {
  if (request->chunksDone) return kOk;
  if (request->chunkLeft == 0) {
    std::string line;
    int code;
    if (!request->firstChunk) {
      // The CR LF that ends the data of the chunk before.
      if ((code = ReadChunkLine(request, &line)) != kOk) return code;
      if (!line.empty()) return kErrorInvalidServerResponse;
    }
    request->firstChunk = false;
    if ((code = ReadChunkLine(request, &line)) != kOk) return code;
    size_t end = line.find(';');
    std::string digits = line.substr(0, end);
    while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t')) digits.pop_back();
    if (digits.empty() || digits.size() > 15) return kErrorInvalidServerResponse;
    int64_t size = 0;
    for (char c : digits) {
      int value = HexValue(c);
      if (value < 0) return kErrorInvalidServerResponse;
      size = size * 16 + value;
    }
    if (size == 0) {
      // The trailer: header lines up to an empty one.
      for (int lines = 0;; ++lines) {
        if ((code = ReadChunkLine(request, &line)) != kOk) return code;
        if (line.empty()) break;
        if (lines == 100) return kErrorInvalidServerResponse;
      }
      request->chunksDone = true;
      return kOk;
    }
    request->chunkLeft = size;
  }
  if (request->rawAt == request->rawEnd && !FillRaw(request)) return kErrorConnectionAborted;
  return kOk;
}

// Reads a chunked body: fills the buffer unless the last chunk came.
int ReadChunked(Request* request, char* buffer, int length, int* read) {
  int got = 0;
  while (got < length) {
    int code = PrepareChunk(request);
    if (code != kOk) return code;
    if (request->chunksDone) break;
    int64_t take = std::min<int64_t>({request->chunkLeft, request->rawEnd - request->rawAt, length - got});
    std::memcpy(buffer + got, request->raw + request->rawAt, static_cast<size_t>(take));
    request->rawAt += static_cast<int>(take);
    request->chunkLeft -= take;
    got += static_cast<int>(take);
  }
  *read = got;
  return kOk;
}

bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

int OpenLocal(const Internet& internet, const std::string& url, Request** out) {
  std::string path;
  if (!LocalPathOf(url, &path)) return kErrorUnrecognizedScheme;
  std::string real;
  if (!ResolvePath(path.c_str(), &real)) return kErrorFileNotFound;
  if (!internet.filter || !internet.filter(real)) return kErrorUnrecognizedScheme;
  auto request = std::make_unique<Request>();
  request->local = true;
  switch (request->file.Open(real.c_str(), File::ReadOnly, false, File::SequentialScan)) {
    case File::OpenResult::Ok: break;
    case File::OpenResult::NotFound: return kErrorFileNotFound;
    default: return kErrorAccessDenied;
  }
  *out = request.release();
  return kOk;
}

int OpenOnce(const Internet& internet, const std::string& url, Request** out) {
  const Clock::time_point deadline =
      internet.openDeadline != Clock::time_point::max() ? internet.openDeadline : DeadlineFromNow();
  const std::string scheme = SchemeOf(url);
  if (scheme == "file") return OpenLocal(internet, url, out);
  if (scheme != "http" && scheme != "https") return kErrorUnrecognizedScheme;
  std::string current = url;
  for (int redirects = 0;; ++redirects) {
    ParsedUrl parsed;
    if (!ParseHttpUrl(current, &parsed)) return kErrorInvalidUrl;
    auto request = std::make_unique<Request>();
    request->bounds.deadline = deadline;
    request->bounds.abort = internet.abort;
    int code = Exchange(internet, parsed, request.get());
    if (code != kOk) return code;
    const int status = request->status;
    if (!IsRedirect(status) || !request->response.has("Location")) {
      *out = request.release();
      return kOk;
    }
    if (redirects == kMaxRedirects) return kErrorRedirectFailed;
    std::string next;
    try {
      Poco::URI target(current);
      target.resolve(request->response.get("Location"));
      next = target.toString();
    } catch (const Poco::Exception&) {
      return kErrorRedirectFailed;
    }
    const std::string nextScheme = SchemeOf(next);
    if (nextScheme != "http" && nextScheme != "https") return kErrorRedirectFailed;
    if (parsed.https && nextScheme == "http") return kErrorHttpsToHttpRedirect;
    current = next;
  }
}

}  // namespace

int CanonicalizeUrl(const char* url, unsigned flags, std::string* out) {
  if (!url || !out) return kErrorInvalidParameter;
  std::string text(url);
  size_t first = 0;
  while (first < text.size() && static_cast<unsigned char>(text[first]) <= 0x20) ++first;
  size_t last = text.size();
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= 0x20) --last;
  text = text.substr(first, last - first);
  if (text.empty()) return kErrorInvalidUrl;
  const bool encode = (flags & kNoEncode) == 0;
  if (text[0] == '/') {
    // An absolute local path is a file: URL.
    for (char& c : text)
      if (c == '\\') c = '/';
    *out = "file://" + RemoveDotSegments(text);
    return kOk;
  }
  size_t schemeLength = SchemeLength(text);
  if (schemeLength == 0) {
    *out = text;
    return kOk;
  }
  const std::string scheme = Lower(text.substr(0, schemeLength));
  std::string rest = text.substr(schemeLength + 1);
  if (scheme == "http" || scheme == "https") {
    for (char& c : rest) {
      if (c == '\\') c = '/';
      if (c == '?' || c == '#') break;
    }
    std::string authority, path, tail;
    SplitHierarchical(rest, &authority, &path, &tail);
    path = path.empty() ? std::string("/") : RemoveDotSegments(path);
    if (path.empty()) path = "/";
    *out = scheme + "://" + LowerHost(authority) + (encode ? Encode(path + tail) : path + tail);
    return kOk;
  }
  if (scheme == "file") {
    // "file:/p", "file:///p" and "file://localhost/p" all name /p.
    std::string path;
    if (rest.rfind("///", 0) == 0) path = rest.substr(2);
    else if (StartsWithNoCase(rest, "//localhost/")) path = rest.substr(11);
    else if (rest.rfind("//", 0) != 0) path = rest;
    else {
      *out = scheme + ":" + rest;  // another host: kept, refused at open
      return kOk;
    }
    for (char& c : path)
      if (c == '\\') c = '/';
    if (path.empty() || path[0] != '/') path = "/" + path;
    *out = "file://" + RemoveDotSegments(path);
    return kOk;
  }
  *out = scheme + ":" + rest;
  return kOk;
}

bool LocalPathOfUrl(const char* url, std::string* path) {
  if (!url || !path) return false;
  const std::string text(url);
  return SchemeOf(text) == "file" && LocalPathOf(text, path);
}

int OpenInternet(int accessType, Internet** out) {
  if (!out) return kErrorInvalidParameter;
  *out = nullptr;
  if (accessType != kAccessPreconfig && accessType != kAccessDirect && accessType != kAccessPreconfigNoAutoProxy)
    return kErrorInvalidParameter;
  auto internet = std::make_unique<Internet>();
  internet->accessType = accessType;
  if (accessType != kAccessDirect) {
    // Only the lower-case http_proxy is read: the upper-case name may be
    // set from a request header in CGI programs.
    internet->httpProxy = ParseProxy(std::getenv("http_proxy"));
    internet->httpsProxy = ParseProxy(Env("https_proxy", "HTTPS_PROXY"));
    if (const char* list = Env("no_proxy", "NO_PROXY")) {
      std::string entry;
      for (const char* p = list;; ++p) {
        if (*p == ',' || *p == ' ' || *p == 0) {
          if (!entry.empty()) internet->noProxy.push_back(Lower(entry));
          entry.clear();
          if (*p == 0) break;
        } else {
          entry += *p;
        }
      }
    }
  }
  *out = internet.release();
  return kOk;
}

void SetLocalFileFilter(Internet* internet, LocalFileFilter filter) {
  if (internet) internet->filter = std::move(filter);
}

void SetAbortSignal(Internet* internet, AbortSignal signal) {
  if (internet) internet->abort = std::move(signal);
}

void SetOpenDeadline(Internet* internet, Clock::time_point deadline) {
  if (internet) internet->openDeadline = deadline;
}

Clock::time_point DeadlineFromNow() { return Clock::now() + std::chrono::milliseconds(gTimeoutMs.load()); }

int OpenUrl(Internet* internet, const char* url, Request** out) {
  if (out) *out = nullptr;
  if (!internet || !url || !out) return kErrorInvalidParameter;
  int injected = 0;
  {
    std::lock_guard<std::mutex> lock(gHookLock);
    if (!gInjected.empty()) {
      injected = gInjected.front();
      gInjected.pop_front();
    }
  }
  const AbortSignal stop = ThreadStopSignal();
  const bool aborted = (internet->abort && internet->abort->load()) || (stop && stop->load());
  const int result = aborted ? kErrorOperationCancelled : injected != 0 ? injected : OpenOnce(*internet, url, out);
  std::lock_guard<std::mutex> lock(gHookLock);
  if (gRecording) gRecords.push_back(OpenRecord{internet->accessType, url, result});
  return result;
}

int QueryStatusCode(Request* request, int* status) {
  if (!request || !status) return kErrorInvalidParameter;
  if (request->local) return kErrorIncorrectHandleType;
  *status = request->status;
  return kOk;
}

int QueryContentLength(Request* request, int64_t* length) {
  if (!request || !length) return kErrorInvalidParameter;
  if (request->local) return kErrorIncorrectHandleType;
  if (request->contentLength < 0) return kErrorHeaderNotFound;
  *length = request->contentLength;
  return kOk;
}

int QueryDataAvailable(Request* request, int* bytes) {
  if (!request || !bytes) return kErrorInvalidParameter;
  *bytes = 0;
  if (request->local) {
    int64_t size = request->file.Size();
    int64_t at = request->file.Tell();
    if (size < 0 || at < 0) return kErrorAccessDenied;
    int64_t left = size > at ? size - at : 0;
    *bytes = left > INT_MAX ? INT_MAX : static_cast<int>(left);
    return kOk;
  }
  if (request->ended) return kOk;
  request->bounds.deadline = DeadlineFromNow();
  try {
    if (request->chunked) {
      int code = PrepareChunk(request);
      if (code != kOk) return code;
      if (!request->chunksDone)
        *bytes = static_cast<int>(std::min<int64_t>(request->chunkLeft, request->rawEnd - request->rawAt));
      return kOk;
    }
    std::streamsize buffered = request->body->rdbuf()->in_avail();
    if (buffered <= 0) {
      if (request->body->peek() == std::char_traits<char>::eof()) return kOk;
      buffered = request->body->rdbuf()->in_avail();
    }
    *bytes = buffered > INT_MAX ? INT_MAX : static_cast<int>(buffered < 0 ? 0 : buffered);
    return kOk;
  } catch (const Poco::Exception& e) {
    return Classify(request->bounds, MapException(e, true));
  } catch (const std::exception&) {
    return Classify(request->bounds, kErrorInternal);
  }
}

int Read(Request* request, void* buffer, int length, int* read) {
  if (read) *read = 0;
  if (!request || !read || length < 0 || (!buffer && length > 0)) return kErrorInvalidParameter;
  if (length == 0) return kOk;
  if (request->local) {
    int64_t got = request->file.Read(buffer, length);
    if (got < 0) return kErrorAccessDenied;
    *read = static_cast<int>(got);
    return kOk;
  }
  if (request->ended) return kOk;
  request->bounds.deadline = DeadlineFromNow();
  std::streamsize got = 0;
  try {
    if (request->chunked) {
      int chunkGot = 0;
      int code = ReadChunked(request, static_cast<char*>(buffer), length, &chunkGot);
      if (code != kOk) {
        request->ended = true;
        return code;
      }
      got = chunkGot;
    } else {
      request->body->read(static_cast<char*>(buffer), length);
      got = request->body->gcount();
    }
  } catch (const Poco::Exception& e) {
    request->ended = true;
    return Classify(request->bounds, MapException(e, true));
  } catch (const std::exception&) {
    request->ended = true;
    return Classify(request->bounds, kErrorInternal);
  }
  request->delivered += got;
  if (got < length) {
    request->ended = true;
    // A body cut short of its announced length is not the resource.
    if (request->contentLength >= 0 && request->delivered < request->contentLength) return kErrorConnectionAborted;
  }
  *read = static_cast<int>(got);
  return kOk;
}

void Close(Request* request) { delete request; }

void Close(Internet* internet) { delete internet; }

bool ErrorText(int code, std::string* text) {
  const char* message = nullptr;
  switch (code) {
    case kErrorFileNotFound: message = "The local file could not be found"; break;
    case kErrorAccessDenied: message = "The local file could not be read"; break;
    case kErrorInvalidParameter: message = "An argument of the request was not valid"; break;
    case kErrorInsufficientBuffer: message = "The URL is too long"; break;
    case kErrorTimeout: message = "The server did not answer in time"; break;
    case kErrorInternal: message = "The download failed for an internal reason"; break;
    case kErrorInvalidUrl: message = "The URL is not valid"; break;
    case kErrorUnrecognizedScheme: message = "The URL's scheme is not supported, or the file may not be read"; break;
    case kErrorNameNotResolved: message = "The server name could not be resolved"; break;
    case kErrorOperationCancelled: message = "The request was cancelled"; break;
    case kErrorIncorrectHandleType: message = "The request does not support this query"; break;
    case kErrorCannotConnect: message = "No connection to the server could be made"; break;
    case kErrorConnectionAborted: message = "The connection to the server ended before the whole answer arrived"; break;
    case kErrorConnectionReset: message = "The connection to the server was reset"; break;
    case kErrorHttpsToHttpRedirect: message = "A secure address redirected to an insecure one"; break;
    case kErrorHeaderNotFound: message = "The server did not send that header"; break;
    case kErrorInvalidServerResponse: message = "The server's answer was not valid HTTP"; break;
    case kErrorRedirectFailed: message = "Too many redirections, or a redirection to an unsupported address"; break;
    case kErrorSecureChannel: message = "The secure connection failed: the server's certificate was not accepted or TLS failed"; break;
    default: return false;
  }
  if (text) *text = message;
  return true;
}

void SetTimeout(int milliseconds) { gTimeoutMs.store(milliseconds > 0 ? milliseconds : 1); }

void InjectOpenFailures(const std::vector<int>& codes) {
  std::lock_guard<std::mutex> lock(gHookLock);
  gInjected.assign(codes.begin(), codes.end());
}

void ConnectTarget(std::string* host, uint16_t* port) {
  const int loopback = gLoopbackPort.load();
  if (!loopback) return;
  *host = "127.0.0.1";
  *port = static_cast<uint16_t>(loopback);
}

void SetLoopbackPort(int port) { gLoopbackPort.store(port > 0 && port <= 65535 ? port : 0); }

void RecordOpens(bool on) {
  std::lock_guard<std::mutex> lock(gHookLock);
  gRecording = on;
  if (on) gRecords.clear();
}

std::vector<OpenRecord> TakeOpenRecords() {
  std::lock_guard<std::mutex> lock(gHookLock);
  std::vector<OpenRecord> taken;
  taken.swap(gRecords);
  return taken;
}

}  // namespace Http
Poco::Net::Context::Ptr VerifiedClientContext() {
  Http::InitSsl();
  Poco::Net::Context::Params params;
  params.verificationMode = Poco::Net::Context::VERIFY_STRICT;
  params.loadDefaultCAs = true;
  Poco::Net::Context::Ptr context = new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, params);
  context->requireMinimumProtocol(Poco::Net::Context::PROTO_TLSV1_2);
  return context;
}

}  // namespace Platform
