/*
 * Json holds one tagged value: m_type picks which of the scalar fields, the item vector or the
 * member list is meaningful. The builders (MakeArray, MakeObject, Push, Set) switch the type as
 * they go. Dump walks the tree recursively through DumpTo into one string, and every string and
 * key passes through Quote for escaping and UTF-8 repair.
 */
#include "server/Json.h"

#include <cmath>
#include <cstdio>

Json Json::MakeArray()
{
    Json value;
    value.m_type = Type::Array;
    return value;
}

Json Json::MakeObject()
{
    Json value;
    value.m_type = Type::Object;
    return value;
}

Json &Json::Push(Json value)
{
    // Push turns any value into an array; scalar fields are left in place but are no longer
    // dumped.
    m_type = Type::Array;
    m_items.push_back(std::move(value));
    return *this;
}

// A linear search replaces a member in place, so setting "a", "b", then "a" again still dumps "a"
// first, with its new value; the cost grows with the member count.
Json &Json::Set(const std::string &name, Json value)
{
    m_type = Type::Object;
    for (auto &member : m_members) {
        if (member.first == name) {
            member.second = std::move(value);
            return *this;
        }
    }
    m_members.emplace_back(name, std::move(value));
    return *this;
}

// Looks only at the member list, whatever m_type says.
const Json *Json::Find(const std::string &name) const
{
    for (const auto &member : m_members) {
        if (member.first == name)
            return &member.second;
    }
    return nullptr;
}

std::string Json::Dump() const
{
    std::string out;
    DumpTo(out);
    return out;
}

void Json::DumpTo(std::string &out) const
{
    switch (m_type) {
    case Type::Null:
        out += "null";
        break;
    case Type::Bool:
        out += m_bool ? "true" : "false";
        break;
    case Type::Int:
        out += std::to_string(m_int);
        break;
    case Type::Double: {
        // JSON has no NaN or infinity, so those values are written as null.
        if (!std::isfinite(m_double)) {
            out += "null";
            break;
        }
        char buffer[64];
        // %.17g prints enough digits for the double to read back unchanged, e.g. 0.1 prints as
        // 0.10000000000000001.
        std::snprintf(buffer, sizeof buffer, "%.17g", m_double);
        out += buffer;
        break;
    }
    case Type::String:
        out += Quote(m_string);
        break;
    case Type::Array: {
        out += '[';
        bool first = true;
        for (const auto &item : m_items) {
            if (!first)
                out += ',';
            first = false;
            item.DumpTo(out);
        }
        out += ']';
        break;
    }
    case Type::Object: {
        out += '{';
        bool first = true;
        for (const auto &member : m_members) {
            if (!first)
                out += ',';
            first = false;
            out += Quote(member.first);
            out += ':';
            member.second.DumpTo(out);
        }
        out += '}';
        break;
    }
    }
}

namespace
{

// Length of the valid UTF-8 sequence at text[i], or 0 when it is not valid.
size_t Utf8SequenceLength(const std::string &text, size_t i)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t length = 0;
    unsigned int codePoint = 0;
    // Leads C0, C1, F5–FF and continuation bytes 80–BF are refused here: they are overlong
    // two-byte forms, code points past U+10FFFF, or not lead bytes at all.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (byte(i + k) & 0x3F);
    }
    // Overlong three- and four-byte forms and the surrogates D800–DFFF are refused; e.g. E0 80 80
    // decodes to 0 and gives length 0.
    if ((length == 3 && codePoint < 0x800) || (length == 4 && (codePoint < 0x10000 || codePoint > 0x10FFFF))
        || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

std::string Json::Quote(const std::string &text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    // ASCII bytes are escaped case by case, and bytes from 0x80 upward are checked as UTF-8
    // sequences.
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '<':
                out += "\\u003c";
                break;
            case '>':
                out += "\\u003e";
                break;
            case '&':
                out += "\\u0026";
                break;
            default:
                if (c < 0x20) {
                    char buffer[8];
                    std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                    out += buffer;
                } else {
                    out += static_cast<char>(c);
                }
            }
            ++i;
            continue;
        }
        const size_t length = Utf8SequenceLength(text, i);
        // Only one byte is replaced per bad spot, and the scan resumes at the next byte. A
        // truncated E2 80 at the end of the text therefore gives two U+FFFD: E2 lacks room for
        // three bytes, and 80 is no lead.
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else if (length == 3 && text.compare(i, 2, "\xE2\x80") == 0
            && (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            // Line and paragraph separators end a string literal in older script engines.
            out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += length;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    out += '"';
    return out;
}
