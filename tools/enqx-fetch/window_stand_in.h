// A stand-in for the installer's main window: handles every WM_DOWN_PROGRESS the way the window
// does, on a thread of its own, while the sending download thread waits.
#pragma once

#include "platform/message_thread.h"

namespace enqx {

// `readsJobs`: the reports carry libcurl job records (NN_Down_nn) and are read as the window reads
// them; otherwise they are only counted.
MessageThread::Handler DownloadWindowHandler(bool readsJobs);

}  // namespace enqx
