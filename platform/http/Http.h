// Platform layer: HTTP downloads.
//
// Stands in for the WinINet calls the engine's HTTP stream makes:
// InternetCanonicalizeUrlA, InternetOpenA, InternetOpenUrlA,
// HttpQueryInfoA (status code, content length), InternetQueryDataAvailable,
// InternetReadFile and InternetCloseHandle, plus texts for the error codes
// (FormatMessageA over wininet.dll).
// Supports:
//  - GET of http and https URLs over POCO's HTTPClientSession and
//    HTTPSClientSession. TLS is always verified: the peer's certificate
//    chain against the system store (SSL_CERT_FILE and SSL_CERT_DIR are
//    honoured, read at each connection) and its names against the URL's
//    host; there is no way to turn that off.
//  - Access types 0 (preconfigured) and 4 (preconfigured, no auto proxy):
//    proxies from http_proxy / https_proxy (and HTTPS_PROXY), bypassed for
//    the hosts in no_proxy (NO_PROXY) and for loopback hosts; 1 direct.
//    The environment is read when the internet handle is opened.
//  - Redirects followed inside OpenUrl: at most 10 (the 11th fails with
//    12156), never from https to http (12040), only to http and https.
//  - Bodies with Content-Length, chunked (decoded here, so that a cut or
//    malformed chunk fails the read) or ended by the connection's close; a
//    body shorter than its Content-Length fails the read too.
//  - Deadlines, not per-call time-outs: an open (redirects included, and
//    every open of a handle given SetOpenDeadline) ends within 60 s of its
//    start, each Read and QueryDataAvailable within 60 s of its own
//    (SetTimeout lowers both); each socket wait gets what remains, so a
//    server that trickles cannot stretch them (kErrorTimeout).
//  - Abort from another thread: raising a handle's abort signal, or the
//    stop signal of the thread that opened a request or made a bounded
//    session (ThreadStopScope, platform/ThreadStop.h), ends the blocked
//    open or read of its requests within a tenth of a second, and every
//    later one at once (kErrorOperationCancelled).
//  - file: URLs (and absolute paths, which canonicalise into them) for
//    content on the local disk, only for paths the handle's local file
//    filter accepts; without a filter every local file is refused (12006).
//    Any other scheme fails at open with 12006.
//  - Failures come back as the WinINet codes below; ErrorText gives this
//    layer's own text for each.
//  - Host names (the URL's, or the proxy's) are looked up within the
//    open's deadline and end on its abort signal too.
//  - Test hooks: failures injected into the next opens, a record of every
//    open, sending every connection to one loopback port, a stand-in
//    for the resolver, and ending the name lookups as an unload does.
// Limits: no cookies, no authentication, no caching, no keep-alive between
// requests (each request has its own connection). One request handle is
// used by one thread at a time; different handles may be used on different
// threads at once.
// Dependencies: POCO Net and NetSSL (OpenSSL), the file layer, the
// thread's stop signal.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ThreadStop.h"

