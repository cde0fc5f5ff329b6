#include "player/movie/MovieInvoke.h"

#include <QDebug>
#include <QLocale>
#include <QXmlStreamReader>

namespace {

QString ArgumentXml(const QVariant &value)
{
    // Bool is checked before the numbers. Ints and long longs go out as doubles, and any other
    // type goes out as <null/>.
    switch (value.userType()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("<true/>") : QStringLiteral("<false/>");
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
        // The shortest text that reads back as the same number: fifteen
        // digits turned 0.1 + 0.2 into 0.3.
        return QStringLiteral("<number>%1</number>")
            .arg(QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest));
    case QMetaType::QString:
        return MovieInvoke::StringReply(value.toString());
    default:
        return QStringLiteral("<null/>");
    }
}

// Reads one value element (the reader stands on its start tag).
bool ReadArgument(QXmlStreamReader &reader, QVariant &value)
{
    const QStringRef tag = reader.name();
    if (tag == QLatin1String("number")) {
        bool ok = false;
        const double number = reader.readElementText().trimmed().toDouble(&ok);
        // A number that does not parse fails here, and Parse then drops the whole request.
        value = ok ? QVariant(number) : QVariant();
        return ok;
    }
    if (tag == QLatin1String("string")) {
        value = reader.readElementText();
        return true;
    }
    if (tag == QLatin1String("true") || tag == QLatin1String("false")) {
        value = tag == QLatin1String("true");
        reader.skipCurrentElement();
        return true;
    }
    // Any other tag, <null/> included, reads as an invalid variant and is skipped with its
    // content, but it still counts as one argument.
    value = QVariant();
    reader.skipCurrentElement();
    return true;
}

} // namespace

MovieInvoke MovieInvoke::Parse(const QString &request)
{
    MovieInvoke invoke;
    QXmlStreamReader reader(request);
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("invoke"))
        return invoke;
    invoke.name = reader.attributes().value(QLatin1String("name")).toString();
    invoke.returnType = reader.attributes().value(QLatin1String("returntype")).toString();
    while (reader.readNextStartElement()) {
        if (reader.name() != QLatin1String("arguments")) {
            reader.skipCurrentElement();
            continue;
        }
        while (reader.readNextStartElement()) {
            QVariant value;
            if (!ReadArgument(reader, value))
                return MovieInvoke();
            invoke.arguments.append(value);
        }
    }
    // A reader error anywhere, such as an unclosed tag, discards everything parsed so far.
    if (reader.hasError()) {
        qDebug() << "MovieInvoke: malformed request" << reader.errorString() << request;
        return MovieInvoke();
    }
    invoke.valid = !invoke.name.isEmpty();
    return invoke;
}

QString MovieInvoke::Request(const QString &name, const QVariantList &arguments, const QString &returnType)
{
    QString text = QStringLiteral("<invoke name=\"%1\" returntype=\"%2\"><arguments>")
                       .arg(name.toHtmlEscaped(), returnType.toHtmlEscaped());
    for (const QVariant &argument : arguments)
        text += ArgumentXml(argument);
    return text + QStringLiteral("</arguments></invoke>");
}

QString MovieInvoke::NumberReply(double value)
{
    // Plain decimal digits: the page reads replies with a pattern that has no
    // place for exponents or a minus sign.
    QString digits = QString::number(value < 0 ? 0.0 : value, 'f', 3);
    // 2.5 gives "2.500", which is trimmed to "2.5". 3 gives "3.000", then "3.", then "3". Negative
    // values become "0".
    while (digits.endsWith(QLatin1Char('0')))
        digits.chop(1);
    if (digits.endsWith(QLatin1Char('.')))
        digits.chop(1);
    return QStringLiteral("<number>%1</number>").arg(digits);
}

QString MovieInvoke::StringReply(const QString &value)
{
    return QStringLiteral("<string>%1</string>").arg(value.toHtmlEscaped());
}
