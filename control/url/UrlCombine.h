// Combining a URL a page gives with the page's base URL, shared by the
// engine host (ChildWindow) and the fuzz targets, so it links with POCO's
// Foundation alone.
#pragma once

#include <string>

namespace MRV2 {

/// The longest combined URL, terminator included.
inline constexpr size_t kCombinedUrlBufferSize = 1024;

/// Sets *out to url when url is already an absolute URL (it has a scheme;
/// taken as it is), else to url resolved against baseUrl. Returns false and leaves *out
/// untouched when url or out is null, when baseUrl is null for a relative
/// url, when either text cannot be parsed or when the resolved result would
/// not fit in kCombinedUrlBufferSize - 1 characters. Any thread.
bool CombineWithBaseUrl(const char* url, const char* baseUrl, std::string* out);

}  // namespace MRV2
