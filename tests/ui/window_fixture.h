// A main window for tests: its controller configured with test folders, fake volumes and mirrors
// that answer nothing (unless the test gives others), its questions, folder picker and web pages
// answered and recorded by the test.
#pragma once

#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "install_harness.h"
#include "support/nginx_fixture.h"
#include "support/temp_dir.h"
#include "ui/engvantor_downloader_dlg.h"
#include "ui/skin_images.h"
#include "ui/window_session.h"

namespace enqx::test {

struct WindowRecord {
    std::vector<Question> questions;
    std::vector<std::string> pages;
    QString pickedFolder;  // what the folder picker returns; empty: cancelled
    QString pickerStart;   // where the picker was last opened
    int pickerCalls = 0;
};

inline ui::WindowServices RecordingServices(WindowRecord& record) {
    ui::WindowServices services;
    services.ask = [&record](QWidget*, const Question& question) {
        record.questions.push_back(question);
        return (question.buttons & 0xF) == MB_YESNO ? int(IDNO) : int(IDOK);
    };
    services.pickFolder = [&record](QWidget*, const QString&, const QString& start) {
        ++record.pickerCalls;
        record.pickerStart = start;
        return record.pickedFolder;
    };
    services.openPage = [&record](const std::string& address) { record.pages.push_back(address); };
    return services;
}

// Deps of a controller that finds no mirror and sends no report.
inline InstallerDeps QuietDeps(const TempDir& dir, std::shared_ptr<FakeVolumes> volumes) {
    InstallerDeps deps;
    deps.programFolder = dir / "";
    const std::string closed = "https://127.0.0.1:" + std::to_string(FindFreePort()) + "/";
    deps.serverConfigData = ServerIni(closed, closed, closed);
    deps.volumes = std::move(volumes);
    deps.registryRoot = dir / "registry";
    deps.desktop = {dir / "home", "", ""};
    deps.trustTool = "";
    deps.reports = std::nullopt;
    deps.engineHooks.log = [](std::string_view) {};
    deps.engineHooks.console = [](ConsoleStream, std::string_view) {};
    deps.launchGame = [](const std::string&, const GameStartSettings&, const std::function<void()>&,
                         const StopFlag*) { return GameStart{}; };
    return deps;
}

}  // namespace enqx::test
