// The school server's replies as the client reads them: the envelope, the
// login's members and every "Data" member the client converts to text,
// numbers and flags (catalogue rows, history entries, download records).
#include "core/AppValues.h"
#include "net/HistoryList.h"
#include "net/LoginReply.h"
#include "net/ReplyEnvelope.h"
#include "store/ScriptConversions.h"
#include "store/ValueNames.h"
#include "fuzz/QuietLog.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QVariantMap>

#include <sanitizer/lsan_interface.h>

#include <cstddef>
#include <cstdint>

namespace {
void convertMembers(const QJsonObject &object)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        (void)JsonToText(it.value());
        (void)JsonToInt32(it.value());
        (void)JsonToBool(it.value());
        (void)it.value().toVariant();
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    // Qt's JSON reader leaks the first value of a key that comes twice in an
    // object when that value is an object or array ({"a":{},"a":1}); nothing
    // outside Qt can prevent it, so its allocations are not leak-checked.
    __lsan_disable();
    QJsonObject reply;
    (void)EvaluateReply(text, &reply);
    const LoginReply login(text);
    __lsan_enable();
    (void)ReplyCode(reply);

    (void)login.outcome();
    (void)login.message();
    (void)login.phone();
    (void)login.notice();
    (void)login.userCode();

    const QJsonValue payload = reply.value(QStringLiteral("Data"));
    convertMembers(payload.toObject());
    const QJsonArray rows = payload.toArray();
    for (const QJsonValue &row : rows)
        convertMembers(row.toObject());
    StoreHistoryList(payload);
    (void)AppValue(ValueNames::kHistoryList).toMap().size();
    return 0;
}
