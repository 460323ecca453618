#pragma once

namespace MRV2 {

class ScriptError;

/// Size of the buffer every script error text is formatted into; longer
/// texts are cut.
inline constexpr int kScriptMessageSize = 1000;

/// Formats the message and hands it to the sink; does nothing without one.
void ReportScriptError(ScriptError* sink, const char* format, ...) __attribute__((format(printf, 2, 3)));

/// Gives the reason the callback now running fails with, for a callback
/// that returns nonzero: the call's failure message is followed by ": " and
/// this text. Formatted into a buffer of the calling thread (cut at
/// kScriptMessageSize); nothing is allocated.
void SetCallFailureReason(const char* format, ...) __attribute__((format(printf, 1, 2)));
namespace detail {

/// Whether the calling thread holds a reason not yet taken. Kept here so that
/// the check every evaluated call makes is inline.
extern constinit thread_local bool gHasCallFailureReason;
/// The calling thread's reason buffer.
const char* CallFailureReasonText();

}  // namespace detail

/// The reason given since the last call to this on the calling thread, or
/// null; either way none is left afterwards. The text stays valid until the
/// next SetCallFailureReason on the thread.
inline const char* TakeCallFailureReason() {
  if (!detail::gHasCallFailureReason) return nullptr;
  detail::gHasCallFailureReason = false;
  return detail::CallFailureReasonText();
}

}  // namespace MRV2
