// Platform layer: what the other threads of this process have been doing,
// for a watch that must tell a run that stands still from one that a busy
// machine or a slow disk holds back.
//
// A thread that works uses processor time; one that is ready to work but
// finds no processor free (a machine busy with other work, or a process
// that runs at a low priority) waits on the processor's queue, ready to run
// but not running; one that waits for the disk (its code or data paged in,
// a file read) makes the disk read. A run whose threads do none of these
// only waits for each other or for something that does not come.
// Dependencies: POSIX clocks and resource usage, Linux's
// /proc/self/task/TID/stat.
#pragma once

#include <cstdint>

namespace Platform {

/// What the threads of the process other than the calling one have done
/// since they started.
struct ThreadActivity {
  /// Processor time used, in ns; the threads that have ended count too.
  int64_t workNs = 0;
  /// Reads the disk served: page faults that read a page from it and the
  /// blocks read for files; the threads that have ended count too.
  int64_t diskReads = 0;
};

/// Reads the activity of every thread of the process but the calling one.
/// Allocates nothing and takes no lock (a watch's last moments may be
/// spent beside a thread stuck holding one). Any thread.
ThreadActivity ReadOtherThreadsActivity();

/// How many threads of the process but the calling one are ready to run
/// at this moment: running, or waiting on the processor's queue for a
/// processor to run on. Reads the state of each (a fraction of a
/// millisecond for tens of threads); allocates nothing and takes no lock.
/// Any thread.
int CountOtherThreadsReady();

}  // namespace Platform
