// A private Xvfb server for the X11 backend tests: started on a free
// display number, stopped with the object.
#pragma once

#include <sys/types.h>

#include <string>

namespace X11Test {

class XvfbServer {
public:
  XvfbServer() = default;
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  /// Starts Xvfb with one screen of width x height at 24 bits. False, with
  /// the reason in *why, when Xvfb is missing or does not come up.
  bool Start(int width, int height, std::string* why);
  /// The display name (":N") once started.
  const std::string& Display() const { return mDisplay; }

private:
  pid_t mPid = -1;
  std::string mDisplay;
};

}  // namespace X11Test
