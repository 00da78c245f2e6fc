// SPDX-License-Identifier: MIT
#include "report/secrets.h"

#include <array>
#include <regex.h>
#include <stdexcept>

namespace report {
namespace {

constexpr const char *kHidden = "***";

// What stands in the first parentheses stays.
constexpr std::array kPatterns = {
    // https://host/image?token=1
    R"re((://[^?#[:space:]"'<>]*[?#])[^[:space:]"'<>]+)re",
    // Authorization: Bearer 1
    R"re(((authorization|cookie|x-[a-z-]*(key|token))["']?[[:space:]]*:)[^"']*)re",
    // "token":"1", token = "1 2"
    R"re((([a-z0-9_-]*(password|passwd|passphrase|secret|token|api_?key|psk)[a-z0-9_-]*)"?[[:space:]]*[=:][[:space:]]*")[^"]*)re",
    // token = 1 2
    R"re((([a-z0-9_-]*(password|passwd|passphrase|secret|token|api_?key|psk)[a-z0-9_-]*)"?[[:space:]]*[=:][[:space:]]*)[^"[:space:]][^"]*)re",
    // curl -u user:password
    R"re(([[:space:]](-u|--user|--password|--pass|--token)[[:space:]=]+)[^[:space:]]+)re",
};
// https://user:password@host
constexpr const char *kUser = R"re((://)[^/?#[:space:]"'<>]*@)re";

class Pattern {
  public:
    explicit Pattern(const char *text) {
        if (regcomp(&compiled_, text, REG_EXTENDED | REG_ICASE | REG_NEWLINE) != 0) {
            throw std::logic_error(std::string("no pattern: ") + text);
        }
    }
    ~Pattern() { regfree(&compiled_); }
    Pattern(const Pattern &) = delete;
    Pattern &operator=(const Pattern &) = delete;

    std::string hide(const std::string &text, const char *behind = "") const {
        std::string shown;
        std::array<regmatch_t, 2> found{};
        const char *rest = text.c_str();
        int flags = 0;
        while (regexec(&compiled_, rest, found.size(), found.data(), flags) == 0) {
            shown.append(rest, static_cast<std::size_t>(found[1].rm_eo));
            shown += kHidden;
            shown += behind;
            rest += found[0].rm_eo;
            flags = REG_NOTBOL;
        }
        return shown + rest;
    }

  private:
    regex_t compiled_{};
};

// As it lies in a file, or with its line ends spelled out in JSON.
std::string withoutPrivateKeys(std::string text) {
    constexpr const char *kBegin = "PRIVATE KEY-----";
    constexpr const char *kEnd = "-----END";
    std::size_t from = 0;
    while ((from = text.find(kBegin, from)) != std::string::npos) {
        from += std::char_traits<char>::length(kBegin);
        const std::size_t end = text.find(kEnd, from);
        text.replace(from, end == std::string::npos ? end : end - from, kHidden);
        const std::size_t next = text.find(kBegin, from);
        from = next == std::string::npos ? text.size() : next + 1;
    }
    return text;
}

} // namespace

std::string withoutSecrets(std::string text) {
    for (char &byte : text) {
        byte = byte == '\0' ? ' ' : byte; // the patterns end at one
    }
    text = Pattern(kUser).hide(withoutPrivateKeys(std::move(text)), "@");
    for (const char *pattern : kPatterns) {
        text = Pattern(pattern).hide(text);
    }
    return text;
}

} // namespace report
