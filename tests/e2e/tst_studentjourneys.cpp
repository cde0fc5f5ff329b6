#include "core/Md5Hex.h"
#include "store/Database.h"
#include "store/SharedStore.h"
#include "store/ValueNames.h"
#include "tests/support/DemoServer.h"
#include "tests/support/TestFiles.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>

namespace {

const QString kClient = QStringLiteral(VANTRO_BINARY_DIR "/bin/vantro");
const QString kTitle = QStringLiteral("Vantro网校");
const QSize kMainSize(1224, 730);
const QSize kLoginSize(438, 349);
// The catalogue's first lesson (23 seconds long) and the height of its row,
// where its green "下载" and orange "播放" buttons are.
const QString kLesson = QStringLiteral("10001");
constexpr int kLessonRowY = 319;
// Places on the forms, relative to their windows.
const QPoint kMenuButton(1123, 22);
const QPoint kLoginUser(218, 174);
const QPoint kLoginPassword(218, 215);
const QPoint kLoginButton(218, 288);
// The user centre's download tab, its "已下载" tab and the play button of the
// first downloaded lesson there.
const QPoint kUserPage(716, 23);
const QPoint kUserDownloadTab(228, 76);
const QPoint kFinishedTab(444, 128);
const QPoint kFirstFinishedPlay(1102, 333);
// Lines of the client's log that mean the student saw a broken player.
const QRegularExpression kPlayerError(QStringLiteral("MovieHost: the video cannot be played|No render context"));

QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(20000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The visible window with this title and size, in screen coordinates.
QRect findWindow(const QSize &size)
{
    const QStringList ids = run(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", "^" + kTitle + "$"})
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &id : ids) {
        QHash<QString, int> values;
        for (const QString &line : run(QStringLiteral("xdotool"), {"getwindowgeometry", "--shell", id}).split('\n')) {
            const int equals = line.indexOf(QLatin1Char('='));
            if (equals > 0)
                values.insert(line.left(equals), line.mid(equals + 1).toInt());
        }
        const QRect rect(values.value("X"), values.value("Y"), values.value("WIDTH"), values.value("HEIGHT"));
        if (rect.size() == size)
            return rect;
    }
    return QRect();
}

void clickAt(const QRect &window, const QPoint &at)
{
    run(QStringLiteral("xdotool"), {"mousemove", "--sync", QString::number(window.x() + at.x()),
                                    QString::number(window.y() + at.y()), "click", "1"});
    QTest::qWait(400);
}

void pressKeys(const QStringList &keys)
{
    run(QStringLiteral("xdotool"), QStringList{"key", "--delay", "80"} + keys);
    QTest::qWait(400);
}

void typeText(const QString &text)
{
    run(QStringLiteral("xdotool"), {"type", "--delay", "40", text});
}

QImage grab(const QRect &area)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
}

// The middle (relative to the window) of the first run of pixels of the
// button colour on the lesson's row, or -1.
int buttonX(const QRect &window, bool orange)
{
    const int from = 900;
    const QImage row = grab(QRect(window.x() + from, window.y() + kLessonRowY, window.width() - from, 1));
    int first = -1;
    int last = -1;
    for (int x = 0; x < row.width(); ++x) {
        const QColor colour = row.pixelColor(x, 0);
        const bool match = orange ? colour.red() > 230 && colour.green() > 110 && colour.green() < 160 && colour.blue() < 40
                                  : colour.red() < 40 && colour.green() > 130 && colour.green() < 180 && colour.blue() > 70
                                        && colour.blue() < 120;
        if (match) {
            if (first < 0)
                first = x;
            last = x;
        } else if (first >= 0) {
            break;
        }
    }
    return first < 0 ? -1 : from + (first + last) / 2;
}

// Two pictures of the movie's area a moment apart differ.
bool pictureMoves(const QRect &window)
{
    const QRect area(window.x(), window.y() + 60, window.width() - 300, window.height() - 120);
    const QImage first = grab(area);
    QTest::qWait(1500);
    const QImage second = grab(area);
    if (first.size() != second.size() || first.isNull())
        return false;
    int changed = 0;
    for (int y = 0; y < first.height(); y += 2) {
        for (int x = 0; x < first.width(); x += 2) {
            if (first.pixel(x, y) != second.pixel(x, y))
                ++changed;
        }
    }
    return changed > 200;
}

// The student's data as a real client leaves it, read with a connection of
// our own while the client may still be writing.
class StudentDatabase
{
public:
    explicit StudentDatabase(const QString &path)
        : m_name(QStringLiteral("journey-%1").arg(++s_count))
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        database.setDatabaseName(path);
        database.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        database.open();
    }
    ~StudentDatabase()
    {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    QVariant value(const QString &videoId, const QString &column) const
    {
        QSqlQuery query(QSqlDatabase::database(m_name, false));
        query.prepare(QStringLiteral("select %1 from VideoList where id = :id").arg(column));
        query.bindValue(QStringLiteral(":id"), videoId);
        return query.exec() && query.next() ? query.value(0) : QVariant();
    }
    bool set(const QString &videoId, const QString &column, const QVariant &value) const
    {
        QSqlQuery query(QSqlDatabase::database(m_name, false));
        query.prepare(QStringLiteral("update VideoList set %1 = :value where id = :id").arg(column));
        query.bindValue(QStringLiteral(":value"), value);
        query.bindValue(QStringLiteral(":id"), videoId);
        return query.exec();
    }

private:
    static int s_count;
    QString m_name;
};
int StudentDatabase::s_count = 0;

} // namespace

