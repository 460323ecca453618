/*
 * Defines the three locks once, so all users share them.
 */
#include "core/CriticalSection.h"

namespace MRV2 {

CriticalSection UncompressLock;
CriticalSection DownloadQueueLock;
CriticalSection PngReadLock;

}  // namespace MRV2
