#pragma once

#include "core/Element.h"

namespace MRV2 {

/// An HTTP form poster (kind 172): a URL, form fields, files with their
/// content types, cookies and basic-authentication credentials, sent as one
/// POST. Names of fields, files and cookies compare without regard to case.
/// Engine thread.
class FormPoster : public Element {
public:
  static constexpr int kKind = Kind::FormPoster;
  /// The URL text, or null.
  virtual const char* GetUrl() = 0;
  /// Stores a copy; null releases it. 0; 1 when the copy cannot be made.
  virtual int SetUrl(const char* url) = 0;
  /// Replaces the value of the first field of that name or adds one. 0.
  virtual int SetParameter(const char* name, const char* value) = 0;
  /// Removes every field of that name. 0.
  virtual int DeleteParameter(const char* name) = 0;
  virtual int ClearParameters() = 0;
  /// 1 and nothing changed when a file of that name is there; otherwise
  /// adds (name, path) and, when given, its content type. 0.
  virtual int AddFile(const char* name, const char* path, const char* contentType) = 0;
  /// Removes the files and content types of that name. 0.
  virtual int RemoveFile(const char* name) = 0;
  virtual int ClearFiles() = 0;
  /// As SetParameter, for cookies.
  virtual int SetCookie(const char* name, const char* value) = 0;
  virtual int DeleteCookie(const char* name) = 0;
  virtual int ClearCookies() = 0;
  /// Whether Post sends the cookies (not at first). 0.
  virtual int EnableCookies(bool on) = 0;
  virtual const char* GetUserName() = 0;
  virtual int SetUserName(const char* name) = 0;
  virtual const char* GetPassword() = 0;
  virtual int SetPassword(const char* password) = 0;
  /// The address of the page the upload is made for (its "baseurl"):
  /// credentials may go over plain http to its host when it is an http
  /// address. Null or empty for none. 0.
  virtual int SetPageBaseUrl(const char* url) = 0;
  /// Sends the POST and waits for the answer's header, within 60 s from
  /// the connect (the HTTP layer's time-out); the fields are handed to the
  /// request (none are left afterwards). User name and password, or
  /// enabled cookies, go only over https, to a loopback host or over http
  /// to the page's own host: elsewhere nothing is sent and "Upload
  /// refused: credentials go only over https or to the page's own host"
  /// is written to stderr. 0 when the server answered 200, else 1.
  virtual int Post() = 0;
};

}  // namespace MRV2
