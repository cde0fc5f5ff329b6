#pragma once

#include <QString>
#include <QTemporaryDir>

// Gives a test its own data folder (VANTRO_DATA_DIR), XDG config and data
// homes and runtime directory inside one temporary folder, removed at the end,
// so tests never touch a real student's files or each other's.
class TestEnvironment
{
public:
    TestEnvironment();

    QString root() const { return m_root.path(); }
    QString dataDir() const { return m_root.path() + QStringLiteral("/data"); }
    QString path(const QString &relative) const { return m_root.path() + QLatin1Char('/') + relative; }

    // Logs in as the user for the record operations (application value "userName").
    static void UseUser(const QString &userName);

private:
    QTemporaryDir m_root;
};
