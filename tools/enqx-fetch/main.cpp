// enqx-fetch: downloads files from a mirror through the download engine, for operators who
// want to check a mirror the way the installer sees it.
//
//   enqx-fetch [--window] DIR URL...              one file per URL (NN_Down_nn)
//   enqx-fetch [--window] --segmented DIR URL...  the URLs are mirrors of one file (NN_Down_n1)
//
// The engine's console lines go to standard output and standard error. Exit status 0 when the
// download is complete, 2 when it was stopped (Ctrl-C or SIGTERM: the partial files stay for a
// later resume), 1 otherwise. --window hands every progress message to a window-like thread.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "down/exports.h"
#include "window_stand_in.h"

namespace {

constexpr int32_t kTaskId = 1;
constexpr int32_t kReportPeriodMs = 500;

constexpr char kHelp[] =
    "usage: enqx-fetch [--window] [--segmented] DIR URL...\n"
    "\n"
    "Downloads files from a mirror through the installer's download engine, to check a mirror\n"
    "the way the installer sees it. The files go into DIR (made when missing).\n"
    "\n"
    "  DIR URL...    one download per URL, each file named after the URL's last part; http,\n"
    "                https and ftp addresses\n"
    "  --segmented   the URLs are mirrors of one file, fetched by the segmented socket\n"
    "                downloader (several connections, a block log beside the file so that a\n"
    "                later run resumes it)\n"
    "  --window      hand every progress message to a window-like thread, as the installer's\n"
    "                window receives them, and print what it receives\n"
    "  --help        this text\n"
    "\n"
    "The engine's console lines go to standard output and standard error. Ctrl-C or SIGTERM\n"
    "stops the downloads; the partial files (.rj!, or the block log with --segmented) stay, and\n"
    "running the same command again resumes them.\n"
    "\n"
    "Exit status: 0 every file complete, 2 stopped by a signal, 1 a download failed or the\n"
    "arguments were wrong.\n";

int Usage() {
    std::fputs("usage: enqx-fetch [--window] [--segmented] DIR URL...   (--help explains)\n",
               stderr);
    return 1;
}

// Waits for Ctrl-C or SIGTERM on a thread of its own and stops the engine's tasks; SIGUSR1 only
// ends the waiting. The signals are blocked in every other thread.
class StopOnSignal {
  public:
    StopOnSignal() {
        sigemptyset(&signals_);
        sigaddset(&signals_, SIGINT);
        sigaddset(&signals_, SIGTERM);
        sigaddset(&signals_, SIGUSR1);
        pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
        waiter_ = std::thread([this] {
            int received = 0;
            while (sigwait(&signals_, &received) == 0 && received != SIGUSR1) {
                stopped_ = true;
                New_Stop();
            }
        });
    }
    ~StopOnSignal() {
        pthread_kill(waiter_.native_handle(), SIGUSR1);
        waiter_.join();
    }
    bool stopped() const { return stopped_; }

  private:
    sigset_t signals_;
    std::atomic<bool> stopped_{false};
    std::thread waiter_;
};

}  // namespace

int main(int argc, char** argv) {
    bool segmented = false, window = false;
    int next = 1;
    for (; next < argc && std::strncmp(argv[next], "--", 2) == 0; ++next) {
        if (std::strcmp(argv[next], "--segmented") == 0)
            segmented = true;
        else if (std::strcmp(argv[next], "--window") == 0)
            window = true;
        else if (std::strcmp(argv[next], "--help") == 0)
            return std::fputs(kHelp, stdout) < 0 ? 1 : 0;
        else
            return Usage();
    }
    if (argc - next < 2)
        return Usage();
    const char* directory = argv[next++];
    std::string urlList;
    for (; next < argc; ++next)
        urlList += std::string(argv[next]) + "\r\n";

    StopOnSignal stop;
    std::unique_ptr<enqx::MessageThread> receiver;
    if (window)
        receiver = std::make_unique<enqx::MessageThread>(enqx::DownloadWindowHandler(!segmented));
    const int32_t result =
        segmented
            ? NN_Down_n1(urlList.c_str(), directory, receiver.get(), kTaskId, kReportPeriodMs)
            : NN_Down_nn(urlList.c_str(), directory, receiver.get(), kTaskId, kReportPeriodMs);
    if (receiver) {
        receiver->Close();
        std::fprintf(stderr, "progress messages handled: %llu\n",
                     static_cast<unsigned long long>(receiver->handled()));
    }
    if (result == 1)
        return 0;
    return result == enqx::kTaskStopped || stop.stopped() ? 2 : 1;
}
