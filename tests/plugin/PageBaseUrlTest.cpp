// The page's folder address that becomes "baseurl".
#include <gtest/gtest.h>

#include <string>

#include "control/ChildWindow.h"

namespace {

// User name and password, query and fragment are dropped while the port stays. A backslash ends a
// folder like a slash does and comes back escaped as %5C. An address without a path gets no slash
// added.
TEST(PageBaseUrl, KeepsSchemeHostPortAndTheFolder) {
  struct Case {
    const char* url;
    const char* base;
  };
  const Case cases[] = {
      {"http://example.test/pages/index.html", "http://example.test/pages/"},
      {"http://example.test/pages/", "http://example.test/pages/"},
      {"https://user:pw@example.test:8443/a/b/c.html?x=1#top", "https://example.test:8443/a/b/"},
      {"http://example.test", "http://example.test"},
      {"http://example.test/a\\b.html", "http://example.test/a%5C"},
      {"file:///home/page/index.html", "file:///home/page/"},
  };
  for (const Case& c : cases) EXPECT_EQ(MRV2::PageBaseUrl(c.url), c.base) << c.url;
  EXPECT_EQ(MRV2::PageBaseUrl(nullptr), "");
  EXPECT_EQ(MRV2::PageBaseUrl("http://[bad"), "");
  // The folder part would be 1121 characters long; the answer is then empty, not cut short.
  EXPECT_EQ(MRV2::PageBaseUrl(("http://example.test/" + std::string(1100, 'a') + "/x").c_str()), "");
}

}  // namespace
