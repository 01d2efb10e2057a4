// enqx-downloader-autopilot: the installer driving itself, for the demo and the benchmarks.
//   shots FOLDER [BYTES_PER_SECOND]  a whole installation, a picture of every state in FOLDER
//   install                          Install at once; prints the time to Finished and the peak
//                                    memory of the process
//   first-frame                      prints the wall clock at the window's first painted frame
//   bare-first-frame                 the same for a bare Qt window of the same size
#include <QApplication>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/autopilot.h"

namespace {

int Usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s shots FOLDER [BYTES_PER_SECOND] | install | first-frame | "
                 "bare-first-frame\n",
                 program);
    return 2;
}

// A frameless translucent window of the skin's size that paints nothing: the yardstick of the
// start-up time.
int BareWindow(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
    window.setAttribute(Qt::WA_TranslucentBackground);
    window.setFixedSize(1357, 719);
    window.show();
    enqx::app::ReportFirstFrame(window);
    return application.exec();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return Usage(argv[0]);
    const char* mode = argv[1];
    if (std::strcmp(mode, "shots") == 0 && argc >= 3) {
        const uint64_t rate = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 4u << 20;
        return enqx::app::RunInstaller(1, argv, enqx::app::AutopilotHooks(argv[2], rate));
    }
    if (std::strcmp(mode, "install") == 0)
        return enqx::app::RunInstaller(1, argv, enqx::app::TimedInstallHooks());
    if (std::strcmp(mode, "first-frame") == 0)
        return enqx::app::RunInstaller(1, argv, enqx::app::FirstFrameHooks());
    if (std::strcmp(mode, "bare-first-frame") == 0)
        return BareWindow(1, argv);
    return Usage(argv[0]);
}
