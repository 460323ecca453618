#include "platform/Interrupt.h"

#include <csignal>
#include <initializer_list>

namespace Platform {

namespace {

volatile std::sig_atomic_t gStopRequested = 0;

void OnStopSignal(int) { gStopRequested = 1; }

}  // namespace

void CatchStopRequests() {
  struct sigaction action = {};
  action.sa_handler = &OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

bool StopRequested() { return gStopRequested != 0; }

void SetStopRequested(bool requested) { gStopRequested = requested ? 1 : 0; }

}  // namespace Platform
