/*
 * Builds the Debian package with cpack in initTestCase, records its listed paths in m_contents and
 * unpacks it under m_root with dpkg -x. Most later slots only read those results. Slots check the
 * control fields, the dependencies against the libraries the binaries link, the shipped files, and
 * the desktop, changelog and manual files with external tools. The last slots run the unpacked
 * client and updater against a DemoServer. Each update slot unpacks its own named copy through
 * unpackCopy, so their changes stay apart. Slots that act as another user id need root and setpriv
 * and skip otherwise.
 */
#include "store/Database.h"
#include "store/SharedStore.h"
#include "store/ValueNames.h"
#include "tests/e2e/ClientAccount.h"
#include "tests/support/DemoServer.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>
#include <unistd.h>

// The package a student installs: built with cpack from this build folder,
// then read back with the Debian tools and unpacked into a scratch root the
// way dpkg would lay it out.
class TestDebPackage : public QObject
{
    Q_OBJECT

private:
    // Every process of a user id only this test runs as.
    static void stopProcessesOf(uid_t user)
    {
        // Each numeric entry under /proc is a process id, and its directory's owner is that
        // process's user id; every match gets SIGKILL. Non-numeric entries fail toInt and are
        // skipped.
        const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &entry : entries) {
            bool isProcess = false;
            const pid_t pid = entry.toInt(&isProcess);
            if (isProcess && QFileInfo(QStringLiteral("/proc/") + entry).ownerId() == user)
                ::kill(pid, SIGKILL);
        }
    }

    // Exit code and merged output of one tool run. The code stays -1 when the tool did not start,
    // did not finish in time, or did not exit normally.
    struct Result {
        int code = -1;
        QString output;
    };

    // Runs a program to completion and kills it after timeoutMs, five minutes by default. stdout
    // and stderr are merged, so error text ends up in output and can serve as an assertion
    // message.
    static Result run(const QString &program, const QStringList &arguments, int timeoutMs = 300000,
                      const QString &directory = QString())
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        if (!directory.isEmpty())
            process.setWorkingDirectory(directory);
        process.start(program, arguments);
        Result result;
        if (!process.waitForStarted()) {
            result.output = program + QStringLiteral(" did not start");
            return result;
        }
        if (!process.waitForFinished(timeoutMs)) {
            // The process is killed and then waited for, so it has ended before its partial output
            // is read.
            process.kill();
            process.waitForFinished();
            result.output = program + QStringLiteral(" did not finish: ") + QString::fromUtf8(process.readAll());
            return result;
        }
        result.output = QString::fromUtf8(process.readAll());
        result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return result;
    }

    // Reads one control field through dpkg-deb -f. If the tool fails, output holds its error text,
    // which then fails the comparison.
    QString field(const QString &name) const
    {
        return run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), m_package, name}).output.trimmed();
    }

    // Gives the action name of every request the demo server logged, in the order requestLog
    // returns them.
    static QStringList actions(const DemoServer &server)
    {
        QStringList list;
        for (const QJsonObject &entry : server.requestLog())
            list << entry.value("action").toString();
        return list;
    }

    // Scratch folder holding the cpack output, the unpacked root and every copy made by
    // unpackCopy.
    QTemporaryDir m_work;
    QString m_package;
    // Paths as absolute install paths: "./usr/bin/vantro -> target" in the listing becomes
    // "/usr/bin/vantro".
    QStringList m_contents;
    QString m_root;

