#pragma once

#include <QByteArray>

// AES-256-CBC with PKCS#7 padding (OpenSSL EVP). Both the local value store
// and the server's request tokens use it.
class AesCipher
{
public:
    // key: 32 bytes, iv: 16 bytes. A plain text whose length is a multiple of
    // 16 gains a whole block of padding. Empty result on failure.
    static QByteArray Encrypt(const QByteArray &plain, const QByteArray &key, const QByteArray &iv);

    // Reverse of Encrypt. False (and empty output) when the cipher text is not
    // whole blocks or its padding is wrong.
    static bool Decrypt(const QByteArray &cipher, const QByteArray &key, const QByteArray &iv,
                        QByteArray *plain);
};
