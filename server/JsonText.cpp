/*
 * Post-processes the compact text that nlohmann::json writes instead of serialising by hand: one
 * pass over it rewrites selected characters and escapes. MemberText reads a string member and
 * tolerates any other shape.
 */
#include "server/JsonText.h"

namespace JsonText {

std::string Dump(const Json &value)
{
    // Indent -1 gives compact output; error_handler_t::replace puts U+FFFD in place of invalid
    // UTF-8 instead of throwing.
    const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A backslash is only taken as an escape when a character follows it.
        if (c == '\\' && i + 1 < text.size()) {
            // An escape is copied whole, so that "\\<" is not taken for "<".
            const char next = text[++i];
            if (next == 'b')
                out += "\\u0008";
            else if (next == 'f')
                out += "\\u000c";
            else {
                out += c;
                out += next;
            }
        } else if (c == '<') {
            out += "\\u003c";
        } else if (c == '>') {
            out += "\\u003e";
        } else if (c == '&') {
            out += "\\u0026";
        } else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80'
                   && (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            // Line and paragraph separators end a string literal in older script engines.
            out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::string MemberText(const Json &object, const std::string &name)
{
    // Non-objects, missing members and non-string members all give an empty string, the same
    // result as an empty string value.
    if (!object.is_object())
        return std::string();
    const auto found = object.find(name);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

} // namespace JsonText
