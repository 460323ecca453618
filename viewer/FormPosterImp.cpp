/*
 * Collects a URL, form fields, files, cookies and credentials, then sends them as one HTTP POST
 * through POCO. The setters only store values; checking the URL, reading files and using the
 * network all wait for Post. Post decides first whether the credentials may go to that host, then
 * builds the form, connects, completes the request and judges the status. A post uses up the
 * fields, while files, cookies and credentials stay for the next one.
 */
#include "viewer/FormPosterImp.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTMLForm.h>
#include <Poco/Net/HTTPBasicCredentials.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/StringPartSource.h>
#include <Poco/URI.h>

#include <cstdio>
#include <memory>
#include <string>

#include "core/Core.h"
#include "core/String.h"
#include "platform/File.h"
#include "platform/http/HttpSession.h"

namespace MRV2 {

namespace {

namespace Http = Platform::Http;

constexpr const char* kRefused = "Upload refused: credentials go only over https or to the page's own host";
/// The largest file a form part may carry.
constexpr int64_t kMaxPartBytes = int64_t(256) << 20;

const char* TextOf(String* text) { return text ? text->GetText() : nullptr; }

/// Replaces the value of the first entry of that name, or adds one.
void SetFirst(Poco::Net::NameValueCollection& collection, const char* name, const char* value) {
  // A null name is ignored and a null value is stored as an empty one, so the setters built on
  // this have no failure to report.
  if (!name) return;
  collection.set(name, value ? value : "");
}

/// The whole content of a regular file (a link is refused); false when it
/// cannot be read.
bool ReadRegularFile(const std::string& path, std::string* content) {
  Platform::File file;
  if (file.OpenRegularNoFollow(path.c_str()) != Platform::File::OpenResult::Ok) return false;
  const int64_t size = file.Size();
  // Tested before the buffer is allocated, so an oversized file costs no memory. A file of exactly
  // 256 MiB still passes.
  if (size < 0 || size > kMaxPartBytes) return false;
  content->assign(static_cast<size_t>(size), '\0');
  // An empty file needs no read. A short read counts as failure; otherwise the zero bytes the
  // buffer was filled with would be sent as content.
  return size == 0 || file.Read(content->data(), size) == size;
}

bool SameHost(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

/// The host of an http page address; empty for any other.
std::string HttpHostOf(const std::string& url) {
  // Poco::URI throws on text it cannot parse; such a page address counts as having no http host.
  try {
    Poco::URI uri(url);
    return uri.getScheme() == "http" ? uri.getHost() : std::string();
  } catch (const Poco::Exception&) {
    return std::string();
  }
}

std::string LastPart(const std::string& path) {
  // Both kinds of separator are cut, so the server gets the file's name and not the local folder:
  // "docs\a.txt" becomes "a.txt".
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int FormPosterImp::Destroy() {
  ReleaseAndClear(mUrl);
  ReleaseAndClear(mUserName);
  ReleaseAndClear(mPassword);
  mCookies.clear();
  mParameters.clear();
  mFiles.clear();
  mContentTypes.clear();
  delete this;
  return 0;
}

const char* FormPosterImp::GetUrl() { return TextOf(mUrl); }
int FormPosterImp::SetUrl(const char* url) { return AssignString(mCore, &mUrl, url); }
const char* FormPosterImp::GetUserName() { return TextOf(mUserName); }
int FormPosterImp::SetUserName(const char* name) { return AssignString(mCore, &mUserName, name); }
const char* FormPosterImp::GetPassword() { return TextOf(mPassword); }
int FormPosterImp::SetPassword(const char* password) { return AssignString(mCore, &mPassword, password); }

int FormPosterImp::SetParameter(const char* name, const char* value) {
  SetFirst(mParameters, name, value);
  return 0;
}

int FormPosterImp::DeleteParameter(const char* name) {
  if (name) mParameters.erase(name);
  return 0;
}

int FormPosterImp::ClearParameters() {
  mParameters.clear();
  return 0;
}

int FormPosterImp::AddFile(const char* name, const char* path, const char* contentType) {
  // One file per name, so that the content type looked up by name in Post belongs to exactly that
  // file.
  if (!name || !path || mFiles.has(name)) return 1;
  mFiles.add(name, path);
  if (contentType) mContentTypes.add(name, contentType);
  return 0;
}

int FormPosterImp::RemoveFile(const char* name) {
  if (!name) return 0;
  // Both collections must be erased together, or a later AddFile of the same name without a
  // content type would pick up the old one.
  mFiles.erase(name);
  mContentTypes.erase(name);
  return 0;
}

int FormPosterImp::ClearFiles() {
  mFiles.clear();
  mContentTypes.clear();
  return 0;
}

int FormPosterImp::SetCookie(const char* name, const char* value) {
  SetFirst(mCookies, name, value);
  return 0;
}

int FormPosterImp::DeleteCookie(const char* name) {
  if (name) mCookies.erase(name);
  return 0;
}

int FormPosterImp::ClearCookies() {
  mCookies.clear();
  return 0;
}

int FormPosterImp::EnableCookies(bool on) {
  mCookiesEnabled = on;
  return 0;
}

int FormPosterImp::SetPageBaseUrl(const char* url) {
  mPageBaseUrl = url ? url : "";
  return 0;
}

int FormPosterImp::Post() {
  // One deadline from the connect to the answer's head, however slowly
  // the server takes or answers.
  Http::Bounds bounds;
  bounds.deadline = Http::DeadlineFromNow();
  try {
    // A null URL is parsed as empty text; it has no scheme, so the test below returns 1.
    Poco::URI uri(GetUrl() ? GetUrl() : "");
    const bool secure = uri.getScheme() == "https";
    if (!secure && uri.getScheme() != "http") return 1;
    if (uri.getHost().empty()) return 1;
    // Secrets never cross the network in clear, except to this machine and
    // to the page's own http host (whose page came in clear anyway).
    const bool credentials = (GetUserName() && GetPassword()) || (mCookiesEnabled && !mCookies.empty());
    const std::string pageHost = HttpHostOf(mPageBaseUrl);
    // For a page at http on host "a", credentials may go over http to "A". An https page yields an
    // empty pageHost, which matches nothing.
    if (credentials && !secure && !Http::IsLoopbackHost(uri.getHost()) &&
        !(!pageHost.empty() && SameHost(pageHost, uri.getHost()))) {
      std::fprintf(stderr, "%s\n", kRefused);
      return 1;
    }

    Poco::Net::HTMLForm form(Poco::Net::HTMLForm::ENCODING_URL);
    if (!mFiles.empty()) {
      // URL encoding cannot carry file contents, so one file is enough to switch the whole form to
      // multipart.
      form.setEncoding(Poco::Net::HTMLForm::ENCODING_MULTIPART);
      for (const auto& [name, path] : mFiles) {
        std::string content;
        // Files are read before any connection is made and before the fields are taken, so a bad
        // file leaves mParameters intact.
        if (!ReadRegularFile(path, &content)) return 1;
        const std::string type =
            mContentTypes.has(name) ? mContentTypes.get(name) : std::string("application/octet-stream");
        // The form takes ownership of the part source and deletes it.
        form.addPart(name, new Poco::Net::StringPartSource(content, type, LastPart(path)));
      }
    }
    // The fields go with this request only.
    Poco::Net::NameValueCollection parameters;
    // The swap empties mParameters at once; a failure from here on loses the fields, while the
    // returns above keep them.
    parameters.swap(mParameters);
    for (const auto& [name, value] : parameters) form.add(name, value);

    std::string path = uri.getPathAndQuery();
    if (path.empty()) path = "/";
    std::string connectHost = uri.getHost();
    uint16_t connectPort = uri.getPort();
    // Works on copies: the Host header and the certificate check below still use the host from the
    // URL, even if the connection is made elsewhere.
    Http::ConnectTarget(&connectHost, &connectPort);
    connectHost = Http::ResolveWithin(connectHost, bounds);
    std::unique_ptr<Poco::Net::HTTPClientSession> session =
        Http::MakeBoundedSession(connectHost, connectPort, secure, &bounds);
    // The certificate must name the URL's host, wherever the connection
    // goes.
    if (secure) Poco::Net::SecureStreamSocket(session->socket()).setPeerHostName(uri.getHost());

    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_POST, path, Poco::Net::HTTPMessage::HTTP_1_1);
    request.setHost(uri.getHost(), uri.getPort());
    // Must precede sendRequest, which sends the header: this sets the content type, including the
    // multipart boundary that form.write uses afterwards.
    form.prepareSubmit(request);
    // These conditions repeat the ones behind the credentials flag above. Keep them in step, so
    // that nothing secret is added here that the check did not count.
    if (GetUserName() && GetPassword())
      Poco::Net::HTTPBasicCredentials(GetUserName(), GetPassword()).authenticate(request);
    if (mCookiesEnabled && !mCookies.empty()) request.setCookies(mCookies);

    std::ostream& body = session->sendRequest(request);
    form.write(body);
    Poco::Net::HTTPResponse response;
    session->receiveResponse(response);
    // Only the header has been read by now. Any status but 200 gives 1, including 201, 204 and
    // redirects.
    return Http::ReceivedStatus(response) == 200 ? 0 : 1;
  } catch (const Poco::Exception&) {
    return 1;
  } catch (const std::exception&) {
    return 1;
  }
}

}  // namespace MRV2
