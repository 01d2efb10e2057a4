/* A stand-in for the game's Windows launcher "play.exe", built with mingw-w64 for the tests and
 * the demo's sample release. It writes what it was started with into "launcher-started.txt" in
 * its working folder (the folder, the arguments, the Wine prefix it runs in) and, built with
 * SAMPLE_LAUNCHER_WINDOW, shows a small window saying that the game started. */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

int main(int argc, char** argv) {
    char folder[MAX_PATH] = "";
    GetCurrentDirectoryA(sizeof folder, folder);
    const char* prefix = getenv("WINEPREFIX");
    const char* proton = getenv("STEAM_COMPAT_DATA_PATH");
    FILE* report = fopen("launcher-started.txt.part", "wb");
    if (report) {
        fprintf(report, "folder=%s\narguments=%d\n", folder, argc - 1);
        for (int i = 1; i < argc; ++i)
            fprintf(report, "argument=%s\n", argv[i]);
        fprintf(report, "prefix=%s\n", prefix ? prefix : (proton ? proton : ""));
        fclose(report);
        MoveFileExA("launcher-started.txt.part", "launcher-started.txt", MOVEFILE_REPLACE_EXISTING);
    }
    printf("Vantora Online started in %s\n", folder);
#ifdef SAMPLE_LAUNCHER_WINDOW
    MessageBoxA(NULL, "Vantora Online has started.\n\nThis is the sample release's launcher.",
                "Vantora Online", MB_OK | MB_ICONINFORMATION);
#endif
    return 0;
}
