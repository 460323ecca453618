#pragma once

#include "core/Element.h"
#include "platform/http/Http.h"

namespace MRV2 {

/// A remote resource read as a sequential, read-only Stream (kind 22; its
/// Stream is GetInterface(12)). Used by one thread at a time.
class InetFile : public Element {
public:
  static constexpr int kKind = Kind::InetFile;
  /// The URL text, or null when unset.
  virtual const char* GetUrl() = 0;
  /// Keeps a copy of the URL for the next Open. 0; 1 when it cannot be kept.
  virtual int SetUrl(const char* url) = 0;
  /// Form fields of a request; no part of the viewer uses them.
  virtual int SetFormField(const char* name, const char* value) = 0;
  virtual int ClearFormFields() = 0;
  /// The text of the last failure (cleared by each Open), or null.
  virtual const char* GetLastErrorText() = 0;
  /// The HTTP status that failed the last Open (one outside 200-206), or 0
  /// when the last Open did not fail on a status.
  virtual int GetFailedStatus() = 0;
  /// The page's base URL (the host's "baseurl"): when it is a file: URL,
  /// the files of its folder and below may be read through file: URLs,
  /// besides those of the per-run temporary and the cache folders. Null or
  /// another scheme allows no page folder. 0; 1 when it cannot be kept.
  virtual int SetPageBaseUrl(const char* baseUrl) = 0;
  /// A signal another thread may raise to end the open or read in progress
  /// (and every later one) at once with "The request was cancelled"; null
  /// takes it away. Set before Open by the thread that uses the file.
  virtual void SetAbortSignal(Platform::Http::AbortSignal signal) = 0;
};

}  // namespace MRV2
