/*
 * Resolves a URL against a base with Poco::URI, building the result in a local so that *out
 * changes only on success.
 */
#include "control/url/UrlCombine.h"

#include <Poco/Exception.h>
#include <Poco/URI.h>

#include <exception>

namespace MRV2 {

bool CombineWithBaseUrl(const char* url, const char* baseUrl, std::string* out) {
  if (!url || !out) return false;
  std::string resolved;
  try {
    Poco::URI given(url);
    if (!given.getScheme().empty()) {
      *out = url;  // taken as it is, whatever its length
      return true;
    }
    if (!baseUrl) return false;
    Poco::URI base(baseUrl);
    base.resolve(url);
    resolved = base.toString();
  } catch (const Poco::Exception&) {
    return false;
  } catch (const std::exception&) {
    return false;
  }
  // The limit counts the terminator: 1023 characters pass, 1024 are refused.
  if (resolved.size() >= kCombinedUrlBufferSize) return false;
  *out = std::move(resolved);
  return true;
}

}  // namespace MRV2
