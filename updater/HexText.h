#pragma once

#include <string>

// Hexadecimal text of bytes and back, for digests, keys and escaped
// addresses. Plain C++ so that the updater library, the updater program and
// the demo server share it.
namespace HexText {

// 0–15 for a hexadecimal digit of either case, -1 otherwise.
inline int DigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Two digits per byte, lower case unless `upperCase`.
inline std::string FromBytes(const unsigned char *bytes, std::size_t size, bool upperCase = false)
{
    const char *digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

inline std::string FromBytes(const std::string &bytes, bool upperCase = false)
{
    return FromBytes(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), upperCase);
}

// The bytes of hexadecimal text; false (and `bytes` untouched) when the text
// has an odd length or a character that is not a digit.
inline bool ToBytes(const std::string &hex, std::string &bytes)
{
    if (hex.size() % 2 != 0)
        return false;
    std::string out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = DigitValue(hex[i]);
        const int low = DigitValue(hex[i + 1]);
        if (high < 0 || low < 0)
            return false;
        out.push_back(static_cast<char>(high * 16 + low));
    }
    bytes.swap(out);
    return true;
}

} // namespace HexText
