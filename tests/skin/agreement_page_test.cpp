// The agreement page as committed: its background is the panel picture, and it loads the files
// under the names the unpacking writes beside it and sets up the scroll bar on its text.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::string kAgreement = ENQX_SOURCE_DIR "/resources/agreement/";

TEST(AgreementPage, BackgroundIsThePanelPicture) {
    const std::string pop = ReadFile(kAgreement + "pop.png");
    ASSERT_FALSE(pop.empty());
    EXPECT_EQ(pop, ReadFile(ENQX_SOURCE_DIR "/resources/skin/6079.png"));
}

TEST(AgreementPage, RefersToTheUnpackedFilesAndScrollsItsText) {
    const std::string page = ReadFile(kAgreement + "agreement.html");
    const std::string style = ReadFile(kAgreement + "style.css");
    for (const char* needed :
         {"<meta charset=\"utf-8\">", "href=\"style.css\"", "src=\"jquery.min.js\"",
          "src=\"jquery.nicescroll.js\"", "class=\"pop pop-argeement show\"",
          "<h2 class=\"title\">", "class=\"content\" id=\"popArgeement\"",
          "$(\"#popArgeement\").niceScroll("}) {
        EXPECT_NE(page.find(needed), std::string::npos) << needed;
    }
    EXPECT_NE(style.find("url(pop.png)"), std::string::npos);
}

}  // namespace
