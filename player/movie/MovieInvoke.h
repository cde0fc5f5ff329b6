#pragma once

#include <QString>
#include <QVariantList>

// One ExternalInterface call in either direction: the page's requests to the
// movie and the movie's calls to the page share the <invoke> text form.
struct MovieInvoke
{
    QString name;
    QString returnType;
    QVariantList arguments;  // double, QString, bool or an invalid variant (null)
    bool valid = false;

    static MovieInvoke Parse(const QString &request);
    static QString Request(const QString &name, const QVariantList &arguments,
        const QString &returnType = QStringLiteral("xml"));

    static QString NumberReply(double value);
    static QString StringReply(const QString &value);
};
