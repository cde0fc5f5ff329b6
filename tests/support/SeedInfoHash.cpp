/*
 * Computes the SHA-1 of the exact bytes of the top-level "info" value in a bencoded dictionary.
 * BencodedEnd finds where one bencoded value ends, recursing into lists and dictionaries.
 * SeedInfoHash uses it to step key by key through the top-level dictionary, so only a real
 * top-level key is matched.
 */
#include "tests/support/SeedInfoHash.h"

#include <QCryptographicHash>

namespace {
// Where the bencoded value starting at `at` ends; -1 when it is malformed.
int BencodedEnd(const QByteArray &data, int at, int depth = 0)
{
    // The depth cap of 64 bounds recursion on deeply nested input; a start outside the data is
    // malformed.
    if (at < 0 || at >= data.size() || depth > 64)
        return -1;
    const char kind = data.at(at);
    if (kind == 'i') {
        // An integer ends at the first 'e' after 'i'; e.g. "i42e" at 0 finds 'e' at 3 and returns
        // 4, and the digits are not checked.
        const int end = data.indexOf('e', at);
        return end < 0 ? -1 : end + 1;
    }
    if (kind == 'l' || kind == 'd') {
        ++at;
        // A -1 from any child ends the loop, and the check below turns it into -1 for the whole
        // container.
        while (at >= 0 && at < data.size() && data.at(at) != 'e')
            at = BencodedEnd(data, at, depth + 1);
        return at < 0 || at >= data.size() ? -1 : at + 1;
    }
    // Anything else is a string "<length>:<bytes>"; e.g. "4:info" at 0 has its colon at 1 and
    // length 4, so it ends at 6.
    const int colon = data.indexOf(':', at);
    if (colon < 0)
        return -1;
    bool ok = false;
    const int length = data.mid(at, colon - at).toInt(&ok);
    return ok && length >= 0 && colon + 1 + length <= data.size() ? colon + 1 + length : -1;
}
} // namespace

QByteArray SeedInfoHash(const QByteArray &seed)
{
    if (!seed.startsWith('d'))
        return QByteArray();
    // Walk the top-level keys: "4:info" could also occur inside a value.
    int at = 1;
    while (at > 0 && at < seed.size() && seed.at(at) != 'e') {
        const int keyEnd = BencodedEnd(seed, at);
        if (keyEnd < 0)
            return QByteArray();
        // The whole key encoding is compared, so a longer key that starts with "info" does not
        // match.
        const bool isInfo = seed.mid(at, keyEnd - at) == "4:info";
        const int valueEnd = BencodedEnd(seed, keyEnd);
        if (valueEnd < 0)
            return QByteArray();
        if (isInfo)
            return QCryptographicHash::hash(seed.mid(keyEnd, valueEnd - keyEnd), QCryptographicHash::Sha1);
        at = valueEnd;
    }
    return QByteArray();
}
