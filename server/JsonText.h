#pragma once

#include <nlohmann/json.hpp>

#include <string>

// Replies and log lines: objects keep their members in insertion order, so
// replies read the same every time.
using Json = nlohmann::ordered_json;

namespace JsonText {

// The compact text of a value. Invalid UTF-8 becomes U+FFFD rather than an
// exception (request parameters end up in the log), and "<", ">", "&",
// U+2028 and U+2029 are escaped, so the text can also sit inside an HTML
// script; \b and \f are written as \u0008 and \u000c.
std::string Dump(const Json &value);

// The text of a string member, or empty when there is none or it is not text.
std::string MemberText(const Json &object, const std::string &name);

} // namespace JsonText
