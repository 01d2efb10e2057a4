// The agreement pages as committed: their background is the panel picture, and each language's
// page loads the files under the names the unpacking writes beside it, sets up the scroll bar on
// its text and names the game by its one name.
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

TEST(AgreementPage, EachLanguageRefersToTheUnpackedFilesAndScrollsItsText) {
    const std::string style = ReadFile(kAgreement + "style.css");
    for (const char* language : {"es", "en"}) {
        SCOPED_TRACE(language);
        const std::string page = ReadFile(kAgreement + language + "/agreement.html");
        for (const std::string& needed :
             {std::string("<html lang=\"") + language + "\">",
              std::string("<meta charset=\"utf-8\">"), std::string("href=\"style.css\""),
              std::string("src=\"jquery.min.js\""), std::string("src=\"jquery.nicescroll.js\""),
              std::string("class=\"pop pop-argeement show\""), std::string("<h2 class=\"title\">"),
              std::string("class=\"content\" id=\"popArgeement\""),
              std::string("$(\"#popArgeement\").niceScroll("), std::string("Vantora Online")}) {
            EXPECT_NE(page.find(needed), std::string::npos) << needed;
        }
        EXPECT_EQ(page.find("Vantor "), std::string::npos);
    }
    EXPECT_NE(style.find("url(pop.png)"), std::string::npos);
}

}  // namespace