namespace Platform {
namespace Http {

using Clock = std::chrono::steady_clock;
/// Raised (set true) by any thread to end the waits of the requests that
/// hold it (the type of a thread's stop signal, see ThreadStopScope).
using AbortSignal = Platform::AbortSignal;

/// Access types of OpenInternet.
enum AccessType : int {
  kAccessPreconfig = 0,
  kAccessDirect = 1,
  kAccessPreconfigNoAutoProxy = 4,
};

/// CanonicalizeUrl flag: leave unsafe characters as they are.
inline constexpr unsigned kNoEncode = 0x20000000u;

/// Error codes (the WinINet numbers the engine's retry rule reads).
enum Error : int {
  kOk = 0,
  kErrorInvalidParameter = 87,
  kErrorInsufficientBuffer = 122,
  kErrorTimeout = 12002,
  kErrorInternal = 12004,
  kErrorInvalidUrl = 12005,
  kErrorUnrecognizedScheme = 12006,
  kErrorNameNotResolved = 12007,
  kErrorOperationCancelled = 12017,
  kErrorIncorrectHandleType = 12018,
  kErrorCannotConnect = 12029,
  kErrorConnectionAborted = 12030,
  kErrorConnectionReset = 12031,
  kErrorHttpsToHttpRedirect = 12040,
  kErrorHeaderNotFound = 12150,
  kErrorInvalidServerResponse = 12152,
  kErrorRedirectFailed = 12156,
  kErrorSecureChannel = 12157,
};

/// An open internet handle (InternetOpenA) and an open request
/// (InternetOpenUrlA). Opaque; closed with Close.
struct Internet;
struct Request;

/// Decides whether a local file may be read: gets the file's real path
/// (every link and ".." resolved) and answers true to allow it.
using LocalFileFilter = std::function<bool(const std::string& realPath)>;

/// The canonical form of url into *out: surrounding blanks dropped, the
/// scheme and host in lower case, "." and ".." path parts resolved, an
/// empty http path made "/", '\' in http paths made '/', and (without
/// kNoEncode) blanks, control bytes, bytes above 126 and "<>\"^`{|}"
/// percent-encoded. An absolute local path becomes a file: URL. Texts with
/// another scheme or none are kept as they are. 0, or kErrorInvalidUrl for
/// an empty text. Any thread.
int CanonicalizeUrl(const char* url, unsigned flags, std::string* out);

/// The local path a file: URL names (%XX decoded), for a canonical
/// "file:///path" URL; false for any other text. Any thread.
bool LocalPathOfUrl(const char* url, std::string* path);

/// Opens an internet handle with an access type (0, 1 or 4; any other is
/// kErrorInvalidParameter). Reads the proxy settings of the environment
/// for types 0 and 4. 0 and *out set, or an error code. Any thread.
int OpenInternet(int accessType, Internet** out);

/// Sets the filter that decides which local files file: URLs opened
/// through internet may read. Without one none is read.
void SetLocalFileFilter(Internet* internet, LocalFileFilter filter);

/// Gives the requests opened through internet from now on a signal any
/// thread may raise to end their waits: a blocked open or read then fails
/// within a tenth of a second, later ones at once, with
/// kErrorOperationCancelled. A request keeps the signal it was opened
/// with. Null takes the signal away. Set by the thread that uses the
/// handle.
void SetAbortSignal(Internet* internet, AbortSignal signal);

/// The time every open through internet must end by; without one each
/// open ends within the time-out of its own start. For a caller that tries
/// several handles in turn within one deadline.
void SetOpenDeadline(Internet* internet, Clock::time_point deadline);

/// Now plus the time-out (see SetTimeout). Any thread.
Clock::time_point DeadlineFromNow();

/// GETs url (following redirects) or opens a local file for a file: URL.
/// 0 and *out set once the response headers arrived (whatever the status),
/// or an error code and *out null. Blocks until the open deadline at most
/// (kErrorTimeout), or until the abort signal (kErrorOperationCancelled).
int OpenUrl(Internet* internet, const char* url, Request** out);

/// The HTTP status of the final response. 0, or kErrorIncorrectHandleType
/// for a local file.
int QueryStatusCode(Request* request, int* status);

/// The Content-Length of the final response. 0, kErrorHeaderNotFound
/// when the server sent none (chunked or length-less bodies), or
/// kErrorIncorrectHandleType for a local file.
int QueryContentLength(Request* request, int64_t* length);

/// How many bytes can be read without waiting; waits for the first ones
/// when none are buffered (up to the time-out). 0 with *bytes (0 once the body ended), or an
/// error code. For a local file: the bytes left (at most INT_MAX).
int QueryDataAvailable(Request* request, int* bytes);

/// Reads up to length bytes: fills the buffer unless the body ended, within
/// the time-out of the call's start (kErrorTimeout) or until the abort
/// signal (kErrorOperationCancelled). 0
/// with *read the count, or an error code with *read 0. A body that ends
/// before its Content-Length is an error (kErrorConnectionAborted).
int Read(Request* request, void* buffer, int length, int* read);

/// Closes a handle; null is ignored. A request may be closed before or
/// after its internet handle.
void Close(Request* request);
void Close(Internet* internet);

/// This layer's text for an error code; false (text untouched) for a code
/// it does not know. Any thread.
bool ErrorText(int code, std::string* text);

/// The time-out of an open and of each Read or QueryDataAvailable, in
/// milliseconds (60000 unless set). Any thread; applies to later calls.
void SetTimeout(int milliseconds);

/// True for a host that names this machine's loopback interface as an
/// address: "localhost", a dotted IPv4 address in 127.0.0.0/8, "::1" (with
/// or without brackets). "127.example.com" is no loopback host. Any thread.
bool IsLoopbackHost(const std::string& host);

/// Test hooks (process-wide, any thread).
/// The next opens (OpenUrl calls) fail with these codes, one each, in
/// order, before any connection is made (codes are not 0). Replaces codes
/// still pending.
void InjectOpenFailures(const std::vector<int>& codes);
/// Every connection goes to 127.0.0.1:port instead of the URL's host or
/// the proxy (the Host header and the TLS name stay the URL's); 0 ends it.
void SetLoopbackPort(int port);

/// Looks a host name up: its address as text, or throws a
/// Poco::Net::DNSException when it has none.
using NameLookup = std::function<std::string(const std::string& host)>;
/// Name lookups of later opens go to lookup, on the thread a lookup gets;
/// null gives them back to the system's resolver.
void SetNameLookup(NameLookup lookup);
/// Runs what the layer does for its name lookups when its statics go:
/// waits at most a second in all for running lookups, then leaves those
/// still running to end on their own. Returns how many still run (left
/// now or by an earlier call). Later lookups start as before.
int EndNameLookups();

/// One OpenUrl call as the record hook saw it.
struct OpenRecord {
  int accessType = 0;
  std::string url;
  int result = 0;
};
/// Starts (true) or stops recording OpenUrl calls; starting clears the
/// record.
void RecordOpens(bool on);
/// The calls recorded since recording started or the last take.
std::vector<OpenRecord> TakeOpenRecords();

}  // namespace Http
}  // namespace Platform
