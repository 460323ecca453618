#pragma once

#include "core/Element.h"

namespace MRV2 {

/// The uploads of the scripts (kind 170, a module): the file and field
/// lists the script "Uploader" fills and one FormPoster that sends them.
/// Engine thread.
class UploadModule : public Element {
public:
  static constexpr int kKind = Kind::UploadModule;
  virtual const char* GetUploadUrl() = 0;
  virtual int SetUploadUrl(const char* url) = 0;
  virtual int SetCookie(const char* name, const char* value) = 0;
  virtual int DeleteCookie(const char* name) = 0;
  virtual int ClearCookies() = 0;
  virtual int EnableCookies(bool on) = 0;
  /// The path of the file entry of that name (no regard to case), or null.
  virtual const char* GetFile(const char* name) = 0;
  /// Replaces the path of the entry of that name or appends an entry. 0; 1
  /// without a name or path.
  virtual int SetFile(const char* name, const char* path) = 0;
  virtual int ClearFiles() = 0;
  virtual const char* GetParameter(const char* name) = 0;
  virtual int SetParameter(const char* name, const char* value) = 0;
  virtual int ClearParameters() = 0;
  virtual const char* GetUserName() = 0;
  virtual int SetUserName(const char* name) = 0;
  virtual const char* GetPassword() = 0;
  virtual int SetPassword(const char* password) = 0;
  /// Posts the listed files (content type "application/x-mrv") and fields
  /// to the upload URL. 0 when the server answered 200; 1 otherwise, and
  /// without sending anything when a file is not a regular file directly
  /// in the per-run temporary folder.
  virtual int Upload() = 0;
};

}  // namespace MRV2
