/*
 * Signs and verifies Ed25519 signatures with OpenSSL's one-shot EVP digest interface and reads
 * Ed25519 private keys from PEM files. Keys and digest contexts are held in unique_ptr wrappers
 * whose deleters call the OpenSSL free functions, so every early return releases them. Sign and
 * PublicKeyOf both load their key through ReadPrivateKey, while Verify builds its key from 32 raw
 * bytes.
 */
#include "updater/PackageSignature.h"

#include "updater/HexText.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <memory>

namespace {

struct KeyDeleter {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct ContextDeleter {
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Context = std::unique_ptr<EVP_MD_CTX, ContextDeleter>;

// Returns an empty Key when the file cannot be opened, holds no readable PEM private key, or holds
// a key of any type other than Ed25519.
Key ReadPrivateKey(const std::string &path)
{
    FILE *file = std::fopen(path.c_str(), "r");
    if (!file)
        return Key();
    Key key(PEM_read_PrivateKey(file, nullptr, nullptr, nullptr));
    std::fclose(file);
    if (key && EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519)
        return Key();
    return key;
}

} // namespace

bool PackageSignature::Verify(const std::string &data, const std::string &signature, const std::string &rawPublicKey)
{
    // Wrong lengths are rejected before OpenSSL is called; for example, a 63-byte signature
    // returns false at once.
    if (signature.size() != kSignatureSize || rawPublicKey.size() != kPublicKeySize)
        return false;
    Key key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                        reinterpret_cast<const unsigned char *>(rawPublicKey.data()),
                                        rawPublicKey.size()));
    Context context(EVP_MD_CTX_new());
    // Ed25519 takes no separate digest, so the digest argument is null and the data goes whole to
    // EVP_DigestVerify instead of through update steps.
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Only a return of 1 means a valid signature; 0 and negative error codes both give false.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(signature.data()),
                            signature.size(), reinterpret_cast<const unsigned char *>(data.data()), data.size())
        == 1;
}

std::string PackageSignature::Sign(const std::string &data, const std::string &privateKeyPemPath)
{
    Key key = ReadPrivateKey(privateKeyPemPath);
    Context context(EVP_MD_CTX_new());
    if (!key || !context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return std::string();
    std::string signature(kSignatureSize, '\0');
    // length is in-out: it passes the buffer size in and receives the signature's real length,
    // which the resize below then applies.
    std::size_t length = signature.size();
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char *>(&signature[0]), &length,
                       reinterpret_cast<const unsigned char *>(data.data()), data.size())
        != 1)
        return std::string();
    signature.resize(length);
    return signature;
}

std::string PackageSignature::PublicKeyOf(const std::string &privateKeyPemPath)
{
    Key key = ReadPrivateKey(privateKeyPemPath);
    if (!key)
        return std::string();
    std::string raw(kPublicKeySize, '\0');
    std::size_t length = raw.size();
    // As in Sign, length starts at the 32-byte buffer size and comes back as the number of bytes
    // written.
    if (EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char *>(&raw[0]), &length) != 1)
        return std::string();
    raw.resize(length);
    return raw;
}

std::string PackageSignature::FromHex(const std::string &hex)
{
    std::string bytes;
    // The result is whatever HexText::ToBytes left in bytes; its return value is not consulted.
    HexText::ToBytes(hex, bytes);
    return bytes;
}
