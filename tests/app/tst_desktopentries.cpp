/*
 * Copies desktopentry_helper into folders whose names hold spaces, quotes, dollar signs,
 * backticks, backslashes, percent signs or Chinese characters, and runs it there to write the
 * autostart and association entries. Each entry must pass desktop-file-validate, and
 * DesktopEntryExec::Program must read the copied path back from its Exec line. When gio is
 * installed, GLib must also start that program through the entry. The helper then appends its own
 * path and arguments to the file named by VANTRO_LAUNCH_MARKER, ending with a "--" line.
 * readsEntriesOfEarlierVersions hands Program stored Exec values directly.
 */
#include "platform/DesktopEntryExec.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

// The client's autostart and association entries for programs installed under
// folder names with the characters the entry format gives a meaning to.
class TestDesktopEntries : public QObject
{
    Q_OBJECT

private:
    static QByteArray execValue(const QString &entryPath)
    {
        // The value of the first line that starts with "Exec=" is returned; an entry without one
        // gives an empty value.
        for (const QByteArray &line : ReadTestFile(entryPath).split('\n')) {
            if (line.startsWith("Exec="))
                return line.mid(5);
        }
        return QByteArray();
    }

    // GLib's own reading of the entry: it starts the program the Exec names.
    static QString launchedThrough(const TestEnvironment &env, const QString &entryPath, const QStringList &files)
    {
        const QString marker = env.path(QStringLiteral("launched.txt"));
        QFile::remove(marker);
        QProcess gio;
        QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
        variables.insert(QStringLiteral("VANTRO_LAUNCH_MARKER"), marker);
        gio.setProcessEnvironment(variables);
        gio.start(QStringLiteral("gio"), QStringList{QStringLiteral("launch"), entryPath} + files);
        // gio may return before the started program writes, so the marker is polled up to 300
        // times 100 ms, about 30 s, until it ends with the "--" line.
        if (!gio.waitForFinished(30000) || gio.exitCode() != 0)
            return QStringLiteral("gio failed: ") + QString::fromUtf8(gio.readAllStandardError());
        for (int i = 0; i < 300 && !ReadTestFile(marker).endsWith("--\n"); ++i)
            QTest::qWait(100);
        return QString::fromUtf8(ReadTestFile(marker));
    }

    // Switching the association on refreshes the MIME database in the
    // background; the test folder is removed only once that has finished.
    static void waitForMimeRefresh(const TestEnvironment &env)
    {
        const QString pattern = QStringLiteral("update-mime-database ") + env.path(QStringLiteral("share/mime"));
        // pgrep -f exits non-zero when no command line matches the pattern, which ends the wait;
        // after about 30 s the wait gives up silently.
        for (int i = 0; i < 300; ++i) {
            if (QProcess::execute(QStringLiteral("pgrep"), {QStringLiteral("-f"), pattern}) != 0)
                return;
            QTest::qWait(100);
        }
    }

private slots:
    void entriesNameTheProgram_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("space") << "my programs";
        QTest::newRow("double quote") << "say \"hi\"";
        QTest::newRow("dollar") << "cost$HOME";
        QTest::newRow("backtick") << "run `id`";
        // The C++ literal gives the folder back\slash\\twice, with one and then two backslashes.
        QTest::newRow("backslash") << "back\\slash\\\\twice";
        // Percent signs stand alone, before a field code letter and doubled, so each must be
        // escaped in the Exec value.
        QTest::newRow("percent") << "100% %f %%u";
        QTest::newRow("all together") << "a\"b$c`d\\e%f g";
        QTest::newRow("chinese") << "医学 课程";
    }

    void entriesNameTheProgram()
    {
        QFETCH(QString, folder);
        TestEnvironment env;
        const QString program = env.path(folder + QStringLiteral("/bin/vantro"));
        // Copying the helper makes its applicationFilePath the path under the odd folder, which
        // the entries must then name.
        QVERIFY(CopyExecutable(QCoreApplication::applicationDirPath() + QStringLiteral("/desktopentry_helper"), program));

        QProcess writer;
        writer.start(program, {QStringLiteral("--write-entries")});
        QVERIFY(writer.waitForFinished(30000));
        QCOMPARE(writer.exitCode(), 0);
        // The wait comes before any later check, because a failing check returns at once and env
        // then removes the folder while the refresh may still write in it.
        waitForMimeRefresh(env);
        // Both features read their own entries back as on.
        QCOMPARE(writer.readAllStandardOutput().trimmed(), QByteArray("1 1"));

        const QString autostart = env.path(QStringLiteral("config/autostart/vantro.desktop"));
        const QString association = env.path(QStringLiteral("share/applications/vantro-open.desktop"));
        for (const QString &entry : {autostart, association}) {
            QProcess validate;
            validate.start(QStringLiteral("desktop-file-validate"), {entry});
            QVERIFY2(validate.waitForFinished(30000), "desktop-file-validate (package desktop-file-utils) did not run");
            const QByteArray complaints = validate.readAllStandardOutput() + validate.readAllStandardError();
            // Any output fails the row, even a warning with exit code 0; the message shows the
            // entry and the complaints.
            QVERIFY2(validate.exitCode() == 0 && complaints.isEmpty(),
                     qPrintable(QString::fromUtf8(ReadTestFile(entry) + complaints)));
            QCOMPARE(DesktopEntryExec::Program(execValue(entry)), program);
        }
        // The association's Exec must end with the %f field code so that the opened file reaches
        // the program.
        QVERIFY(execValue(association).endsWith(" %f"));

        // GLib looks the program up before it undoes "%%", so it never starts
        // a program whose path holds a '%' (the entry itself is valid).
        if (folder.contains(QLatin1Char('%')))
            return;
        if (QStandardPaths::findExecutable(QStringLiteral("gio")).isEmpty())
            QSKIP("gio (package libglib2.0-bin) is not installed: the entries were not started through GLib");
        // Started with no files, the helper records only its own path and the end line.
        QCOMPARE(launchedThrough(env, autostart, {}), program + QStringLiteral("\n--\n"));
        // The lesson's name holds Chinese characters, a space and a dollar sign, which must reach
        // the program as one unchanged argument.
        const QString lesson = env.path(QStringLiteral("第一课 $x.vantro"));
        QVERIFY(WriteTestFile(lesson, "video"));
        QCOMPARE(launchedThrough(env, association, {lesson}), program + QLatin1Char('\n') + lesson + QStringLiteral("\n--\n"));
    }

    void readsEntriesOfEarlierVersions_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("program");
        QTest::newRow("quoted, nothing to escape") << QByteArray("\"/opt/vantro/bin/vantro\" %f") << "/opt/vantro/bin/vantro";
        QTest::newRow("bare") << QByteArray("/usr/bin/vantro") << "/usr/bin/vantro";
        // In the entry text this is "/opt/a\\$b/vantro" %f; Program must drop the escaping
        // backslashes and give /opt/a$b/vantro.
        QTest::newRow("escaped dollar") << QByteArray("\"/opt/a\\\\$b/vantro\" %f") << "/opt/a$b/vantro";
        // An unterminated quote and an empty value both give an empty program.
        QTest::newRow("unterminated quote") << QByteArray("\"/usr/bin/vantro") << QString();
        QTest::newRow("empty") << QByteArray() << QString();
    }

    void readsEntriesOfEarlierVersions()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, program);
        QCOMPARE(DesktopEntryExec::Program(stored), program);
    }
};

QTEST_GUILESS_MAIN(TestDesktopEntries)
#include "tst_desktopentries.moc"
