#include "player/VideoAddress.h"

#include <QFile>
#include <QUrlQuery>

const QString &VideoAddress::Prefix()
{
    static const QString prefix = QStringLiteral("http://VIDEOPATH/");
    return prefix;
}

QString VideoAddress::ForPath(const QString &path)
{
    return Prefix() + QString::fromLatin1(QFile::encodeName(path).toHex());
}

bool VideoAddress::Parse(const QString &address, QString *path, quint64 *start)
{
    const int at = address.indexOf(Prefix(), 0, Qt::CaseInsensitive);
    if (at < 0)
        return false;
    const QString rest = address.mid(at + Prefix().size());
    const int queryAt = rest.indexOf(QLatin1Char('?'));
    const QString hex = queryAt < 0 ? rest : rest.left(queryAt);
    quint64 offset = 0;
    if (queryAt >= 0) {
        const QUrlQuery query(rest.mid(queryAt + 1));
        bool ok = false;
        offset = query.queryItemValue(QStringLiteral("start")).toULongLong(&ok);
        if (!ok)
            offset = 0;
    }
    if (path)
        *path = QFile::decodeName(QByteArray::fromHex(hex.toLatin1()));
    if (start)
        *start = offset;
    return true;
}
