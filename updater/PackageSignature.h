#pragma once

#include <string>

// Ed25519 signatures of the client package: the demo server signs with the
// private key, the updater program accepts only packages that verify against
// the public key built into it.
class PackageSignature
{
public:
    static constexpr std::size_t kPublicKeySize = 32;
    static constexpr std::size_t kSignatureSize = 64;

    // True only for a 64-byte signature of exactly these bytes by the key.
    static bool Verify(const std::string &data, const std::string &signature, const std::string &rawPublicKey);
    // Signature of the data with the private key in the PEM file; empty on failure.
    static std::string Sign(const std::string &data, const std::string &privateKeyPemPath);
    // The raw public half of the PEM private key; empty on failure.
    static std::string PublicKeyOf(const std::string &privateKeyPemPath);
    // Bytes from hexadecimal text; empty when the text is not hexadecimal.
    static std::string FromHex(const std::string &hex);
};
