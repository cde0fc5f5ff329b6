#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

// The school's request address written for these tests from the wire format
// alone (not the client's code), so the server is checked against an
// independent encoder: "name=value&...&sign=<md5>" → AES-256-CBC → Base64.
namespace SchoolRequest
{

using Parameters = QList<QPair<QString, QString>>;

// The four common parameters for a student, timestamp = now + offsetMs.
Parameters Common(const QString &user, const QString &password, qint64 offsetMs = 0);
// Sorted by name (UTF-16 code units), as the client orders its map.
Parameters Sorted(Parameters parameters);
QByteArray QueryText(const Parameters &parameters);
QByteArray Signature(const Parameters &parameters);
QByteArray Encrypt(const QByteArray &plain, const QByteArray &key = QByteArray());
QString Token(const Parameters &parameters);
QString Address(
    const QString &base, const QString &area, const QString &action, const Parameters &parameters);

// Plain GET; the body, or empty on a network error (`status` gets the HTTP status).
QByteArray Get(const QString &url, int *status = nullptr, QString *error = nullptr, int timeoutMs = 20000);
// GET and parse as a JSON object (empty when not JSON).
QJsonObject GetJson(const QString &url);

} // namespace SchoolRequest
