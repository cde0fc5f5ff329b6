/*
 * Wraps OpenSSL's EVP interface for one-shot AES-256-CBC. Both public calls check key and IV
 * lengths, then run a single init, update and final on a fresh context, whose padding is EVP's
 * default PKCS#7. Encrypt reports failure with an empty array, Decrypt with false and a cleared
 * output.
 */
#include "store/AesCipher.h"

#include <QDebug>

#include <memory>
#include <openssl/evp.h>

namespace {
using ContextPointer = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

bool validKey(const QByteArray &key, const QByteArray &iv)
{
    if (key.size() != 32 || iv.size() != 16) {
        qDebug() << "AesCipher: key must be 32 bytes and iv 16 bytes, got" << key.size() << iv.size();
        return false;
    }
    return true;
}

bool run(bool encrypt, const QByteArray &input, const QByteArray &key, const QByteArray &iv,
         QByteArray *output)
{
    // The unique_ptr frees the context on every early return.
    ContextPointer context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context)
        return false;
    const auto *keyBytes = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *ivBytes = reinterpret_cast<const unsigned char *>(iv.constData());
    if (EVP_CipherInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, keyBytes, ivBytes, encrypt ? 1 : 0) != 1)
        return false;
    // One spare block is enough: encryption adds at most 16 bytes of padding and decryption only
    // shrinks; 32 plain bytes become 48 cipher bytes.
    QByteArray buffer(input.size() + 16, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(buffer.data());
    int written = 0;
    if (EVP_CipherUpdate(context.get(), out, &written,
                         reinterpret_cast<const unsigned char *>(input.constData()), input.size()) != 1)
        return false;
    int last = 0;
    // Final writes the padding block when encrypting; when decrypting it checks the padding and
    // strips it.
    if (EVP_CipherFinal_ex(context.get(), out + written, &last) != 1)
        return false;
    buffer.resize(written + last);
    *output = buffer;
    return true;
}
} // namespace

QByteArray AesCipher::Encrypt(const QByteArray &plain, const QByteArray &key, const QByteArray &iv)
{
    QByteArray cipher;
    if (!validKey(key, iv) || !run(true, plain, key, iv, &cipher)) {
        qDebug() << "AesCipher::Encrypt failed";
        return QByteArray();
    }
    return cipher;
}

bool AesCipher::Decrypt(const QByteArray &cipher, const QByteArray &key, const QByteArray &iv,
                        QByteArray *plain)
{
    plain->clear();
    if (!validKey(key, iv))
        return false;
    // Padded CBC cipher text is a non-zero whole number of blocks, so any other length is rejected
    // before OpenSSL runs.
    if (cipher.isEmpty() || cipher.size() % 16 != 0) {
        qDebug() << "AesCipher::Decrypt: not whole 16-byte blocks, length" << cipher.size();
        return false;
    }
    if (!run(false, cipher, key, iv, plain)) {
        qDebug() << "AesCipher::Decrypt: bad padding";
        plain->clear();
        return false;
    }
    return true;
}
