// enqx-downloader-autopilot SHOT_FOLDER [BYTES_PER_SECOND]: the installer, driven through a whole
// installation by itself, saving a picture of every state (the demo without a display).
#include <cstdio>
#include <cstdlib>

#include "app/autopilot.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SHOT_FOLDER [BYTES_PER_SECOND]\n", argv[0]);
        return 2;
    }
    const uint64_t rate = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 4u << 20;
    return enqx::app::RunInstaller(1, argv, enqx::app::AutopilotHooks(argv[1], rate));
}
