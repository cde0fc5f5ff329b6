#include "player/VideoAddress.h"

#include <QFile>
#include <QUrlQuery>

#include <cctype>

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
    // Only whole pairs of hex digits: fromHex would skip anything else and
    // decode what remains into some other name.
    if (hex.size() % 2 != 0)
        return false;
    for (const QChar c : hex) {
        if (c.unicode() > 0x7f || !std::isxdigit(c.unicode()))
            return false;
    }
    const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
    // A NUL would end the name where it reaches the system.
    if (bytes.contains('\0'))
        return false;
    if (path)
        *path = QFile::decodeName(bytes);
    if (start)
        *start = offset;
    return true;
}
