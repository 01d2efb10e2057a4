// enqx-downloader: the installer of Vantora Online.
#include "app/startup.h"

int main(int argc, char** argv) {
    return enqx::app::RunInstaller(argc, argv);
}
