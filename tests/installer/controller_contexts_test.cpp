// Two controllers in one process: each loads its texts, configuration and channel into its own
// values, and neither sees the other's.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "config/channel_key.h"
#include "config/language_texts.h"
#include "config/server_config.h"
#include "installer/controller_values.h"
#include "installer/report_context.h"
#include "platform/resources.h"
#include "support/temp_dir.h"

namespace enqx {
namespace {

using test::TempDir;
using test::WriteFile;

// Loads everything a controller loads at start-up from `folder` (with its trailing "/"), taking
// the given language and configuration files.
void LoadContext(ControllerValues& values, const std::string& folder,
                 const std::string& languageFile, const std::string& configFile) {
    ASSERT_TRUE(LoadLanguageTextsFromData(folder, languageFile, values.Texts));
    ASSERT_TRUE(
        LoadServerConfigFromData(folder, configFile, values.ServerConfig, values.ProbeMirrorUrls));
    ReadChannelKey(folder, values.ChannelValue);
}

TEST(ControllerContexts, TwoControllersKeepTheirOwnTextsMirrorsAndChannel) {
    TempDir first, second;
    std::filesystem::create_directories(first / "ini");
    std::filesystem::create_directories(second / "ini");
    WriteFile(first / "ini/Ruviriri.ini", "[Ruviriri]\r\nvalues=FIRST001\r\n");
    WriteFile(second / "ini/Ruviriri.ini", "[Ruviriri]\r\nvalues=SECOND02\r\n");
    const std::string language(LoadResource("DAT", 173).value());
    std::string otherLanguage = language;
    otherLanguage.replace(otherLanguage.find("</checklistError>"), 0, " (2)");
    const std::string config(LoadResource("DAT", 172).value());
    const std::string otherConfig =
        "[config]\r\ndomainurl=https://b1.test/\r\ndomainurl2=\r\nsourceip=https://b3.test/\r\n"
        "domainurlhttp=http://b1.test/\r\ndomainurlhttp2=http://b2.test/\r\n"
        "sourceiphttp=http://b3.test/\r\n";

    auto a = std::make_shared<ControllerValues>();
    auto b = std::make_shared<ControllerValues>();
    LoadContext(*a, first.path() + "/", language, config);
    LoadContext(*b, second.path() + "/", otherLanguage, otherConfig);

    const std::u16string text = a->Texts.Text(LanguageKey::checklistError);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(b->Texts.Text(LanguageKey::checklistError), text + u" (2)");
    EXPECT_EQ(a->ProbeMirrorUrls.Get().first, a->ServerConfig.domainurl);
    EXPECT_NE(a->ProbeMirrorUrls.Get().first, u"https://b1.test/");
    EXPECT_EQ(b->ProbeMirrorUrls.Get().first, u"https://b1.test/");
    EXPECT_EQ(ControllerReportContext(a).ChannelValue(), u"FIRST001");
    EXPECT_EQ(ControllerReportContext(b).ChannelValue(), u"SECOND02");
}

}  // namespace
}  // namespace enqx
