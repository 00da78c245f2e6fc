// SPDX-License-Identifier: MIT
// What is left out of a text that somebody else may read, and what stays.
#include "report/secrets.h"

#include <gtest/gtest.h>

namespace {

using report::withoutSecrets;

TEST(Secrets, AreLeftOut) {
    const std::pair<const char *, const char *> cases[] = {
        {"https://user:pa@ss@host/image", "https://***@host/image"},
        {"https://host/image?token=1&x=2 next", "https://host/image?*** next"},
        {"https://host/image#part", "https://host/image#***"},
        {R"({"url":"https://h/i?sig=1","next":"kept"})",
         R"({"url":"https://h/i?***","next":"kept"})"},
        {"a https://u:p@h/?q b https://h/i?q=1\nc", "a https://***@h/?*** b https://h/i?***\nc"},
        {"> Authorization: Basic YTpi\nHost: kept", "> Authorization:***\nHost: kept"},
        {"Set-Cookie: id=1; path=/\n", "Set-Cookie:***\n"},
        {R"(curl -H "X-Api-Key: 12" https://h)", R"(curl -H "X-Api-Key:***" https://h)"},
        {R"({"password":"a b","next":"kept"})", R"({"password":"***","next":"kept"})"},
        {R"("wifi_psk": "1", "n": 2)", R"("wifi_psk": "***", "n": 2)"},
        {"broker_password = one two\nport = 1", "broker_password = ***\nport = 1"},
        {"health = curl -u me:secret http://localhost/", "health = curl -u *** http://localhost/"},
        {"x -----BEGIN PRIVATE KEY-----\nMIIE\n-----END PRIVATE KEY-----\ny",
         "x -----BEGIN PRIVATE KEY-----***-----END PRIVATE KEY-----\ny"},
        {"-----BEGIN RSA PRIVATE KEY-----\nMIIE\ncut", "-----BEGIN RSA PRIVATE KEY-----***"},
    };
    for (const auto &[text, shown] : cases) {
        EXPECT_EQ(withoutSecrets(text), shown) << text;
        EXPECT_EQ(withoutSecrets(shown), shown) << "what was left out once";
    }
}

TEST(Secrets, AreNotHiddenBehindANul) {
    EXPECT_EQ(withoutSecrets(std::string("a\0https://u:p@h", 15)), "a https://***@h");
}

TEST(Secrets, AreNotTakenForWhatAMakerNeeds) {
    for (
        const char *text :
        {"serial = 123\nmodel = GW-1000\n", "https://files.example:8443/images/4QZ2.1.0.img",
         "key = /etc/otaSwAgent/root.key", "14:03:12 notice: otad: accepted, ticket 7: 4QZ2.1.0",
         R"({"seq":17,"event":"finished","reason":"the commit check says OTA_SW_COMMIT_COMPLETE"})",
         "-----BEGIN CERTIFICATE-----\nMIIE\n-----END CERTIFICATE-----\n"}) {
        EXPECT_EQ(withoutSecrets(text), text);
    }
}

TEST(Secrets, AreLeftOutOfALongTextInTime) {
    const std::string line = "GET https://user:word@host/image?token=1 password = x\n";
    std::string text;
    while (text.size() < 2U * 1024 * 1024) {
        text += line;
    }
    EXPECT_EQ(withoutSecrets(text).find("word@"), std::string::npos);
}

} // namespace
