// mv2011setup: installs the plug-in and the control for the current user.
//
// Usage: mv2011setup [URL-or-file]
// The argument, when given, is opened with the desktop's default program
// at the end (only an http or https address or an existing file). Shows a
// progress dialog on the X display when DISPLAY is set (else offscreen)
// and writes each of its texts to stdout. Exits 0 when installed, 1 when
// the install failed and nothing was changed, 2 on bad usage.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/Interrupt.h"
#include "platform/x11/X11Backend.h"
#include "setup/Installer.h"

// The archive linked into the program, when the build packed one.
void RegisterArchiveResource();

int main(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && (argv[1][0] == '-' || argv[1][0] == 0))) {
    std::fprintf(stderr, "usage: mv2011setup [URL-or-file]\n");
    return 2;
  }
  Platform::CatchStopRequests();
  const char* display = std::getenv("DISPLAY");
  if (display && *display) {
    const char* error = nullptr;
    if (!Platform::InstallX11Backend({}, &error))
      std::fprintf(stderr, "mv2011setup: no window on %s (%s); going on without\n", display, error ? error : "");
  }
  RegisterArchiveResource();
  return MRV2::RunSetupProgram(nullptr, argc == 2 ? argv[1] : nullptr);
}
