// enqx-downloader-autopilot: the installer driving itself, for the demo and the benchmarks.
//   shots FOLDER [BYTES_PER_SECOND]  a whole installation, a picture of every state in FOLDER
//   install                          Install at once; prints the time to Finished and the peak
//                                    memory of the process
//   first-frame                      prints the wall clock at the window's first painted frame
//   outage FOLDER COMMAND...         Install, then COMMAND stops the mirrors mid-download: the
//                                    window waiting for a mirror, then Quit (Yes)
//   resumed FOLDER                   the window started over an unfinished installation
//   question FOLDER                  the quit question over the idle window
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/autopilot.h"

namespace {

int Usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s shots FOLDER [BYTES_PER_SECOND] | outage FOLDER COMMAND... | "
                 "resumed FOLDER | question FOLDER | install | first-frame\n",
                 program);
    return 2;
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
    using Kind = enqx::app::AutopilotScenario::Kind;
    const uint64_t slow = 4u << 20;
    if (std::strcmp(mode, "outage") == 0 && argc >= 4) {
        enqx::app::AutopilotScenario outage{Kind::Outage, {}};
        for (int i = 3; i < argc; ++i)
            outage.command << QString::fromLocal8Bit(argv[i]);
        return enqx::app::RunInstaller(1, argv, enqx::app::AutopilotHooks(argv[2], slow, outage));
    }
    if (std::strcmp(mode, "resumed") == 0 && argc >= 3)
        return enqx::app::RunInstaller(
            1, argv, enqx::app::AutopilotHooks(argv[2], slow, {Kind::Resumed, {}}));
    if (std::strcmp(mode, "question") == 0 && argc >= 3)
        return enqx::app::RunInstaller(
            1, argv, enqx::app::AutopilotHooks(argv[2], slow, {Kind::QuitQuestion, {}}));
    if (std::strcmp(mode, "install") == 0)
        return enqx::app::RunInstaller(1, argv, enqx::app::TimedInstallHooks());
    if (std::strcmp(mode, "first-frame") == 0)
        return enqx::app::RunInstaller(1, argv, enqx::app::FirstFrameHooks());
    return Usage(argv[0]);
}
