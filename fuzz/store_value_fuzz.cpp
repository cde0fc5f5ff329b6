// A stored value as it comes out of a database file that anyone with the
// account's rights can edit: the BLOB is decrypted and read as a QDataStream
// variant. The first byte chooses whether the rest is the BLOB itself
// (padding and block checks) or the plain stream, encrypted here first so
// that the variant reader sees the fuzzer's bytes.
#include "store/AesCipher.h"
#include "store/KeyValueStore.h"
#include "store/ValueNames.h"

#include <QCoreApplication>
#include <QVariant>

#include <sanitizer/lsan_interface.h>

#include <cstddef>
#include <cstdint>

namespace {
bool g_readRanOutOfMemory = false;

// Quiet as the other targets, but notes the store giving up on a value
// that claimed more than memory holds.
void noteOutOfMemory(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (message.contains(QLatin1String("claims more entries than memory holds")))
        g_readRanOutOfMemory = true;
    if (type == QtFatalMsg)
        qt_message_output(type, QMessageLogContext(), message);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    qInstallMessageHandler(noteOutOfMemory);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static const QString keyName = ValueNames::kUserName;
    const QByteArray rest(reinterpret_cast<const char *>(data) + 1, int(size - 1));
    QByteArray blob = rest;
    if (data[0] & 1)
        blob = AesCipher::Encrypt(rest, StoredKey(keyName).toLatin1(), QByteArrayLiteral("QUIET_LOCAL_VALS"));
    // Qt's stream reader leaks a little of what it had built when an
    // allocation fails under it (the store catches the bad_alloc and treats
    // the value as missing); nothing outside Qt can free it. So every value
    // is read first with leak checks off, and one that did not take that path
    // is read again with them on.
    g_readRanOutOfMemory = false;
    __lsan_disable();
    (void)DecodeStoredValue(keyName, blob);
    __lsan_enable();
    if (g_readRanOutOfMemory)
        return 0;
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
