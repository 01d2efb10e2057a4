#include "window_stand_in.h"

#include <cstdio>
#include <string>

#include "down/down_job.h"

namespace enqx {

// What the installer's window does with a report: read the record, work out amount, percent and
// speed, and format the texts it shows.
MessageThread::Handler DownloadWindowHandler(bool readsJobs) {
    return [readsJobs, status = std::string()](uint32_t message, uintptr_t wParam,
                                               intptr_t lParam) mutable -> intptr_t {
        if (!readsJobs || message != WM_DOWN_PROGRESS || wParam == 0 || lParam != 999)
            return 0;
        const auto& job = *reinterpret_cast<const DownJob*>(wParam);
        const double doneMB = static_cast<double>(job.current) * 9.5367431640625e-7;
        const double totalMB = job.remoteLength * 9.5367431640625e-7;
        const int percent = totalMB > 0 ? static_cast<int>(doneMB / totalMB * 100) : 0;
        char text[512];
        std::snprintf(text, sizeof text, "%d %s %d%% %.2fMB/%.2fMB %.2fKB/S", job.kind, job.url,
                      percent, doneMB, totalMB, job.speed);
        status = text;
        return 0;
    };
}

}  // namespace enqx