// A student's day with the real program and the demo school, from a cold
// start each time: catalogue, player, a kill, a cut file, quitting, logging
// out. Clicks go through the X server as a student's would.
class TestStudentJourneys : public QObject
{
    Q_OBJECT

private:
    DemoServer m_server;
    QTemporaryDir m_root;
    QProcess m_client;
    qint64 m_restartedPid = 0;

    QString dataDir() const { return m_root.path() + QStringLiteral("/data"); }
    QString home() const { return m_root.path() + QStringLiteral("/home"); }
    QString debugLog() const { return m_root.path() + QStringLiteral("/debug.log"); }
    QString debugText() const { return QString::fromUtf8(ReadTestFile(debugLog())); }
    QString userDatabase(int student) const
    {
        return dataDir() + QLatin1Char('/') + Md5Hex(m_server.student(student).code + QStringLiteral("20090317"))
               + QStringLiteral(".db");
    }

    // Logged in before with automatic login on, as the student left it.
    void rememberLogin(int student)
    {
        const QByteArray previous = qgetenv("VANTRO_DATA_DIR");
        qputenv("VANTRO_DATA_DIR", QFile::encodeName(dataDir()));
        ForgetCheckedDatabases();
        const DemoServer::Student account = m_server.student(student);
        SetSharedValue(ValueNames::kLastLoginUser, account.code);
        SetSharedValue(ValueNames::kPassword, account.password);
        SetSharedValue(ValueNames::kRememberPassword, true);
        SetSharedValue(ValueNames::kAutoLogin, true);
        DefaultConnection().close();
        qputenv("VANTRO_DATA_DIR", previous);
    }

