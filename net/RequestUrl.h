#pragma once

#include <QMap>
#include <QString>
#include <QUrl>

// Request parameters, ordered by name (UTF-16 code units, case-sensitive):
// the order is part of the signature.
using RequestParameters = QMap<QString, QString>;

// The full signed address of a server request:
//   base + area + "/" + action + "/?token=" + Base64(AES(query + "&sign=" + md5)).
// Names and values go into the query text unescaped; only the encryption
// protects a value that holds "&" or "=".
QString BuildRequestUrl(const QString &base, const QString &area, const QString &action,
                        const RequestParameters &parameters);

// The four parameters every request carries: "usermark", "user" and "pwd"
// from the application values, and "timestamp" (milliseconds since the epoch).
RequestParameters CommonRequestParameters();

// The address as the network layer must get it: already encoded, so that the
// token's "+", "/" and "=" reach the server untouched.
QUrl RequestUrlFromText(const QString &address);
