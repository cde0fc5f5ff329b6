// A stored value as it comes out of a database file that anyone with the
// account's rights can edit: the BLOB is decrypted and read as a QDataStream
// variant. The first byte chooses whether the rest is the BLOB itself
// (padding and block checks) or the plain stream, encrypted here first so
// that the variant reader sees the fuzzer's bytes.
#include "fuzz/QuietLog.h"
#include "store/AesCipher.h"
#include "store/KeyValueStore.h"

#include <QCoreApplication>
#include <QVariant>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static const QString keyName = QStringLiteral("userName");
    const QByteArray rest(reinterpret_cast<const char *>(data) + 1, int(size - 1));
    QByteArray blob = rest;
    if (data[0] & 1)
        blob = AesCipher::Encrypt(rest, StoredKey(keyName).toLatin1(), QByteArrayLiteral("QUIET_LOCAL_VALS"));
    const QVariant value = DecodeStoredValue(keyName, blob);
    // What the callers do with a value: convert it to the type they expect.
    (void)value.toString();
    (void)value.toMap();
    (void)value.toList();
    (void)value.toInt();
    // A value that read back is written back the same way.
    if (value.isValid())
        (void)DecodeStoredValue(keyName, EncodeStoredValue(keyName, value));
    return 0;
}
