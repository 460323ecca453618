/*
 * Checks which names are accepted as a single path part, and which paths stay inside a base folder
 * once links and parent parts are resolved. The second table needs its real folders and links on
 * disk first, because the answers depend on them.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/SafePath.h"
#include "tests/core/FileTestSupport.h"

using namespace MRV2;
using namespace MRV2Test;

// Only "." and ".." as whole names are refused for their dots. Separators, a colon and control
// characters spoil a name anywhere, while bytes above 0x7f pass.
TEST(SafePath, SafeNames) {
  struct Case {
    const char* name;
    bool safe;
  } cases[] = {
      {"scene.mrv", true}, {"a..b", true},   {".hidden", true},  {"caf\xc3\xa9", true}, {"...", true},
      {nullptr, false},    {"", false},      {".", false},       {"..", false},          {"a/b", false},
      {"a\\b", false},     {"C:x", false},   {"a\x01", false},   {"tab\there", false},   {"del\x7f", false},
      {"line\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSafeName(c.name), c.safe) << (c.name ? c.name : "null");
}

TEST(SafePath, ConfinementResolvesParentPartsAndFolderLinks) {
  std::string root = ScratchFolder("confine");
  std::string base = root + "/base";
  mkdir(base.c_str(), 0700);
  mkdir((base + "/sub").c_str(), 0700);
  mkdir((root + "/outside").c_str(), 0700);
  // A relative target counts from the link's own folder, so out leads to root/outside.
  symlink("../outside", (base + "/out").c_str());
  symlink("sub", (base + "/in").c_str());
  symlink("../outside/f", (base + "/lastlink").c_str());
  symlink("base", (root + "/baselink").c_str());
  // A part that does not exist still counts: base/missing/../../x loses two parts and ends at
  // root/x, outside.
  struct Case {
    std::string path;
    std::string base;
    bool under;
  } cases[] = {
      {base + "/sub/new.png", base, true},
      {base, base, true},
      {base + "\\sub\\x", base, true},
      {base + "/in/x", base, true},
      {base + "/sub/../x", base, true},
      {base + "/missing/../../x", base, false},
      {base + "/../outside/x", base, false},
      {base + "/out/x", base, false},
      {root + "/base2/x", base, false},          // a sibling that shares the prefix
      {base + "/lastlink", base, true},          // the last part is judged as it is
      {root + "/baselink/sub/x", base, true},    // the same folder reached through a link
      {base + "/sub/x", root + "/baselink", true},
      {"", base, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPathUnder(c.path.c_str(), c.base.c_str()), c.under) << c.path;
}