    void startClient(const QStringList &arguments = {}, const QString &server = QString())
    {
        QVERIFY(WriteTestFile(debugLog(), QByteArray()));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home() + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home() + QStringLiteral("/share"));
        environment.insert(QStringLiteral("VANTRO_DATA_DIR"), dataDir());
        environment.insert(QStringLiteral("VANTRO_SERVER"), server.isEmpty() ? m_server.baseUrl() : server);
        environment.insert(QStringLiteral("VANTRO_AUDIO_OUTPUT"), QStringLiteral("null"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_client.setProcessEnvironment(environment);
        m_client.setWorkingDirectory(m_root.path());
        m_client.setProcessChannelMode(QProcess::MergedChannels);
        m_client.setStandardOutputFile(QProcess::nullDevice());
        m_client.start(kClient, arguments);
        QVERIFY(m_client.waitForStarted());
    }

    QRect mainWindow()
    {
        QRect window;
        for (int i = 0; i < 600 && window.isNull(); ++i) {
            window = findWindow(kMainSize);
            if (window.isNull())
                QTest::qWait(100);
        }
        return window;
    }

    // The main window with the catalogue loaded in it.
    QRect catalogue()
    {
        const QRect window = mainWindow();
        if (window.isNull())
            return window;
        for (int i = 0; i < 300 && buttonX(window, true) < 0; ++i)
            QTest::qWait(200);
        return window;
    }

    void clickPlay(const QRect &window)
    {
        const int x = buttonX(window, true);
        QVERIFY2(x > 0, "no \"播放\" in the catalogue's first row");
        clickAt(window, QPoint(x, kLessonRowY));
    }

    void expectPlaying(const QRect &window)
    {
        bool moving = false;
        for (int i = 0; i < 15 && !moving; ++i)
            moving = pictureMoves(window);
        QVERIFY2(moving, "no moving picture");
        const QRegularExpressionMatch error = kPlayerError.match(debugText());
        QVERIFY2(!error.hasMatch(), qPrintable(error.captured(0)));
    }

    // The largest position the client logged as stored.
    int lastLoggedSave() const
    {
        int last = 0;
        QRegularExpressionMatchIterator saves
            = QRegularExpression(QStringLiteral("SaveWatchTime: (\\d+)")).globalMatch(debugText());
        while (saves.hasNext())
            last = saves.next().captured(1).toInt();
        return last;
    }

    int savesLogged() const { return debugText().count(QStringLiteral("SaveWatchTime:")); }

    // Picks the system menu's entry (counted from the top) and waits for the
    // client to end; a menu that was not up yet when the keys came is opened
    // again.
    bool endFromTheMenu(const QRect &window, int entry)
    {
        QStringList keys;
        for (int i = 0; i < entry; ++i)
            keys << QStringLiteral("Down");
        keys << QStringLiteral("Return");
        for (int attempt = 0; attempt < 3; ++attempt) {
            clickAt(window, kMenuButton);
            QTest::qWait(600);
            pressKeys(keys);
            // The keys' waits handle events: the end may have been seen there.
            if (m_client.state() == QProcess::NotRunning || m_client.waitForFinished(20000))
                return true;
            qDebug() << "the client did not end after the menu's entry" << entry << "state" << m_client.state()
                     << run(QStringLiteral("sh"), {"-c", QStringLiteral("cat /proc/%1/stat; cat /proc/%1/wchan; ls /proc/%1/task | wc -l").arg(m_client.processId())});
            pressKeys({"Escape"});
        }
        return false;
    }

    void stopClient()
    {
        if (m_client.state() != QProcess::NotRunning) {
            m_client.kill();
            m_client.waitForFinished(10000);
        }
        if (m_restartedPid > 0) {
            ::kill(pid_t(m_restartedPid), SIGKILL);
            m_restartedPid = 0;
        }
        // A client that started itself again after a log-out is nobody's
        // child: found by its program and its data folder.
        const QByteArray ours = "VANTRO_DATA_DIR=" + QFile::encodeName(dataDir());
        for (const QString &pid : QDir(QStringLiteral("/proc")).entryList({"[0-9]*"}, QDir::Dirs)) {
            if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() != kClient)
                continue;
            QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
            if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(ours)) {
                qDebug() << "stopping a client left running:" << pid;
                ::kill(pid_t(pid.toInt()), SIGKILL);
            }
        }
    }

    static constexpr int kLongLessonSeconds = 120;

    static bool makeVideo(const QString &path, int seconds)
    {
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                                QStringLiteral("testsrc=size=320x240:rate=10:duration=%1").arg(seconds),
                                                "-c:v", "mpeg4", "-movflags", "+faststart", "-f", "mp4", path});
        return ffmpeg.waitForFinished(120000) && ffmpeg.exitCode() == 0;
    }

    QString lessonFile()
    {
        const QString title = StudentDatabase(userDatabase(0)).value(kLesson, QStringLiteral("title")).toString();
        QDirIterator files(home(), {title + QStringLiteral(".mp4")}, QDir::Files, QDirIterator::Subdirectories);
        return files.hasNext() ? files.next() : QString();
    }

