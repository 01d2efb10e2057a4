// The values that the installer controller's threads share: the loaded server configuration, the
// folders and texts of the current run, the progress figures, the state and the flags.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "config/language_texts.h"
#include "config/server_config.h"
#include "installer/installer_state.h"
#include "platform/shared_value.h"

namespace enqx {

struct ControllerValues {
    // Loaded once at start-up before any worker exists; only read afterwards.
    enqx::ServerConfig ServerConfig;
    // The mirrors' libcurl base URLs for the start-up probe, set by a successful configuration
    // load.
    SharedValue<MirrorUrls> ProbeMirrorUrls;
    // The language texts; loaded at start-up.
    LanguageTextTable Texts;
    // The channel value from the channel key file; empty until the first read.
    SharedValue<std::u16string> ChannelValue;
    // The install folder, with its trailing "/" once a run has started.
    SharedValue<std::u16string> InstallFolder;
    // The install folder followed by "tmp_download".
    SharedValue<std::u16string> TempFolder;
    // The package version text from "version.dat".
    SharedValue<std::u16string> VersionText;
    // Overall download percentage, 0..100.
    std::atomic<int32_t> DownloadPercent{0};
    // Smoothed download speed in KB/s.
    std::atomic<double> AverageSpeedKB{0};
    // The operating-system name for the event reports.
    SharedValue<std::u16string> OsName;
    // The tick count at the start of the download; 0 until a download starts.
    std::atomic<uint32_t> StartTick{0};
    // The progress record file; empty until the Install command sets it (see
    // ProgressRecordPathFor).
    SharedValue<std::string> ProgressRecordPath;

    std::atomic<InstallerState> State{InstallerState::Idle};
    StepFlags Steps;
    ErrorFlags Errors;
};

}  // namespace enqx
