/*
 * Turns a URL into a sequential, read-only byte stream. Open canonicalises the URL, tries access
 * types until it holds a request, checks the status and works out a size; Read then pulls bytes
 * from that request, and the typed reads all go through Read. The request and its internet handle
 * go together: Close drops both, and a failed Open ends closed, while the access type it reached
 * stays for the next one. The stream and PageLocalFile judge local paths by the same folder test.
 */
#include "viewer/InetFileImp.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/ByteOrder.h"
#include "core/Core.h"
#include "core/ModuleContainer.h"
#include "core/SafePath.h"
#include "core/String.h"
#include "core/SystemApp.h"
#include "platform/File.h"

namespace MRV2 {

namespace {

namespace Http = Platform::Http;

// The canonical URL must fit this buffer, terminating zero included.
constexpr size_t kUrlBufferSize = 512;
constexpr int kReadFailed = 17;

bool StartsWithNoCase(const char* text, const char* prefix) {
  if (!text) return false;
  for (; *prefix; ++text, ++prefix) {
    unsigned char a = static_cast<unsigned char>(*text);
    unsigned char b = static_cast<unsigned char>(*prefix);
    if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// Codes after which the same access type is tried again.
bool IsRetryable(int code) {
  static const int kRetry[] = {0,     12001, 12026, 12028, 12029, 12030, 12031, 12032, 12039, 12040,
                               12047, 12048, 12049, 12110, 12130, 12132, 12151, 12152, 12156, 12163};
  for (int retry : kRetry)
    if (code == retry) return true;
  return false;
}

// Statuses that move the access type on (and at direct access give the
// HTTP error text).
bool MovesAccessType(int status) {
  // Statuses outside these ranges, such as 306 or 416, leave the access type alone, and Open then
  // reports them without their number in the text.
  return (status >= 300 && status <= 305) || status == 307 || (status >= 400 && status <= 415) ||
         (status >= 500 && status <= 505);
}

// 0 -> 4 -> 1; false when the access type was direct already.
bool NextAccessType(int* accessType) {
  // The ladder runs one way; at direct access, or any other value, *accessType stays unchanged.
  if (*accessType == Http::kAccessPreconfig) {
    *accessType = Http::kAccessPreconfigNoAutoProxy;
    return true;
  }
  if (*accessType == Http::kAccessPreconfigNoAutoProxy) {
    *accessType = Http::kAccessDirect;
    return true;
  }
  return false;
}

const char* LastPart(const std::string& path) {
  size_t slash = path.find_last_of('/');
  // The result points into path, so it is valid only while that string lives unchanged. A path
  // without a slash is returned whole.
  return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

/// The canonical form of url as Open fetches it (0), or an error code.
int CanonicalUrl(const std::string& given, std::string* canonical) {
  int code = Http::CanonicalizeUrl(given.c_str(), StartsWithNoCase(given.c_str(), "http://") ? 0 : Http::kNoEncode,
                                   canonical);
  // A canonical URL of 511 characters still fits with its zero; 512 is refused.
  if (code == 0 && canonical->size() >= kUrlBufferSize) code = Http::kErrorInsufficientBuffer;
  return code;
}

/// The page's folder for a file: base URL: the base itself when it names a
/// folder, else the folder of the page file; empty for any other base.
std::string PageFolderOf(const char* baseUrl) {
  if (!baseUrl || !StartsWithNoCase(baseUrl, "file:")) return {};
  std::string canonical;
  std::string path;
  if (Http::CanonicalizeUrl(baseUrl, Http::kNoEncode, &canonical) != 0 ||
      !Http::LocalPathOfUrl(canonical.c_str(), &path))
    return {};
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  // The slash is kept: "/a/b/page.html" and "/a/b/" both give "/a/b/".
  return path.substr(0, slash + 1);
}

/// The folders local files are read in: the engine's per-run temporary and
/// cache folders (those it has) and the page's folder (when there is one).
std::vector<std::string> LocalFolders(Core* core, const std::string& pageFolder) {
  std::vector<std::string> folders;
  if (auto* app = core ? KindCastAs<SystemApp>(core->GetInstance(Kind::SystemApp)) : nullptr) {
    for (const char* folder : {app->GetTempFolder(), app->GetCacheFolder()})
      if (folder && *folder) folders.emplace_back(folder);
  }
  if (!pageFolder.empty()) folders.push_back(pageFolder);
  return folders;
}

/// True when the file at realPath (links resolved) has a plain name and
/// lies in one of folders.
bool MayReadIn(const std::vector<std::string>& folders, const std::string& realPath) {
  // Callers pass the resolved path, so a link inside an allowed folder is judged by its target,
  // not by where the link lies.
  if (!IsSafeName(LastPart(realPath))) return false;
  for (const std::string& folder : folders)
    if (IsPathUnder(realPath.c_str(), folder.c_str())) return true;
  return false;
}

}  // namespace

bool PageLocalFile(Core* core, const char* url, std::string* realPath) {
  if (!url || !realPath) return false;
  std::string canonical;
  std::string path;
  std::string real;
  // The order matters: the path is resolved before the folder test, and *realPath is written only
  // once every test has passed.
  if (CanonicalUrl(url, &canonical) != 0 || !Http::LocalPathOfUrl(canonical.c_str(), &path) ||
      !Platform::ResolvePath(path.c_str(), &real))
    return false;
  if (!MayReadIn(LocalFolders(core, PageFolderOf(PageBaseUrl(core).c_str())), real)) return false;
  if (Platform::JudgeReadPath(real.c_str()) != Platform::PathKind::PlainFile) return false;
  *realPath = real;
  return true;
}

int InetFileImp::Destroy() {
  Close();
  ReleaseAndClear(mUrl);
  ReleaseAndClear(mErrorText);
  mFormFields.clear();
  return ElementBase::Destroy();
}

void* InetFileImp::GetInterface(int id) {
  // The cast picks the Stream base of this object; a plain this would turn into a void pointer to
  // a different base, and callers using it as a Stream would go wrong.
  return id == InterfaceId::Stream ? static_cast<Stream*>(this) : nullptr;
}

const char* InetFileImp::GetUrl() { return mUrl ? mUrl->GetText() : nullptr; }

int InetFileImp::SetUrl(const char* url) { return AssignString(mCore, &mUrl, url); }

int InetFileImp::SetFormField(const char* name, const char* value) {
  if (!name || !*name) return 1;
  for (auto& field : mFormFields) {
    // Names are compared with case. A repeated name replaces the earlier value, and a null value
    // is stored as empty text.
    if (field.first == name) {
      field.second = value ? value : "";
      return 0;
    }
  }
  mFormFields.emplace_back(name, value ? value : "");
  return 0;
}

int InetFileImp::ClearFormFields() {
  mFormFields.clear();
  return 0;
}

const char* InetFileImp::GetLastErrorText() { return mErrorText ? mErrorText->GetText() : nullptr; }

int InetFileImp::SetPageBaseUrl(const char* baseUrl) {
  // Open copies this folder into mLocalFolders, so a change made while a stream is open counts
  // from the next Open.
  mPageFolder = PageFolderOf(baseUrl);
  return 0;
}

void InetFileImp::SetAbortSignal(Http::AbortSignal signal) { mAbort = std::move(signal); }

void InetFileImp::SetErrorText(const char* text) { AssignString(mCore, &mErrorText, text); }

void InetFileImp::SetErrorFromCode(int code) {
  if (code == 0) {
    SetErrorText("Unknown error");
    return;
  }
  std::string text;
  // A code the layer does not know leaves the text as it was, which after the clearing in Open
  // means null.
  if (Http::ErrorText(code, &text)) SetErrorText(text.c_str());
}

int InetFileImp::Fail(int code) {
  // mError is not touched, so after a failed Open GetError still gives 0; the return value and the
  // text carry the failure.
  SetErrorFromCode(code);
  Close();
  return 1;
}

bool InetFileImp::MayReadLocalFile(const std::string& realPath) const { return MayReadIn(mLocalFolders, realPath); }

int InetFileImp::Open() {
  if (mRequest || mInternet) Close();
  SetErrorText(nullptr);
  mError = 0;
  mFailedStatus = 0;

  const std::string given = GetUrl() ? GetUrl() : "";
  std::string canonical;
  int code = CanonicalUrl(given, &canonical);
  if (code != 0) return Fail(code);
  // The stored URL is now the canonical one: GetUrl returns it, and a second Open starts from it.
  if (SetUrl(canonical.c_str()) != 0) return Fail(Http::kErrorInternal);

  // Local files are read only inside the engine's own folders and the
  // page's folder.
  mLocalFolders = LocalFolders(mCore, mPageFolder);

  // Every attempt of the ladder shares one deadline: a time-out leaves no
  // time for the next, and a cancelled open is not tried again.
  code = 0;
  const Http::Clock::time_point deadline = Http::DeadlineFromNow();
  // From access type 0, a code outside the retry list gives three attempts, at 0, 4 and 1, and
  // then ends the loop. A code in the list repeats the same access type until the six attempts are
  // used up.
  for (int attempt = 0; attempt < 6 && !mInternet; ++attempt) {
    code = Http::OpenInternet(mAccessType, &mInternet);
    if (code == 0) {
      // Filter, signal and deadline are set before OpenUrl so that they govern that call. The
      // filter captures this, so the handle must be closed before the object goes; Destroy does
      // so.
      Http::SetLocalFileFilter(mInternet, [this](const std::string& real) { return MayReadLocalFile(real); });
      Http::SetAbortSignal(mInternet, mAbort);
      Http::SetOpenDeadline(mInternet, deadline);
      code = Http::OpenUrl(mInternet, canonical.c_str(), &mRequest);
      if (code != 0) {
        Http::Close(mInternet);
        mInternet = nullptr;
      }
    }
    if (code == 0) break;
    if (code == Http::kErrorTimeout || code == Http::kErrorOperationCancelled) break;
    if (!IsRetryable(code) && !NextAccessType(&mAccessType)) break;
  }
  if (!mRequest) return Fail(code);

  mPosition = 0;
  mBytesRead = 0;
  mSize = 0;
  if (StartsWithNoCase(canonical.c_str(), "http://") || StartsWithNoCase(canonical.c_str(), "https://")) {
    int status = 0;
    if (Http::QueryStatusCode(mRequest, &status) == 0 && (status < 200 || status > 206)) {
      // The move serves the next Open, as this one fails either way. A 404 at access type 0 gives
      // "Unknown error" and leaves type 4; at direct access the text names 404.
      const bool direct = MovesAccessType(status) && !NextAccessType(&mAccessType);
      Close();
      mFailedStatus = status;
      if (direct) {
        char text[64];
        std::snprintf(text, sizeof text, "Error downloading file: HTTP error %d", status);
        SetErrorText(text);
      } else {
        SetErrorFromCode(0);
      }
      return 1;
    }
    int64_t length = 0;
    if (Http::QueryContentLength(mRequest, &length) == 0) {
      if (length > INT_MAX) {
        Close();
        SetErrorText("Error downloading file: the file is larger than 2 GiB");
        return 1;
      }
      mSize = static_cast<int>(length);
    }
  }
  // Reached with 0 by local files, by answers without a length and by a length of 0. The size is
  // then only what is available now, and Read raises it later.
  if (mSize == 0) {
    int available = 0;
    mSize = Http::QueryDataAvailable(mRequest, &available) == 0 ? available : 0;
  }
  return 0;
}

int InetFileImp::Close() {
  // The request is closed before the handle it was opened from. The error state, error text and
  // failed status are left alone, so a caller can still read them after a failed Open has closed
  // the stream.
  Http::Close(mRequest);
  mRequest = nullptr;
  Http::Close(mInternet);
  mInternet = nullptr;
  mPosition = -1;
  mSize = -1;
  mBytesRead = 0;
  return 0;
}

int InetFileImp::GetSize(int* size) {
  if (mSize < 0) return 1;
  if (size) *size = mSize;
  return 0;
}

int InetFileImp::Tell(int* position) {
  if (mPosition != -1 && position) *position = mPosition;
  return 0;
}

int InetFileImp::Seek(int) {
  mError = 1;
  return 1;
}

int InetFileImp::SetOption(int value) {
  if (mRequest) return 1;
  mOption = value;
  return 0;
}

int InetFileImp::Read(void* buffer, int length) {
  // Failures return 0 just as the end of the data does; GetError tells them apart. Error state 17
  // is not cleared by a later good read, only by the next Open.
  if (!mRequest) {
    SetErrorText("read: InetFile must be open");
    mError = kReadFailed;
    return 0;
  }
  if (length <= 0) return 0;
  if (!buffer) {
    mError = kReadFailed;
    return 0;
  }
  // Counts are 32-bit: a resource that would pass 2 GiB fails rather than
  // ending early with a short count that looks like its end.
  if (static_cast<int64_t>(mBytesRead) + length > INT_MAX) {
    SetErrorText("Error downloading file: the file is larger than 2 GiB");
    mError = kReadFailed;
    return 0;
  }
  int got = 0;
  int code = Http::Read(mRequest, buffer, length, &got);
  if (code != 0) {
    SetErrorFromCode(code);
    mError = kReadFailed;
    return 0;
  }
  mBytesRead += got;
  // With a size of 1000, 1000 bytes read and 500 more available, the size becomes 1500; with none
  // available it stays 1000. If the query fails, the bytes read so far become the size.
  if (mBytesRead >= mSize) {
    int available = 0;
    if (Http::QueryDataAvailable(mRequest, &available) == 0)
      mSize = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(mBytesRead) + available, INT_MAX));
    else
      mSize = mBytesRead;
  }
  return got;
}

int InetFileImp::ReadInt16(short* value) {
  unsigned char bytes[2];
  int got = Read(bytes, 2);
  // A short read leaves *value untouched, and its bytes are gone, as the stream cannot seek back.
  // A null value still consumes the bytes. The other typed reads do the same.
  if (got == 2 && value) *value = static_cast<short>(LoadU16(bytes));
  return got;
}

int InetFileImp::ReadInt32(int* value) {
  unsigned char bytes[4];
  int got = Read(bytes, 4);
  if (got == 4 && value) *value = static_cast<int>(LoadU32(bytes));
  return got;
}

int InetFileImp::ReadFloat(float* value) {
  unsigned char bytes[4];
  int got = Read(bytes, 4);
  if (got == 4 && value) {
    uint32_t bits = LoadU32(bytes);
    // The bits are copied rather than converted, which keeps the exact float pattern and avoids
    // reading an integer through a float pointer.
    std::memcpy(value, &bits, 4);
  }
  return got;
}

int InetFileImp::ReadDouble(double* value) {
  unsigned char bytes[8];
  int got = Read(bytes, 8);
  if (got == 8 && value) {
    uint64_t bits = LoadU64(bytes);
    std::memcpy(value, &bits, 8);
  }
  return got;
}

}  // namespace MRV2
