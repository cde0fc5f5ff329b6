#pragma once

#include <string>
#include <utility>
#include <vector>

using ParameterList = std::vector<std::pair<std::string, std::string>>;

// Opens the "token" of a request address: standard Base64, AES-256-CBC with
// PKCS#7 padding under the school's fixed key and vector, then the query text
// "name=value&...&sign=<md5>" whose signature is the MD5 of every name and
// value in order followed by the signing suffix.
class TokenCodec
{
public:
    enum class Status { Ok, Missing, BadBase64, BadCipher, NoSignature, BadSignature };

    struct Result {
        Status status = Status::Missing;
        ParameterList parameters; // in the order they were sent, without "sign"
        std::string queryText; // the decrypted text, when decryption worked
    };

    static Result Decode(const std::string &token);

    // Builds a token; the server needs it only for links inside its pages.
    static std::string Encode(const ParameterList &parameters);

    static std::string Md5Hex(const std::string &bytes);
    static bool Base64Decode(const std::string &text, std::string &bytes);
    static std::string Base64Encode(const std::string &bytes);
    static bool Decrypt(const std::string &cipher, std::string &plain);
    static std::string Encrypt(const std::string &plain);
    static std::string SignatureOf(const ParameterList &parameters);

private:
    static bool SplitSigned(const std::string &body, const std::string &signature, ParameterList &parameters);
};
