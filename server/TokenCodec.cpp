/*
 * Turns request tokens into ordered name/value pairs and back. Decode takes standard Base64, then
 * AES-256-CBC under the fixed key and vector, then the trailing "sign=" field, in that order, and
 * gives each failing stage its own status. A value may itself hold "&" or "=", so SplitSigned
 * tries the possible ways of splitting the query and keeps the first one whose recomputed
 * signature matches. Encode runs the same stages in reverse, so anything it builds decodes to the
 * same parameters.
 */
#include "server/TokenCodec.h"

#include "updater/HexText.h"

#include <openssl/evp.h>

#include <cctype>
#include <functional>
#include <memory>
#include <set>

namespace
{

// Appended to the joined names and values before hashing, so both ends must use the same text or
// every signature check fails.
const char kSigningSuffix[] = "b39e0c";
// EVP_aes_256_cbc reads 32 bytes of key and 16 bytes of vector from these arrays. Encrypt and
// Decrypt share them, so tokens made under other values do not decrypt.
const unsigned char kPayloadKey[] = "Qm7#vK2p!Lx9%Tz4$Wn8^Rc5&Hy3*Jd6";
const unsigned char kPayloadIv[] = "h8S!q2W%e5R#t7Y$";

// A query text whose "&" and "=" are ambiguous (values may contain both) has
// several readings; the signature picks the one that was sent. Bound the search
// so that a hostile token cannot make a request expensive.
const int kMaxReadings = 4096;
// Bounds the recursion depth of the walk in SplitSigned, which goes one level deeper per segment.
const size_t kMaxSegments = 256;

// The cast keeps negative chars (bytes above 127) out of isxdigit, where they would be undefined
// behaviour.
bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

std::string Lower(std::string text)
{
    for (auto &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

} // namespace

// The MD5 digest is 16 bytes, and its hex form is the 32-digit signature that Decode expects after
// "sign=".
std::string TokenCodec::Md5Hex(const std::string &bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    return HexText::FromBytes(digest, length);
}

// Rejects anything other than full 4-character groups from the standard alphabet before OpenSSL
// sees it. For example, "QQ==" decodes to 3 bytes, and the two "=" bring it down to 1 byte. Empty
// text is rejected.
bool TokenCodec::Base64Decode(const std::string &text, std::string &bytes)
{
    bytes.clear();
    if (text.empty() || text.size() % 4 != 0)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool padding = c == '=';
        if (padding) {
            // Only the last one or two characters may be padding.
            if (i < text.size() - 2 || (i == text.size() - 2 && text.back() != '='))
                return false;
            continue;
        }
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/')
            return false;
    }
    std::string out(text.size() / 4 * 3, '\0');
    const int written = EVP_DecodeBlock(reinterpret_cast<unsigned char *>(&out[0]),
        reinterpret_cast<const unsigned char *>(text.data()), static_cast<int>(text.size()));
    if (written < 0)
        return false;
    // EVP_DecodeBlock counts the bytes that "=" padding stands for.
    size_t length = static_cast<size_t>(written);
    if (text[text.size() - 1] == '=')
        --length;
    if (text[text.size() - 2] == '=')
        --length;
    out.resize(length);
    bytes = std::move(out);
    return true;
}

std::string TokenCodec::Base64Encode(const std::string &bytes)
{
    // Each 3 input bytes become 4 characters, plus one for the NUL that EVP_EncodeBlock writes.
    // For example, 5 bytes give 8 characters in a 9-byte buffer. The resize drops the NUL.
    std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(&out[0]),
        reinterpret_cast<const unsigned char *>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return out;
}

bool TokenCodec::Decrypt(const std::string &cipher, std::string &plain)
{
    plain.clear();
    if (cipher.empty() || cipher.size() % 16 != 0)
        return false;
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context
        || EVP_DecryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, kPayloadKey, kPayloadIv) != 1)
        return false;
    // DecryptUpdate may write up to one block beyond the input, so the buffer gets 16 spare bytes.
    std::string out(cipher.size() + 16, '\0');
    int length = 0;
    int finalLength = 0;
    if (EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char *>(&out[0]), &length,
            reinterpret_cast<const unsigned char *>(cipher.data()), static_cast<int>(cipher.size()))
        != 1)
        return false;
    // Fails on a wrong PKCS#7 padding, which is what a forged or cut token gives.
    if (EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char *>(&out[length]), &finalLength)
        != 1)
        return false;
    out.resize(static_cast<size_t>(length + finalLength));
    plain = std::move(out);
    return true;
}

std::string TokenCodec::Encrypt(const std::string &plain)
{
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context
        || EVP_EncryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, kPayloadKey, kPayloadIv) != 1)
        return std::string();
    // PKCS#7 always adds 1 to 16 bytes of padding, so 32 spare bytes cover the update and the
    // final block. Any OpenSSL failure gives an empty string.
    std::string out(plain.size() + 32, '\0');
    int length = 0;
    int finalLength = 0;
    if (EVP_EncryptUpdate(context.get(), reinterpret_cast<unsigned char *>(&out[0]), &length,
            reinterpret_cast<const unsigned char *>(plain.data()), static_cast<int>(plain.size()))
            != 1
        || EVP_EncryptFinal_ex(context.get(), reinterpret_cast<unsigned char *>(&out[length]), &finalLength)
            != 1)
        return std::string();
    out.resize(static_cast<size_t>(length + finalLength));
    return out;
}