private slots:
    void initTestCase()
    {
        QVERIFY(m_work.isValid());
        // cpack runs in the scratch folder with the build's CPackConfig.cmake and writes into
        // out/. Its timeout is 540000 ms, nine minutes.
        const Result built = run(QStringLiteral(VANTRO_CPACK_COMMAND),
                                 {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                                  QStringLiteral(VANTRO_BINARY_DIR "/CPackConfig.cmake"), QStringLiteral("-B"),
                                  m_work.path() + QStringLiteral("/out")},
                                 540000, m_work.path());
        QVERIFY2(built.code == 0, qPrintable(built.output));
        // The expected file name follows the name_version_architecture.deb pattern; its absence
        // fails with cpack's own output.
        m_package = m_work.path() + QStringLiteral("/out/vantro_" VANTRO_VERSION "_amd64.deb");
        QVERIFY2(QFileInfo::exists(m_package), qPrintable(built.output));

        const Result listed = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), m_package});
        QCOMPARE(listed.code, 0);
        // "drwxr-xr-x root/root 0 2026-12-12 20:30 ./usr/lib/vantro/bin/vantro[ -> target]"
        for (const QString &line : listed.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            // Blank-separated fields from the sixth on form the path, possibly followed by " ->
            // target" for a symlink. The target is cut off, a leading "./" loses its dot and a
            // directory's trailing slash is chopped.
            QString path = line.section(QLatin1Char(' '), 5, -1, QString::SectionSkipEmpty);
            path = path.section(QStringLiteral(" -> "), 0, 0);
            if (path.startsWith(QLatin1String("./")))
                path = path.mid(1);
            if (path.endsWith(QLatin1Char('/')))
                path.chop(1);
            m_contents << path;
        }

        m_root = m_work.path() + QStringLiteral("/root");
        // dpkg -x only extracts the files into m_root, which later slots inspect and run.
        const Result unpacked = run(QStringLiteral("dpkg"), {QStringLiteral("-x"), m_package, m_root});
        QVERIFY2(unpacked.code == 0, qPrintable(unpacked.output));
    }

    void controlFields_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("name") << "Package" << "vantro";
        QTest::newRow("version") << "Version" << VANTRO_VERSION;
        QTest::newRow("architecture") << "Architecture" << "amd64";
    }
    void controlFields()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(field(name), expected);
    }

    // What the program links (found by dpkg-shlibdeps) and what it loads at
    // run time, so an install on a fresh system pulls in everything.
    void dependencies_data()
    {
        QTest::addColumn<QString>("package");
        for (const char *name : {"libc6", "libstdc++6", "libqt5core5a", "libqt5widgets5", "libqt5webkit5",
                                 "libqt5sql5-sqlite", "libcurl", "libssl3"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void dependencies()
    {
        QFETCH(QString, package);
        // Depends is split at commas and at "|", so alternatives count too. The first word of each
        // entry is the package name, and any version constraint is dropped.
        const QString depends = field(QStringLiteral("Depends"));
        QStringList names;
        for (const QString &entry : depends.split(QRegularExpression(QStringLiteral("[,|]"))))
            names << entry.trimmed().section(QLatin1Char(' '), 0, 0);
        bool found = false;
        for (const QString &name : names)
            found = found || name == package || (name.startsWith(package) && name.at(package.size()).isDigit());
        QVERIFY2(found, qPrintable(depends));
    }

    // Every library the installed programs link directly belongs to a
    // package the client depends on (libmpv and libtorrent join in as soon as
    // the pages that use them are linked into the program).
    void linkedLibrariesAreDependencies_data()
    {
        QTest::addColumn<QString>("binary");
        QTest::newRow("program") << "/usr/lib/vantro/bin/vantro";
        QTest::newRow("updater library") << "/usr/lib/vantro/bin/libupkeeper.so";
        QTest::newRow("updater program") << "/usr/lib/vantro/bin/Updater";
    }
    // objdump -p lists each NEEDED library of the binary, and ldd gives the path it resolves to on
    // this system. dpkg -S then names the package that owns that path, and that package must
    // appear among the Depends names.
    void linkedLibrariesAreDependencies()
    {
        QFETCH(QString, binary);
        const QString depends = field(QStringLiteral("Depends"));
        QSet<QString> packages;
        for (const QString &entry : depends.split(QRegularExpression(QStringLiteral("[,|]"))))
            packages << entry.trimmed().section(QLatin1Char(' '), 0, 0);

        const Result headers = run(QStringLiteral("objdump"), {QStringLiteral("-p"), m_root + binary});
        QCOMPARE(headers.code, 0);
        const Result resolved = run(QStringLiteral("ldd"), {m_root + binary});
        QCOMPARE(resolved.code, 0);
        const QRegularExpression needed(QStringLiteral("^\\s*NEEDED\\s+(\\S+)$"), QRegularExpression::MultilineOption);
        int count = 0;
        // count rises on every NEEDED line, the skipped loader included, so the final check only
        // proves the header listing was not empty.
        for (auto match = needed.globalMatch(headers.output); match.hasNext(); ++count) {
            const QString library = match.next().captured(1);
            if (library.startsWith(QLatin1String("ld-linux")))
                continue; // the dynamic loader itself, part of libc6
            // Matches the ldd line "name => path" for this exact library; the name is escaped
            // because library names contain dots and may contain plus signs.
            const QRegularExpression line(QStringLiteral("^\\s*") + QRegularExpression::escape(library)
                                              + QStringLiteral(" => (\\S+)"),
                                          QRegularExpression::MultilineOption);
            const QString path = line.match(resolved.output).captured(1);
            QVERIFY2(!path.isEmpty(), qPrintable(library + QStringLiteral(" not found:\n") + resolved.output));
            // Merged /usr: dpkg knows a library under one of the two names.
            Result owner = run(QStringLiteral("dpkg"), {QStringLiteral("-S"), path});
            // If dpkg knows the path under none of its forms, the lookup goes on with the
            // canonical path, then with "/usr" put before a /lib path.
            if (owner.code != 0)
                owner = run(QStringLiteral("dpkg"), {QStringLiteral("-S"), QFileInfo(path).canonicalFilePath()});
            if (owner.code != 0 && path.startsWith(QLatin1String("/lib")))
                owner = run(QStringLiteral("dpkg"), {QStringLiteral("-S"), QStringLiteral("/usr") + path});
            QVERIFY2(owner.code == 0, qPrintable(path + QStringLiteral(": ") + owner.output));
            // dpkg -S prints "package: path" or "package:arch: path", so the text before the first
            // colon is the package name.
            const QString package = owner.output.section(QLatin1Char(':'), 0, 0).trimmed();
            QVERIFY2(packages.contains(package),
                     qPrintable(library + QStringLiteral(" comes from ") + package + QStringLiteral(", not in ") + depends));
        }
        QVERIFY(count > 0);
    }

    void contents_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("program") << "/usr/lib/vantro/bin/vantro";
        QTest::newRow("updater library beside it") << "/usr/lib/vantro/bin/libupkeeper.so";
        QTest::newRow("updater program beside it") << "/usr/lib/vantro/bin/Updater";
        QTest::newRow("launcher") << "/usr/bin/vantro";
        QTest::newRow("menu entry") << "/usr/share/applications/vantro.desktop";
        QTest::newRow("icon") << "/usr/share/icons/hicolor/scalable/apps/vantro.svg";
        QTest::newRow("file type") << "/usr/share/mime/packages/vantro.xml";
        QTest::newRow("metainfo") << "/usr/share/metainfo/org.vantro.client.metainfo.xml";
        QTest::newRow("copyright") << "/usr/share/doc/vantro/copyright";
        QTest::newRow("changelog") << "/usr/share/doc/vantro/changelog.gz";
        QTest::newRow("manual page") << "/usr/share/man/man1/vantro.1.gz";
    }
    void contents()
    {
        QFETCH(QString, path);
        // Paths are checked against the dpkg-deb listing, and on failure the whole listing is
        // printed.
        QVERIFY2(m_contents.contains(path), qPrintable(m_contents.join(QLatin1Char('\n'))));
    }

    void onlyTheClientIsShipped()
    {
        // Judges every listed path by its file name alone, directories included: nothing named
        // with demo, no tst_ or bench_ program and no .pem file may ship.
        for (const QString &path : qAsConst(m_contents)) {
            const QString name = QFileInfo(path).fileName();
            QVERIFY2(!name.contains(QLatin1String("demo")) && !name.startsWith(QLatin1String("tst_"))
                         && !name.startsWith(QLatin1String("bench_")) && !name.endsWith(QLatin1String(".pem")),
                     qPrintable(path));
        }
    }

    void launcherReachesTheProgram()
    {
        const QFileInfo launcher(m_root + QStringLiteral("/usr/bin/vantro"));
        // The launcher must be a symlink rather than a copy of the program.
        QVERIFY(launcher.isSymLink());
        // Relative, so it also works in this scratch root.
        QCOMPARE(launcher.canonicalFilePath(),
                 QFileInfo(m_root + QStringLiteral("/usr/lib/vantro/bin/vantro")).canonicalFilePath());
        // The link target itself must carry the executable bit.
        QVERIFY(QFileInfo(m_root + QStringLiteral("/usr/lib/vantro/bin/vantro")).isExecutable());
    }

    // The desktop files validate with the tools the menus and software
    // centres use.
    void desktopFilesValidate_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("menu entry") << "desktop-file-validate"
                                    << QStringList({"/usr/share/applications/vantro.desktop"});
        QTest::newRow("metainfo") << "appstreamcli"
                                  << QStringList({"validate", "--no-net",
                                                  "/usr/share/metainfo/org.vantro.client.metainfo.xml"});
    }
    void desktopFilesValidate()
    {
        QFETCH(QString, tool);
        QFETCH(QStringList, arguments);
        // A missing validator fails the slot rather than skipping it, unlike lintian below.
        if (QStandardPaths::findExecutable(tool).isEmpty())
            QFAIL(qPrintable(tool + QStringLiteral(" is missing: ./vantro.sh deps installs it")));
        // The file to check is the last argument and is redirected into the unpacked root.
        arguments.last().prepend(m_root);
        const Result validated = run(tool, arguments);
        QVERIFY2(validated.code == 0, qPrintable(validated.output));
        // Any mention of an error counts as failure, even when the tool exits with 0.
        QVERIFY2(!validated.output.contains(QLatin1String("error"), Qt::CaseInsensitive), qPrintable(validated.output));
    }

    void menuEntryOpensTheFileType()
    {
        QFile entry(m_root + QStringLiteral("/usr/share/applications/vantro.desktop"));
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QByteArray text = entry.readAll();
        // Each key is matched right after a newline, so it must begin a line. The entry must take
        // a file argument through %f and claim the MIME type that the package's XML declares for
        // *.vantro files.
        QVERIFY(text.contains("\nMimeType=application/x-vantro;"));
        QVERIFY(text.contains("\nExec=vantro %f"));
        QVERIFY(text.contains("\nIcon=vantro"));
        QFile mime(m_root + QStringLiteral("/usr/share/mime/packages/vantro.xml"));
        QVERIFY(mime.open(QIODevice::ReadOnly));
        const QByteArray types = mime.readAll();
        QVERIFY(types.contains("type=\"application/x-vantro\""));
        QVERIFY(types.contains("<glob pattern=\"*.vantro\"/>"));
    }

    // Menus list an entry under each main category it names.
    void menuEntryHasOneMainCategory()
    {
        QFile file(m_root + QStringLiteral("/usr/share/applications/vantro.desktop"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QString categories;
        // If Categories appears more than once, the last line wins.
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.startsWith("Categories="))
                categories = QString::fromUtf8(line.mid(int(qstrlen("Categories="))));
        }
        const QStringList mainCategories{"AudioVideo", "Audio",   "Video",    "Development", "Education", "Game",
                                          "Graphics",   "Network", "Office",   "Science",     "Settings",  "System",
                                          "Utility"};
        QStringList found;
        for (const QString &category : categories.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            if (mainCategories.contains(category))
                found << category;
        }
        // Education must be the only main category; additional categories may follow, since only
        // names from the main list are collected.
        QCOMPARE(found, QStringList({"Education"}));
    }

    // What Debian's policy asks of every package: the copyright in the
    // machine-readable format, the changelog of this version (compressed),
    // and a description that does not repeat its synopsis.
    void debianDocuments()
    {
        QFile copyright(m_root + QStringLiteral("/usr/share/doc/vantro/copyright"));
        QVERIFY(copyright.open(QIODevice::ReadOnly));
        const QByteArray copyrightText = copyright.readAll();
        QVERIFY(copyrightText.startsWith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"));
        QVERIFY(copyrightText.contains("\nFiles: *\n"));
        QVERIFY(copyrightText.contains("\nLicense: "));

        const Result changelog = run(QStringLiteral("gzip"), {QStringLiteral("-dc"),
                                                              m_root + QStringLiteral("/usr/share/doc/vantro/changelog.gz")});
        QCOMPARE(changelog.code, 0);
        QVERIFY2(changelog.output.startsWith(QStringLiteral("vantro (" VANTRO_VERSION ") unstable; urgency=medium\n")),
                 qPrintable(changelog.output));
        // The trailer line has " -- ", a name, an address in angle brackets, two blanks and an RFC
        // 2822 date with a numeric zone offset.
        QVERIFY2(QRegularExpression(QStringLiteral("\n -- .+ <.+>  \\w{3}, \\d{2} \\w{3} \\d{4} \\d{2}:\\d{2}:\\d{2} [+-]\\d{4}\n"))
                     .match(changelog.output)
                     .hasMatch(),
                 qPrintable(changelog.output));

        // dpkg-deb prints the synopsis on the first line and the extended description below it.
        // There must be an extended part, and its first line must differ from the synopsis.
        const QStringList description = field(QStringLiteral("Description")).split(QLatin1Char('\n'));
        QVERIFY(description.size() > 1);
        QVERIFY2(description.at(1).trimmed() != description.at(0).trimmed(), qPrintable(description.join('\n')));
    }

    // The manual page is installed compressed and renders without a warning,
    // with the sections a user looks for.
    void manualPageRenders()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("man")).isEmpty())
            QFAIL("man is missing: ./vantro.sh deps installs it");
        const QString page = m_root + QStringLiteral("/usr/share/man/man1/vantro.1.gz");
        QFile compressed(page);
        QVERIFY(compressed.open(QIODevice::ReadOnly));
        // 1f 8b are the gzip magic bytes, so the page is installed compressed rather than merely
        // named .gz.
        QVERIFY(compressed.read(2) == QByteArray("\x1f\x8b"));

        QProcess man;
        QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
        // A fixed width and a UTF-8 C locale keep the rendering independent of the terminal and
        // the language. simplified() then collapses line wrapping, so phrases are found across
        // breaks.
        variables.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
        variables.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        man.setProcessEnvironment(variables);
        man.start(QStringLiteral("man"), {QStringLiteral("--warnings"), QStringLiteral("-l"), page});
        QVERIFY(man.waitForFinished(60000));
        const QString text = QString::fromUtf8(man.readAllStandardOutput()).simplified();
        const QString warnings = QString::fromUtf8(man.readAllStandardError());
        // man's --warnings sends rendering warnings to stderr, which must stay empty.
        QCOMPARE(man.exitCode(), 0);
        QVERIFY2(warnings.trimmed().isEmpty(), qPrintable(warnings));
        for (const char *expected : {"NAME", "SYNOPSIS", "OPTIONS", "ENVIRONMENT", "FILES", "VANTRO_SERVER",
                                     "VANTRO_UPDATE_SERVER", "VANTRO_DATA_DIR", "/usr/lib/vantro/bin/", "debug.log",
                                     "apt install vantro"})
            QVERIFY2(text.contains(QLatin1String(expected)), qPrintable(QLatin1String(expected) + QStringLiteral(" missing:\n") + text));
    }

    // What a Debian packager runs first.
    void lintianFindsNoErrors()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("lintian")).isEmpty())
            QSKIP("lintian is missing: ./vantro.sh deps installs it");
        // --fail-on error,warning makes lintian exit nonzero for warnings as well. The output is
        // also scanned for lines starting "E: " or "W: ". Packaging checks may take up to nine
        // minutes.
        const Result checked = run(QStringLiteral("lintian"), {QStringLiteral("--fail-on"), QStringLiteral("error,warning"),
                                                              QStringLiteral("--display-info"), m_package},
                                   540000);
        // The output is printed even on success, so informational tags remain visible in the test
        // log.
        qDebug().noquote() << "lintian:" << (checked.output.isEmpty() ? QStringLiteral("nothing to say") : checked.output);
        QVERIFY2(checked.code == 0, qPrintable(checked.output));
        QVERIFY2(!QRegularExpression(QStringLiteral("^[EW]: "), QRegularExpression::MultilineOption).match(checked.output).hasMatch(),
                 qPrintable(checked.output));
    }

    // The unpacked client, started through /usr/bin/vantro with no data
    // folder named, keeps its data in "../data" beside its program folder,
    // finds the remembered login there and logs in to the main window.
    void installedClientLogsIn()
    {
        DemoServer server;
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        TestEnvironment environment;
        // The folder is "data" beside the bin folder, which the client must find by itself.
        // Setting VANTRO_DATA_DIR in this process makes the SetSharedValue calls below write the
        // remembered, auto-logging-in login there. The client's environment then drops the
        // variable.
        const QString programData = m_root + QStringLiteral("/usr/lib/vantro/data");
        QVERIFY(QDir().mkpath(programData));
        qputenv("VANTRO_DATA_DIR", programData.toUtf8());
        const DemoServer::Student student = server.student(0);
        SetSharedValue(ValueNames::kLastLoginUser, student.code);
        SetSharedValue(ValueNames::kPassword, student.password);
        SetSharedValue(ValueNames::kRememberPassword, true);
        SetSharedValue(ValueNames::kAutoLogin, true);
        // The count of .db files before the run lets the last check see a database the client
        // created.
        const int databasesBefore = QDir(programData).entryList({QStringLiteral("*.db")}, QDir::Files).size();

        QProcess client;
        QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
        variables.remove(QStringLiteral("VANTRO_DATA_DIR"));
        variables.insert("VANTRO_SERVER", server.baseUrl());
        // HOME and TMPDIR point into the test environment, so the client keeps away from the real
        // user's home and temporary files.
        variables.insert("HOME", environment.root());
        variables.insert("TMPDIR", environment.root());
        client.setProcessEnvironment(variables);
        client.setWorkingDirectory(environment.root());
        client.setProcessChannelMode(QProcess::MergedChannels);
        client.start(m_root + QStringLiteral("/usr/bin/vantro"), QStringList());
        QVERIFY(client.waitForStarted());

        // Waits up to 60 s for GetVideoRecord, then requires the first three logged actions to be
        // login, class list and video record, in that order.
        QTRY_VERIFY_WITH_TIMEOUT(actions(server).contains("GetVideoRecord"), 60000);
        QCOMPARE(actions(server).mid(0, 3), QStringList({"UserLogin", "GetClassList", "GetVideoRecord"}));
        // The client must still be running three seconds later; if it has exited, its output
        // becomes the failure message.
        QVERIFY2(!client.waitForFinished(3000), client.readAll().constData());
        // The client is terminated politely first and killed only if it is still running after 10
        // s.
        client.terminate();
        if (!client.waitForFinished(10000))
            client.kill();
        // The user's database was made beside the program, not elsewhere.
        QVERIFY(QDir(programData).entryList({QStringLiteral("*.db")}, QDir::Files).size() > databasesBefore);
    }

