#pragma once

#include <string>

#include <Poco/Net/NameValueCollection.h>

#include "viewer/FormPoster.h"

namespace MRV2 {

class String;

/// A form poster over POCO's HTML form and HTTP client sessions.
class FormPosterImp final : public ElementBase<FormPoster> {
public:
  explicit FormPosterImp(Core* core) : ElementBase(core) {}
  int Init() override { return 0; }
  int Destroy() override;
  int GetKind() override { return Kind::FormPoster; }
  void* GetInterface(int) override { return nullptr; }

  const char* GetUrl() override;
  int SetUrl(const char* url) override;
  int SetParameter(const char* name, const char* value) override;
  int DeleteParameter(const char* name) override;
  int ClearParameters() override;
  int AddFile(const char* name, const char* path, const char* contentType) override;
  int RemoveFile(const char* name) override;
  int ClearFiles() override;
  int SetCookie(const char* name, const char* value) override;
  int DeleteCookie(const char* name) override;
  int ClearCookies() override;
  int EnableCookies(bool on) override;
  const char* GetUserName() override;
  int SetUserName(const char* name) override;
  const char* GetPassword() override;
  int SetPassword(const char* password) override;
  /// http and https only (other schemes 1 at once); https verifies the
  /// server's certificate. Redirects are not followed. A file part that is
  /// not a regular file (a link included) fails the call before anything
  /// is sent. Waits up to 60 s for each step. Engine thread.
  int SetPageBaseUrl(const char* url) override;
  int Post() override;

private:
  String* mUrl = nullptr;
  String* mUserName = nullptr;
  String* mPassword = nullptr;
  bool mCookiesEnabled = false;
  std::string mPageBaseUrl;
  Poco::Net::NameValueCollection mCookies;
  Poco::Net::NameValueCollection mParameters;
  Poco::Net::NameValueCollection mFiles;
  Poco::Net::NameValueCollection mContentTypes;
};

}  // namespace MRV2
