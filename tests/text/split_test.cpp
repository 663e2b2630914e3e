#include "text/split.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace mqttdrv {
namespace {

TEST(SplitTest, SplitsAtEverySeparatorAndJoinsBack) {
    struct Case {
        std::u16string text;
        std::vector<std::u16string_view> pieces;
    };
    const std::vector<Case> cases = {
        {u"", {}},
        {u"a", {u"a"}},
        {u"a|b|c", {u"a", u"b", u"c"}},
        {u"a||b", {u"a", u"", u"b"}},
        {u"|", {u"", u""}},
        {u"|a|", {u"", u"a", u""}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        const std::vector<std::u16string_view> pieces = SplitText(c.text, u'|');
        EXPECT_EQ(pieces, c.pieces);
        EXPECT_EQ(JoinText(pieces.begin(), pieces.end(), u'|'), c.text);
    }
    const std::vector<std::u16string_view> some = {u"x", u"y", u"z"};
    EXPECT_EQ(JoinText(some.begin() + 1, some.end(), u'\n'), u"y\nz");
    EXPECT_EQ(JoinText(some.begin(), some.begin(), u'\n'), u"");
}

}  // namespace
}  // namespace mqttdrv