private:
    // A newer client as the demo server publishes it, and a fresh unpacked
    // copy of the package to update.
    struct UpdateSetting {
        QString root;    // where the package was unpacked
        QString program; // the copy's program folder, ending in "/"
        QString marker;  // written by the newer client when it starts
        QString next;    // the newer client's files
    };

    // Unpacks a fresh copy under the given name and prepares next/ as the newer client. That
    // client is a shell script in place of vantro that writes the marker file, plus copies of the
    // updater library and program. Any failure returns an empty setting, which callers detect by
    // its empty program.
    UpdateSetting unpackCopy(const QString &name)
    {
        UpdateSetting setting;
        const QString copy = m_work.path() + QLatin1Char('/') + name;
        const Result unpacked = run(QStringLiteral("dpkg"), {QStringLiteral("-x"), m_package, copy});
        if (unpacked.code != 0)
            return setting;
        setting.root = copy;
        setting.program = copy + QStringLiteral("/usr/lib/vantro/bin/");
        setting.marker = copy + QStringLiteral("/started.txt");
        setting.next = copy + QStringLiteral("/next/");
        QDir().mkpath(setting.next);
        QFile client(setting.next + QStringLiteral("vantro"));
        if (!client.open(QIODevice::WriteOnly))
            return UpdateSetting();
        client.write("#!/bin/sh\necho new > '" + setting.marker.toUtf8() + "'\n");
        client.close();
        // The script is made executable for everyone, since a later slot has it run under another
        // user id.
        client.setPermissions(client.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
        for (const QString &file : {QStringLiteral("libupkeeper.so"), QStringLiteral("Updater")}) {
            if (!QFile::copy(setting.program + file, setting.next + file))
                return UpdateSetting();
        }
        return setting;
    }

    // Points the updater at the demo server and gives it its own HOME. XDG_DATA_HOME and
    // VANTRO_DATA_DIR are removed so they cannot redirect its data. The offscreen platform is set
    // so no display is needed.
    static QProcessEnvironment updaterEnvironment(const DemoServer &server, const QString &home)
    {
        QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
        variables.insert(QStringLiteral("VANTRO_UPDATE_SERVER"), server.baseUrl());
        variables.insert(QStringLiteral("HOME"), home);
        variables.remove(QStringLiteral("XDG_DATA_HOME"));
        variables.remove(QStringLiteral("VANTRO_DATA_DIR"));
        variables.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return variables;
    }

private slots:
    // An installed copy whose folder its owner may write to (an account's
    // own unpacked copy, or one an administrator opened) takes the signed
    // package like any other: the new client replaces the old one behind the
    // launcher and is started.
    void updaterReplacesAWritableInstalledCopy()
    {
        const UpdateSetting setting = unpackCopy(QStringLiteral("writable"));
        QVERIFY(!setting.program.isEmpty());
        DemoServer server;
        // The demo server publishes version 2 from the files in setting.next.
        QVERIFY2(server.start({QStringLiteral("--update-publish"), QStringLiteral("1"), QStringLiteral("--update-from"),
                               setting.next, QStringLiteral("--update-version"), QStringLiteral("2")}),
                 qPrintable(server.errorText()));
        TestEnvironment environment;

        QProcess updater;
        updater.setProcessEnvironment(updaterEnvironment(server, environment.root()));
        updater.setProcessChannelMode(QProcess::MergedChannels);
        // The updater gets "0" and the copy's program folder, which ends in a slash, as its
        // arguments.
        updater.start(setting.program + QStringLiteral("Updater"), {QStringLiteral("0"), setting.program});
        QVERIFY(updater.waitForFinished(120000));
        const QByteArray log = updater.readAll();
        QVERIFY2(updater.exitStatus() == QProcess::NormalExit && updater.exitCode() == 0, log.constData());
        // The newer client may start after the updater has exited, so the marker is polled for up
        // to 30 s.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(setting.marker), 30000);
        QFile installed(setting.program + QStringLiteral("vantro"));
        QVERIFY(installed.open(QIODevice::ReadOnly));
        QVERIFY(installed.readAll().startsWith("#!/bin/sh\necho new"));
        const QString launcher = setting.root + QStringLiteral("/usr/bin/vantro");
        // The launcher symlink must now resolve to the replaced program file.
        QCOMPARE(QFileInfo(launcher).canonicalFilePath(), QFileInfo(installed).canonicalFilePath());
    }

    // The package manager's copy belongs to the system: a student's updater
    // says so in its log before fetching anything and leaves every file as it was.
    void updaterLeavesAFolderItCannotWrite()
    {
        // Only root can switch to another user id, and setpriv does the switch, so without either
        // the slot is skipped.
        if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
            QSKIP("needs root and setpriv to run the updater as a student's user id");
        const UpdateSetting setting = unpackCopy(QStringLiteral("system"));
        QVERIFY(!setting.program.isEmpty());
        DemoServer server;
        QVERIFY2(server.start({QStringLiteral("--update-publish"), QStringLiteral("1"), QStringLiteral("--update-from"),
                               setting.next, QStringLiteral("--update-version"), QStringLiteral("2")}),
                 qPrintable(server.errorText()));
        // The student reaches the copy (as under /usr) and owns a home.
        const QString student = QStringLiteral("64218");
        // The scratch folder is opened so group and others may read and traverse but not write it.
        // The student reaches the copy but cannot change it, like a system folder.
        QVERIFY(QFile::setPermissions(m_work.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                         | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                                         | QFile::ExeOther));
        const QString home = m_work.path() + QStringLiteral("/student-home");
        QVERIFY(QDir().mkpath(home));
        // The student's home belongs to its user and group id, so the updater can write there
        // while the program folder stays read-only to it.
        QCOMPARE(QProcess::execute(QStringLiteral("chown"), {student + QLatin1Char(':') + student, home}), 0);
        QFile before(setting.program + QStringLiteral("vantro"));
        QVERIFY(before.open(QIODevice::ReadOnly));
        // The original bytes are kept to prove at the end that the program file was not touched.
        const QByteArray original = before.readAll();

        QProcess updater;
        updater.setProcessEnvironment(updaterEnvironment(server, home));
        updater.setWorkingDirectory(home);
        updater.setProcessChannelMode(QProcess::MergedChannels);
        // --clear-groups drops root's supplementary groups, so no group membership can grant write
        // access to the copy.
        updater.start(QStringLiteral("setpriv"),
                      {QStringLiteral("--reuid"), student, QStringLiteral("--regid"), student,
                       QStringLiteral("--clear-groups"), QStringLiteral("--"), setting.program + QStringLiteral("Updater"),
                       QStringLiteral("0"), setting.program});
        QVERIFY(updater.waitForFinished(120000));
        // After a refusal the updater starts the student's client again; it
        // would sit at its login long after this test.
        stopProcessesOf(student.toUInt());
        const QString log = QString::fromUtf8(updater.readAll());
        // A refusal must end with exit code 1, and the log must name the program folder and the
        // user id.
        QCOMPARE(updater.exitCode(), 1);
        QVERIFY2(log.contains(QStringLiteral("the program folder %1 is not writable for user id %2")
                                  .arg(setting.program, student)),
                 qPrintable(log));
        QFile after(setting.program + QStringLiteral("vantro"));
        QVERIFY(after.open(QIODevice::ReadOnly));
        QVERIFY(after.readAll() == original);
        QVERIFY(!QFile::exists(setting.marker));
        // Exactly three entries remain in the program folder, as unpacked, so nothing was added
        // there.
        QCOMPARE(QDir(setting.program).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 3);
    }

    // A student's client from the package's copy (root's folder, which the
    // student cannot write) while the update server lists a newer version:
    // the client says so once and names the package; it never starts the
    // updater program. Its next start says nothing more about that version.
    void packagedClientAnnouncesANewVersion()
    {
        if (!ClientAccount::CanSwitchUser())
            QSKIP("needs root and setpriv to run the client as a student's user id");
        const UpdateSetting setting = unpackCopy(QStringLiteral("packaged"));
        QVERIFY(!setting.program.isEmpty());
        DemoServer server;
        QVERIFY2(server.start({QStringLiteral("--update-publish"), QStringLiteral("1"), QStringLiteral("--update-from"),
                               setting.next, QStringLiteral("--update-version"), QStringLiteral("2")}),
                 qPrintable(server.errorText()));
        QVERIFY(QFile::setPermissions(m_work.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                         | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                                         | QFile::ExeOther));
        // The account runs as user id 64219, with its home under the scratch folder.
        const ClientAccount student(m_work.path(), 64219);
        // A login remembered by an earlier session, in the student's own data
        // folder (the program folder is not the student's).
        const QString data = student.home() + QStringLiteral("/.local/share/Vantro/data");
        QVERIFY(QDir().mkpath(data));
        // VANTRO_DATA_DIR points at the student's data folder only while the remembered login is
        // written, then gets its previous value back. ForgetCheckedDatabases comes before the
        // writes and the default connection is closed after them.
        const QByteArray previous = qgetenv("VANTRO_DATA_DIR");
        qputenv("VANTRO_DATA_DIR", QFile::encodeName(data));
        ForgetCheckedDatabases();
        SetSharedValue(ValueNames::kLastLoginUser, server.student(0).code);
        SetSharedValue(ValueNames::kPassword, server.student(0).password);
        SetSharedValue(ValueNames::kRememberPassword, true);
        SetSharedValue(ValueNames::kAutoLogin, true);
        DefaultConnection().close();
        qputenv("VANTRO_DATA_DIR", previous);
        // Ownership of the home goes to the student after root has written into it, so the client
        // running as the student can use those files.
        QVERIFY(student.Own(student.home()));
        QProcessEnvironment environment = student.Environment(server.baseUrl());
        environment.insert(QStringLiteral("VANTRO_UPDATE_SERVER"), server.baseUrl());
        QFile before(setting.program + QStringLiteral("vantro"));
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray original = before.readAll();
        // The notice must reach the student's debug log exactly once over both starts.
        const QString notice = QStringLiteral("new version 2 is for the package manager to install");

        QVERIFY(student.ResetDebugLog());
        QProcess client;
        QByteArray output; // the updater library's lines
        // Output is collected as it arrives because the client keeps running; the debug log is
        // read separately through DebugText.
        connect(&client, &QProcess::readyRead, this, [&] { output += client.readAll(); });
        student.Start(client, setting.root + QStringLiteral("/usr/bin/vantro"), {}, environment);
        QVERIFY(client.waitForStarted());
        QTRY_VERIFY2_WITH_TIMEOUT(student.DebugText().contains(notice),
                                  qPrintable(student.DebugText().right(3000) + output), 60000);
        // SwitchPage in the debug log shows the client went on past the notice.
        QTRY_VERIFY_WITH_TIMEOUT(student.DebugText().contains(QStringLiteral("MainWidget::SwitchPage")), 60000);
        QVERIFY2(client.state() == QProcess::Running, output.constData());
        QVERIFY2(output.contains("belongs to the package manager"), output.constData());
        // Every process of the student's user id is killed, the client and anything it started.
        stopProcessesOf(student.uid());
        QVERIFY(client.waitForFinished(10000));
        QVERIFY2(!output.contains("updater program"), output.constData());
        // Within one run the notice appears once.
        QCOMPARE(student.DebugText().count(notice), 1);

        // The next start: the same version is not announced again.
        QVERIFY(student.ResetDebugLog());
        output.clear();
        student.Start(client, setting.root + QStringLiteral("/usr/bin/vantro"), {}, environment);
        QVERIFY(client.waitForStarted());
        // On the second start the updater library reports that version 2 was announced before, and
        // the debug log must not repeat the notice.
        QTRY_VERIFY2_WITH_TIMEOUT(output.contains("version 2 for the package manager was announced before"),
                                  output.constData(), 60000);
        QVERIFY(!student.DebugText().contains(notice));
        stopProcessesOf(student.uid());
        QVERIFY(client.waitForFinished(10000));

        QFile after(setting.program + QStringLiteral("vantro"));
        QVERIFY(after.open(QIODevice::ReadOnly));
        // After both runs the program file is unchanged, the newer client never ran, and no
        // cfg/Updater entry appeared under the student's data.
        QVERIFY(after.readAll() == original);
        QVERIFY(!QFile::exists(setting.marker));
        QVERIFY(!QFile::exists(student.home() + QStringLiteral("/.local/share/Vantro/cfg/Updater")));
    }
};

QTEST_GUILESS_MAIN(TestDebPackage)
#include "tst_debpackage.moc"
