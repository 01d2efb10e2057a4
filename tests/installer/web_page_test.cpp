// Web pages: only http(s) addresses without control characters reach the opener, as its one
// argument.
#include <gtest/gtest.h>

#include <string>

#include "installer/web_page.h"
#include "script_program.h"
#include "support/temp_dir.h"

namespace enqx {
namespace {

// The scheme may be in any case, and spaces, shell characters and queries are allowed after it. A
// leading space, a single slash, an empty string, and any control character (tab, newline, DEL or
// an embedded NUL) make the address refused.
TEST(WebAddress, OnlyHttpAndHttpsWithoutControlCharactersAreOpenable) {
    const struct {
        std::string address;
        bool openable;
    } cases[] = {
        {"http://example.test/", true},
        {"https://example.test/a b?q=1&r=$(x)", true},
        {"HTTPS://EXAMPLE.TEST/", true},
        {"hTtP://example.test/", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.test/", false},
        {"http:/example.test/", false},
        {" http://example.test/", false},
        {"", false},
        {"http://example.test/\n--help", false},
        {"https://example.test/\t", false},
        {"https://example.test/\x7f", false},
        {std::string("https://example.test/\0x", 23), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsOpenableWebAddress(c.address), c.openable) << c.address;
}

struct FakeOpener {
    // The fake opener records its argument count and its first argument as "count:first".
    FakeOpener() { test::WriteScript(program, test::WriteWholeLine(record, "echo \"$#:$1\"")); }
    test::TempDir root;
    std::string program = root / "xdg-open";
    std::string record = root / "opened";
};

TEST(OpenWebPage, HandsAnAcceptedAddressToTheOpenerAsItsOnlyArgument) {
    FakeOpener opener;
    ASSERT_TRUE(OpenWebPage("https://example.test/a b;c", opener.program));
    // The "1:" shows the space and the semicolon neither split the address nor ran anything.
    EXPECT_EQ(test::AwaitFile(opener.record), "1:https://example.test/a b;c\n");
}

TEST(OpenWebPage, IsFalseForARefusedAddressOrAMissingOpener) {
    FakeOpener opener;
    EXPECT_FALSE(OpenWebPage("file:///etc/passwd", opener.program));
    EXPECT_FALSE(OpenWebPage("javascript:alert(1)", opener.program));
    EXPECT_FALSE(OpenWebPage("http://example.test/\nx", opener.program));
    // A refused address and a missing opener both give false.
    EXPECT_FALSE(OpenWebPage("http://example.test/", opener.root / "missing-opener"));
}

}  // namespace
}  // namespace enqx
