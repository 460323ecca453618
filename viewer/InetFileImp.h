#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/Stream.h"
#include "platform/http/Http.h"
#include "viewer/InetFile.h"

namespace MRV2 {

class String;

/// An HTTP or HTTPS resource (or a local file allowed to the page) read
/// through the HTTP layer. Open makes the GET with the retry rule: up to six
/// attempts, a code outside the retry list moving the access type from 0
/// to 4 to 1, after which the object stays on direct access. Runs on the
/// thread that uses it; takes no lock.
class InetFileImp final : public ElementBase<InetFile>, public Stream {
public:
  explicit InetFileImp(Core* core) : ElementBase(core) {}

  /// Closes the stream, then drops the URL, the error text and the fields.
  int Destroy() override;
  int GetKind() override { return Kind::InetFile; }
  void* GetInterface(int id) override;

  const char* GetUrl() override;
  int SetUrl(const char* url) override;
  int SetFormField(const char* name, const char* value) override;
  int ClearFormFields() override;
  const char* GetLastErrorText() override;
  int SetPageBaseUrl(const char* baseUrl) override;
  void SetAbortSignal(Platform::Http::AbortSignal signal) override;
  int GetFailedStatus() override { return mFailedStatus; }

  /// Canonicalises the URL (which it replaces), GETs it with the retry
  /// rule, checks the status of http and https answers and learns the size
  /// (Content-Length, else the bytes available at once). 0, or 1 with the
  /// error text set and the stream closed. An open stream is closed first.
  int Open() override;
  /// 0 while a request is open, else 1.
  int GetState() override { return mRequest ? 0 : 1; }
  /// Closes the request and the internet handle; position and size back
  /// to unknown. 0.
  int Close() override;
  /// 0; 1 after a refused write or seek; 17 after a failed read.
  int GetError() override { return mError; }
  /// 1 while the size is unknown (closed), else 0 with *size.
  int GetSize(int* size) override;
  /// 0; writes the position (0 once open, reads never move it) when open.
  int Tell(int* position) override;
  /// Never possible: error state 1, returns 1.
  int Seek(int position) override;
  int GetMode() override { return Stream::ReadOnly; }
  /// Stored while closed, else 1.
  int SetOption(int value) override;
  int SetMode(int) override { return 1; }
  int GetAccess() override { return Stream::Sequential; }
  int SetAccess(int) override { return 1; }
  int GetOption() override { return mOption; }
  /// Writes are refused: error state 1, 0 bytes.
  int WriteInt16(short) override { return RefuseWrite(); }
  int WriteInt32(int) override { return RefuseWrite(); }
  int WriteFloat(float) override { return RefuseWrite(); }
  int WriteDouble(double) override { return RefuseWrite(); }
  int Write(const void*, int) override { return RefuseWrite(); }
  /// Read of 2, 4, 4 and 8 bytes (little-endian values).
  int ReadInt16(short* value) override;
  int ReadInt32(int* value) override;
  int ReadFloat(float* value) override;
  int ReadDouble(double* value) override;
  /// Reads up to length bytes, filling the buffer unless the body ended; a
  /// smaller count is the end of the data. A failure (also a body shorter
  /// than announced) stores its text, sets error state 17 and returns 0.
  /// When the bytes read reach the size, the size grows by the bytes
  /// available.
  int Read(void* buffer, int length) override;

  /// The access type the next attempt uses (0, 4 or 1).
  int GetAccessType() const { return mAccessType; }

private:
  ~InetFileImp() override = default;
  int RefuseWrite() {
    mError = 1;
    return 0;
  }
  void SetErrorText(const char* text);
  /// The layer's text for code ("Unknown error" for 0; nothing for a code
  /// it does not know).
  void SetErrorFromCode(int code);
  int Fail(int code);
  bool MayReadLocalFile(const std::string& realPath) const;

  String* mUrl = nullptr;
  String* mErrorText = nullptr;
  int mOption = 0;
  int mError = 0;
  Platform::Http::Request* mRequest = nullptr;
  Platform::Http::Internet* mInternet = nullptr;
  int mAccessType = Platform::Http::kAccessPreconfig;
  int mPosition = -1;
  int mSize = -1;
  int mBytesRead = 0;
  std::vector<std::pair<std::string, std::string>> mFormFields;
  std::string mPageFolder;
  Platform::Http::AbortSignal mAbort;
  int mFailedStatus = 0;
  std::vector<std::string> mLocalFolders;  // the folders local files may lie in
};

/// The real path (links resolved) of the local file url names, a file: URL
/// or an absolute path, when a download of url may read it: a plain file
/// with a plain name in the engine's per-run temporary or cache folder or
/// in the folder of the page's base URL (the host's "baseurl"), the files
/// InetFile::Open reads. False for any other URL and for a file that is not
/// there. Any thread that may ask the page's host.
bool PageLocalFile(Core* core, const char* url, std::string* realPath);

}  // namespace MRV2