private slots:
    void initTestCase()
    {
        if (qgetenv("DISPLAY").isEmpty() || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("needs an X display and xdotool");
        QVERIFY(m_root.isValid());
        QVERIFY2(m_server.start(), qPrintable(m_server.errorText()));
        QVERIFY(m_server.students().size() >= 2);
        QDir().mkpath(home());
    }

    void init() { rememberLogin(0); }
    void cleanup() { stopClient(); }

    // Log in, "播放" on a lesson just downloaded from the catalogue, the
    // player tab never visited: a moving picture, its place stored.
    void catalogueFirstPlay()
    {
        startClient();
        QRect window = catalogue();
        QVERIFY2(!window.isNull(), qPrintable(debugText().right(3000)));
        const int download = buttonX(window, false);
        QVERIFY2(download > 0, "no \"下载\" in the catalogue's first row");
        clickAt(window, QPoint(download, kLessonRowY));
        QTRY_COMPARE_WITH_TIMEOUT(StudentDatabase(userDatabase(0)).value(kLesson, "status").toInt(), 6, 120000);
        QVERIFY(!debugText().contains(QStringLiteral("SwitchPage \"player\"")));

        m_server.clearRequestLog();
        clickPlay(window);
        expectPlaying(window);
        QTRY_VERIFY_WITH_TIMEOUT(StudentDatabase(userDatabase(0)).value(kLesson, "playtime").toInt() > 3, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_server.requestLog(QStringLiteral("UpdateVideoRecord")).isEmpty(), 30000);

        // Quitting from the menu keeps the seconds since the last timed save.
        const int saves = savesLogged();
        QTRY_VERIFY_WITH_TIMEOUT(savesLogged() > saves, 20000);
        const int saved = lastLoggedSave();
        QTest::qWait(2500);
        QVERIFY2(endFromTheMenu(window, 6), qPrintable(debugText().right(3000)));
        const int stored = StudentDatabase(userDatabase(0)).value(kLesson, "playtime").toInt();
        QVERIFY2(stored >= saved + 2, qPrintable(QStringLiteral("stored %1, last timed save %2").arg(stored).arg(saved)));
    }

    // Killed while playing: the next start resumes within five seconds of
    // where the lesson was, and the school hears of the place.
    void killedWhilePlayingResumes()
    {
        // The demo's lessons are shorter than the margin within which a lesson
        // starts again from the beginning: this one becomes two minutes long.
        QVERIFY(makeVideo(lessonFile(), kLongLessonSeconds));
        StudentDatabase(userDatabase(0)).set(kLesson, "videotime", kLongLessonSeconds);
        StudentDatabase(userDatabase(0)).set(kLesson, "playtime", 1);
        startClient();
        QRect window = catalogue();
        QVERIFY(!window.isNull());
        clickPlay(window);
        expectPlaying(window);
        QTRY_VERIFY_WITH_TIMEOUT(lastLoggedSave() >= 6, 40000);
        const int saves = savesLogged();
        QTRY_VERIFY_WITH_TIMEOUT(savesLogged() > saves, 20000);
        const int saved = lastLoggedSave();
        QElapsedTimer sinceSave;
        sinceSave.start();
        QTest::qWait(2000);
        m_client.kill();
        QVERIFY(m_client.waitForFinished(10000));
        const qint64 lost = sinceSave.elapsed() / 1000 + 1;
        const int stored = StudentDatabase(userDatabase(0)).value(kLesson, "playtime").toInt();
        QCOMPARE(stored, saved);
        QVERIFY(lost <= 5);

        m_server.clearRequestLog();
        startClient();
        window = catalogue();
        QVERIFY(!window.isNull());
        clickPlay(window);
        expectPlaying(window);
        const QString flashVars = QRegularExpression(QStringLiteral("flash-vars[^\n]*")).match(debugText()).captured(0);
        QVERIFY2(flashVars.contains(QStringLiteral("starttime=%1&").arg(stored)),
                 qPrintable(QStringLiteral("stored %1; %2").arg(stored).arg(flashVars)));
        QTRY_VERIFY_WITH_TIMEOUT(!m_server.requestLog(QStringLiteral("UpdateVideoRecord")).isEmpty(), 30000);
        const QJsonObject params = m_server.requestLog(QStringLiteral("UpdateVideoRecord")).first().value("params").toObject();
        QCOMPARE(params.value("vid").toString(), kLesson);
        QVERIFY(params.value("time").toString().toInt() >= stored);
    }

    // Logging out while a lesson plays stores its place in this student's
    // data; the next student logging in gets nothing of it.
    void logOutWhilePlayingThenAnotherStudent()
    {
        StudentDatabase(userDatabase(0)).set(kLesson, "playtime", 1);
        startClient();
        QRect window = catalogue();
        QVERIFY(!window.isNull());
        clickPlay(window);
        expectPlaying(window);
        const int saves = savesLogged();
        QTRY_VERIFY_WITH_TIMEOUT(savesLogged() > saves, 20000);
        const int saved = lastLoggedSave();
        QTest::qWait(2500);
        QVERIFY2(endFromTheMenu(window, 5), qPrintable(debugText().right(3000)));
        const int stored = StudentDatabase(userDatabase(0)).value(kLesson, "playtime").toInt();
        QVERIFY2(stored >= saved + 2, qPrintable(QStringLiteral("stored %1, last timed save %2").arg(stored).arg(saved)));

        // The client started again by itself, showing the login dialog.
        QRect login;
        for (int i = 0; i < 300 && login.isNull(); ++i) {
            login = findWindow(kLoginSize);
            if (login.isNull())
                QTest::qWait(200);
        }
        QVERIFY(!login.isNull());
        m_restartedPid = run(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", "^" + kTitle + "$",
                                                         "getwindowpid"})
                             .split('\n', Qt::SkipEmptyParts)
                             .value(0)
                             .toLongLong();
        const DemoServer::Student other = m_server.student(1);
        clickAt(login, kLoginUser);
        pressKeys({"ctrl+a"});
        typeText(other.code);
        clickAt(login, kLoginPassword);
        pressKeys({"ctrl+a"});
        typeText(other.password);
        clickAt(login, kLoginButton);
        QVERIFY(!mainWindow().isNull());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(userDatabase(1)), 30000);
        QTest::qWait(3000);
        QCOMPARE(StudentDatabase(userDatabase(1)).value(kLesson, "playtime").toInt(), 0);
        QCOMPARE(StudentDatabase(userDatabase(0)).value(kLesson, "playtime").toInt(), stored);
    }

    // Offline, a downloaded lesson played from the user centre: its record
    // waits, and reaches the school at the next start with the school there.
    void offlinePlayReachesTheSchoolLater()
    {
        StudentDatabase(userDatabase(0)).set(kLesson, "playtime", 1);
        startClient({}, QStringLiteral("http://127.0.0.1:1/"));
        const QRect window = mainWindow();
        QVERIFY(!window.isNull());
        QTRY_VERIFY_WITH_TIMEOUT(debugText().contains(QStringLiteral("offline login")), 30000);
        clickAt(window, kUserPage);
        clickAt(window, kUserDownloadTab);
        clickAt(window, kFinishedTab);
        QTest::qWait(1000);
        clickAt(window, kFirstFinishedPlay);
        expectPlaying(window);
        QTRY_VERIFY_WITH_TIMEOUT(lastLoggedSave() >= 4, 30000);
        QVERIFY2(endFromTheMenu(window, 6), qPrintable(debugText().right(3000)));
        const StudentDatabase student(userDatabase(0));
        const int stored = student.value(kLesson, "playtime").toInt();
        QVERIFY(stored >= 4);
        QCOMPARE(student.value(kLesson, "uploaded").toString(), QStringLiteral("false"));

        m_server.clearRequestLog();
        startClient();
        QVERIFY(!mainWindow().isNull());
        QTRY_VERIFY_WITH_TIMEOUT(!m_server.requestLog(QStringLiteral("UpdateVideoRecord")).isEmpty(), 60000);
        const QJsonObject params = m_server.requestLog(QStringLiteral("UpdateVideoRecord")).first().value("params").toObject();
        QCOMPARE(params.value("vid").toString(), kLesson);
        QCOMPARE(params.value("time").toString().toInt(), stored);
        QTRY_COMPARE_WITH_TIMEOUT(StudentDatabase(userDatabase(0)).value(kLesson, "uploaded").toString(),
                                  QStringLiteral("true"), 30000);
    }

    // A lesson file cut short on disk, played to its end: the place stored
    // is where it stopped, not the lesson's length.
    void cutShortFileCountsAsFarAsItPlayed()
    {
        const QString file = lessonFile();
        QVERIFY2(!file.isEmpty(), "the downloaded lesson is not in the student's folder");
        QFile cut(file);
        QVERIFY(cut.open(QIODevice::ReadWrite));
        QVERIFY(cut.resize(cut.size() * 6 / 10));
        cut.close();
        const int length = StudentDatabase(userDatabase(0)).value(kLesson, "videotime").toInt();
        QCOMPARE(length, kLongLessonSeconds);
        // Resumed a little before the cut, which is at about 72 seconds.
        StudentDatabase(userDatabase(0)).set(kLesson, "playtime", 60);

        startClient();
        const QRect window = catalogue();
        QVERIFY(!window.isNull());
        clickPlay(window);
        QTRY_VERIFY_WITH_TIMEOUT(debugText().contains(QStringLiteral("the file is cut short")), 90000);
        QTest::qWait(1000);
        const int stored = StudentDatabase(userDatabase(0)).value(kLesson, "playtime").toInt();
        QVERIFY2(stored > 60 && stored < length - 20,
                 qPrintable(QStringLiteral("stored %1 of a %2 s lesson").arg(stored).arg(length)));
        QVERIFY(!debugText().contains(QStringLiteral("js_playfinished")));
    }

    // A video file given on the command line before anyone logged in plays
    // once the login is through.
    void fileOnTheCommandLineBeforeLogin()
    {
        const QString file = m_root.path() + QStringLiteral("/给学生的视频.mp4");
        QVERIFY(makeVideo(file, 60));
        startClient({file});
        const QRect window = mainWindow();
        QVERIFY(!window.isNull());
        QTRY_VERIFY_WITH_TIMEOUT(debugText().contains(QStringLiteral("PlayFile:")), 60000);
        expectPlaying(window);
    }
};

QTEST_MAIN(TestStudentJourneys)
#include "tst_studentjourneys.moc"
