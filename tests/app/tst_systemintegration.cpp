/*
 * Checks autostart and file association. init gives each test a fresh TestEnvironment, and the
 * entries are read under its config and share paths. Switching a feature on must write an Exec
 * that names the running test binary in quotes. Switching it off must remove what was written and
 * leave other programs' lines in mimeapps.list exactly as they were.
 */
#include "platform/AutoStart.h"
#include "platform/FileAssociation.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestFiles.h"

#include <QFile>
#include <QtTest>

class TestSystemIntegration : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_env.reset(new TestEnvironment); }

    void autoStartRoundTrip()
    {
        // A fresh environment holds no autostart entry, so the feature starts off.
        QVERIFY(!IsAutoStart());
        SetAutoStart(true);
        QVERIFY(IsAutoStart());
        const QByteArray entry = ReadTestFile(m_env->path(QStringLiteral("config/autostart/vantro.desktop")));
        QVERIFY(entry.contains("Exec=\"" + QCoreApplication::applicationFilePath().toUtf8() + "\""));
        SetAutoStart(false);
        QVERIFY(!IsAutoStart());
        QVERIFY(!QFile::exists(m_env->path(QStringLiteral("config/autostart/vantro.desktop"))));
    }

    void autoStartEntryWhoseProgramIsGoneIsOff()
    {
        const QString entry = m_env->path(QStringLiteral("config/autostart/vantro.desktop"));
        QDir().mkpath(QFileInfo(entry).path());
        QFile file(entry);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file exists, but its Exec names a program that is not there, and such an entry must
        // read as off.
        file.write("[Desktop Entry]\nExec=\"/nonexistent/vantro\"\n");
        file.close();
        QVERIFY(!IsAutoStart());
    }

    void fileAssociationRoundTripKeepsOtherDefaults()
    {
        const QString mimeApps = m_env->path(QStringLiteral("config/mimeapps.list"));
        // Defaults and added associations of other programs, which must survive switching on and
        // then off byte for byte.
        const QByteArray others = "[Default Applications]\ntext/plain=editor.desktop\n\n[Added Associations]\n"
                                  "image/png=viewer.desktop;\n";
        QFile file(mimeApps);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(others);
        file.close();

        QVERIFY(!IsFileAssociated());
        SetFileAssociation(true);
        QVERIFY(IsFileAssociated());
        const QByteArray withOurs = ReadTestFile(mimeApps);
        QVERIFY(withOurs.contains("text/plain=editor.desktop"));
        QVERIFY(withOurs.contains("image/png=viewer.desktop;"));
        QVERIFY(withOurs.contains("application/x-vantro=vantro-open.desktop"));
        const QByteArray entry = ReadTestFile(m_env->path(QStringLiteral("share/applications/vantro-open.desktop")));
        QVERIFY(entry.contains("Exec=\"" + QCoreApplication::applicationFilePath().toUtf8() + "\" %f"));
        // The MIME package must carry the glob pattern for the lesson files.
        QVERIFY(ReadTestFile(m_env->path(QStringLiteral("share/mime/packages/vantro.xml"))).contains("*.vantro"));

        // A second switch-on must not add a second association line.
        SetFileAssociation(true); // twice leaves one line
        QCOMPARE(ReadTestFile(mimeApps).count("application/x-vantro="), 1);

        SetFileAssociation(false);
        QVERIFY(!IsFileAssociated());
        // After switching off, mimeapps.list must equal its former bytes exactly.
        QCOMPARE(ReadTestFile(mimeApps), others);
        QVERIFY(!QFile::exists(m_env->path(QStringLiteral("share/applications/vantro-open.desktop"))));
        QVERIFY(!QFile::exists(m_env->path(QStringLiteral("share/mime/packages/vantro.xml"))));
    }

    void associationWithoutAnyMimeAppsFile()
    {
        // With no mimeapps.list in the environment at all, switching on and off must still take
        // effect.
        SetFileAssociation(true);
        QVERIFY(IsFileAssociated());
        SetFileAssociation(false);
        QVERIFY(!IsFileAssociated());
    }

private:
    QScopedPointer<TestEnvironment> m_env;
};

QTEST_GUILESS_MAIN(TestSystemIntegration)
#include "tst_systemintegration.moc"
#include "tests/support/TestFiles.h"
