/*
 * Hashes the UTF-8 bytes with Qt's MD5 and hex-encodes the digest.
 */
#include "core/Md5Hex.h"

#include <QCryptographicHash>

QString Md5Hex(const QString &text)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}
