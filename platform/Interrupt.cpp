#include "platform/Interrupt.h"

#include <csignal>

namespace Platform {

namespace {

volatile std::sig_atomic_t gStopRequested = 0;

void OnStopSignal(int) { gStopRequested = 1; }

}  // namespace

void CatchStopRequests() {
  struct sigaction action = {};
  action.sa_handler = &OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool StopRequested() { return gStopRequested != 0; }

void SetStopRequested(bool requested) { gStopRequested = requested ? 1 : 0; }

}  // namespace Platform