// Names and values are joined with no separator in list order. For example, {("a","1"),("b","2")}
// hashes "a1b2" plus the suffix. A change of order or any split between name and value changes the
// signature.
std::string TokenCodec::SignatureOf(const ParameterList &parameters)
{
    std::string text;
    for (const auto &parameter : parameters)
        text += parameter.first + parameter.second;
    return Md5Hex(text + kSigningSuffix);
}

std::string TokenCodec::Encode(const ParameterList &parameters)
{
    // With no parameters the query starts with "&sign=". Decode accepts that form as an empty
    // body.
    std::string query;
    for (const auto &parameter : parameters) {
        if (!query.empty())
            query += '&';
        query += parameter.first + '=' + parameter.second;
    }
    query += "&sign=" + SignatureOf(parameters);
    return Base64Encode(Encrypt(query));
}

bool TokenCodec::SplitSigned(const std::string &body, const std::string &signature, ParameterList &parameters)
{
    parameters.clear();
    // An empty body can only mean no parameters, so it matches only the signature of the empty
    // list.
    if (body.empty())
        return SignatureOf(parameters) == signature;

    // Splits on every "&" without regard to meaning. For example, "a=x&y&b=2" gives "a=x", "y" and
    // "b=2".
    std::vector<std::string> segments;
    size_t start = 0;
    while (true) {
        const size_t end = body.find('&', start);
        segments.push_back(body.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    // A segment can open a parameter when it has a non-empty name before "=".
    const auto canOpen = [](const std::string &segment) {
        const size_t equals = segment.find('=');
        return equals != std::string::npos && equals > 0;
    };
    // Only a later segment can be glued onto a previous value, so the first segment must open a
    // parameter.
    if (!canOpen(segments.front()))
        return false;
    // The walk recurses once per segment; a request address is at most a few
    // kilobytes, and no client sends more pieces than this.
    if (segments.size() > kMaxSegments)
        return false;

    int readings = 0;
    ParameterList current;
    std::set<std::string> names;
    // Backtracks over the choice made for each segment. For "a=x&y&b=2", "y" cannot open, so it
    // extends a to "x&y". "b=2" can either open b or extend a to "x&y&b=2". The signature picks
    // between the two readings, and the first match wins.
    std::function<bool(size_t)> walk = [&](size_t index) -> bool {
        if (index == segments.size()) {
            // Counts complete readings only; the check further down stops new branches once the
            // limit is reached.
            ++readings;
            if (SignatureOf(current) == signature) {
                parameters = current;
                return true;
            }
            return false;
        }
        if (readings >= kMaxReadings)
            return false;
        const std::string &segment = segments[index];
        // First reading: the segment opens a new parameter (the usual case).
        if (canOpen(segment)) {
            const size_t equals = segment.find('=');
            const std::string name = segment.substr(0, equals);
            // A name that already appears in this reading cannot open again, so a reading never
            // holds the same name twice.
            if (names.insert(name).second) {
                current.emplace_back(name, segment.substr(equals + 1));
                if (walk(index + 1))
                    return true;
                current.pop_back();
                names.erase(name);
            }
        }
        // Second reading: the "&" belonged to the previous value. The deeper
        // walk may grow the list and move its elements, so the value is found
        // again by its position afterwards, never kept by reference.
        if (index > 0 && !current.empty()) {
            const size_t last = current.size() - 1;
            const size_t previousLength = current[last].second.size();
            current[last].second += '&' + segment;
            if (walk(index + 1))
                return true;
            // Undoes the append by cutting back to the saved length, which restores the value for
            // the next branch.
            current[last].second.resize(previousLength);
        }
        return false;
    };
    return walk(0);
}

TokenCodec::Result TokenCodec::Decode(const std::string &token)
{
    Result result;
    if (token.empty()) {
        result.status = Status::Missing;
        return result;
    }
    std::string cipher;
    if (!Base64Decode(token, cipher)) {
        result.status = Status::BadBase64;
        return result;
    }
    // On failure, Decrypt leaves queryText empty. On success, queryText holds the text even when a
    // later check fails.
    if (!Decrypt(cipher, result.queryText)) {
        result.status = Status::BadCipher;
        return result;
    }
    const std::string &text = result.queryText;
    static const std::string marker = "sign=";
    // The signature is always the last parameter and always 32 hexadecimal digits.
    const size_t signatureLength = 32;
    // "sign=" plus 32 digits makes 37 characters, which must be the exact end of the text.
    const size_t tail = marker.size() + signatureLength;
    if (text.size() < tail) {
        result.status = Status::NoSignature;
        return result;
    }
    const size_t markerAt = text.size() - tail;
    // The marker must either open the text or follow an "&". Otherwise a value that merely ends in
    // "sign=..." would be taken for the signature field.
    if (text.compare(markerAt, marker.size(), marker) != 0 || (markerAt > 0 && text[markerAt - 1] != '&')) {
        result.status = Status::NoSignature;
        return result;
    }
    // Lowering first lets upper-case hex digits through the digit check.
    const std::string signature = Lower(text.substr(markerAt + marker.size()));
    for (char c : signature) {
        if (!IsHexDigit(c)) {
            result.status = Status::NoSignature;
            return result;
        }
    }
    // Drops the "&" in front of "sign="; a marker at position 0 leaves an empty body.
    const std::string body = markerAt > 0 ? text.substr(0, markerAt - 1) : std::string();
    if (!SplitSigned(body, signature, result.parameters)) {
        result.status = Status::BadSignature;
        // Callers never see parameters when the signature check fails.
        result.parameters.clear();
        return result;
    }
    result.status = Status::Ok;
    return result;
}
