// Settings documents a careless or hostile user can hand to the open entry point: deep nesting,
// huge strings, broken surrogates, numbers beyond range. Each gives a clear status and nothing
// crashes, also on 32-bit Windows with its smaller thread stacks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver_fixture.h"
#include "wide_text.h"

namespace {

using namespace testsupport;

// The default document with one member's value replaced (or added) by raw JSON text.
std::u16string WithMember(const std::string& key, const std::string& rawValue) {
    SettingsOptions options;
    // extraMembers is raw text spliced into the default document, hence the leading comma before
    // the quoted key.
    options.extraMembers = ",\"" + key + "\":" + rawValue;
    std::u16string document = SettingsDocument(options);
    return document;
}

// Replaces only the first occurrence. If from is absent, the text comes back unchanged, and the
// case would quietly test the default document. "Long1":60 becomes 2147483648, one past the
// largest 32-bit signed value.
std::u16string Replaced(std::u16string text, const std::u16string& from, const std::u16string& to) {
    const std::size_t at = text.find(from);
    if (at != std::u16string::npos) text.replace(at, from.size(), to);
    return text;
}

// Puts a raw code unit where the first '@' stands, so an unpaired surrogate sits in the document
// text itself rather than as a JSON escape. The text must hold an '@'.
std::u16string Units(std::u16string text, char16_t unit) {
    text[text.find(u'@')] = unit;
    return text;
}

TEST(HostileInput, SettingsDocumentsGetAClearStatus) {
    struct Case {
        const char* name;
        std::u16string document;
        int32_t status;  // 0 accepted, -1 rejected
    };
    // 100,000 openers and as many closers: well-formed but deep. It is accepted under an unknown
    // key and rejected as the document or as the certificate list.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    std::string deepObjects;
    // 50,000 {"a": openers, the value 1, then 50,000 closing braces.
    for (int i = 0; i < 50000; ++i) deepObjects += "{\"a\":";
    deepObjects += "1" + std::string(50000, '}');
    const std::vector<Case> cases = {
        {"100,000 nested arrays under an unknown key", WithMember("Deep", deep), 0},
        {"100,000 nested arrays as the document", W(deep), -1},
        {"50,000 nested objects under an unknown key", WithMember("Nested", deepObjects), 0},
        {"nested arrays as the certificate list",
         Replaced(WithMember("ca_file_path", "\"ca.pem\""), u"}",
                  W(",\"certificates\":" + deep + "}")),
         -1},
        {"10 MB string in an unused key",
         WithMember("Note", "\"" + std::string(10'000'000, 'n') + "\""), 0},
        {"lone low surrogate escape", WithMember("Note", R"("ab\udc00cd")"), -1},
        {"lone high surrogate escape", WithMember("Note", R"("ab\ud800")"), -1},
        {"high surrogate escape then a letter", WithMember("Note", R"("\ud800x")"), -1},
        {"reversed surrogate escapes", WithMember("Note", R"("\udc00\ud800")"), -1},
        {"lone low surrogate unit", Units(WithMember("Note", "\"a@\""), 0xDC00), -1},
        {"lone high surrogate unit", Units(WithMember("Note", "\"a@b\""), 0xD800), -1},
        {"a surrogate pair is fine", WithMember("Note", R"("\ud83d\ude00")"), 0},
        {"number beyond double", WithMember("Extra", "1e400"), -1},
        {"keep-alive beyond 32 bits",
         Replaced(SettingsDocument(), u"\"Long1\":60", u"\"Long1\":2147483648"), -1},
        {"keep-alive far below 32 bits",
         Replaced(SettingsDocument(), u"\"Long1\":60", u"\"Long1\":-1e300"), -1},
        {"byte order mark", u"\uFEFF" + SettingsDocument(), -1},
        {"zero unit inside", SettingsDocument().insert(1, 1, u'\0'), -1},
        {"empty text", u"", -1},
        {"only white space", u" \t\r\n", -1},
        {"truncated", SettingsDocument().substr(0, 40), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer is zero-filled so it still reads as a string even if the driver writes
        // nothing. The check below expects the version text for rejected documents too.
        char16_t version[16] = {};
        int32_t status = -99;
        // The return value and the status disagree in sign: an accepted document returns 1 with
        // status 0, and a rejected one returns 0 with status -1.
        const int32_t opened = UDrvOpenExt2W(0, c.document.c_str(), version, &status);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(opened, c.status == 0 ? 1 : 0);
        EXPECT_EQ(std::u16string(version), u"" MQTTDRV_VERSION_TEXT);
    }
    // Whatever came before, a good document still opens.
    EXPECT_EQ(OpenWithDocument(SettingsDocument()), 0);
}

}  // namespace
