/*
 * Tests the update watcher against a loopback HTTP server whose address goes to the watcher
 * through an environment variable. Each scenario writes a server version file and, when needed, a
 * local ver.ini, then starts a CUpkeeper with a plain C notification callback. It checks the codes
 * reported, the waits chosen, what was fetched and whether the updater would have started.
 * UpkeeperTesting hooks shrink time, record every wait and capture updater starts instead of
 * running anything. Pure helpers such as CompareVersionFiles, UpdateAttempts, ConfigDirectoryFor
 * and PackageOwnership are checked directly with data rows. A private dpkg database makes a host
 * folder look package-managed.
 */
#include "tests/support/LoopbackHttpServer.h"
#include "updater/IniFile.h"
#include "updater/PackageOwnership.h"
#include "updater/UpdateAttempts.h"
#include "updater/Upkeeper.h"
#include "updater/UpkeeperApi.h"
#include "updater/UpkeeperPaths.h"
#include "updater/UpkeeperTesting.h"
#include "updater/VersionCheck.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <ctime>
#include <dlfcn.h>
#include <sys/stat.h>
#include <memory>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;

// What the watcher told the host, and when; the notification function is a
// plain C function, so its record is process-wide.
struct Notifications {
    // Guards all three fields below; they are written on the watcher's thread (callback and wait
    // observer) and read on the test thread.
    std::mutex mutex;
    // Each code with its steady-clock arrival time, so tests can check how far apart consecutive
    // checks really were.
    std::vector<std::pair<int, Clock::time_point>> codes;
    // Wait lengths as reported by the wait observer, still unscaled: tests compare them to
    // CUpkeeper constants directly, while the real pauses are those values times kScale.
    std::vector<long long> waits;
    // The reply given to an offer (code 0); true means the host agreed to update.
    bool answer = false;

    // Sets the reply before a watcher starts, so its first offer already sees the intended answer.
    void Clear(bool newAnswer)
    {
        std::lock_guard<std::mutex> lock(mutex);
        codes.clear();
        waits.clear();
        answer = newAnswer;
    }
    // Copies the codes under the lock so WaitForCodes can poll while the watcher thread appends.
    std::vector<int> Codes()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<int> list;
        for (const auto &entry : codes)
            list.push_back(entry.first);
        return list;
    }
    std::vector<long long> Waits()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return waits;
    }
};
Notifications g_notifications;

// Only an offer (code 0) gets the configured answer; every other code returns false, e.g. with
// answer true a code 2 still returns false.
bool RecordNotification(int code)
{
    std::lock_guard<std::mutex> lock(g_notifications.mutex);
    g_notifications.codes.emplace_back(code, Clock::now());
    return code == 0 ? g_notifications.answer : false;
}

// Set through SetTimeScale in init; e.g. kRetryCheckMs scaled gives the 60 ms the retry tests
// measure between checks.
const double kScale = 0.0005; // 2 min -> 60 ms, 10 min -> 300 ms, 4 h -> 7.2 s, 24 h -> 43 s

// Omits the updateFile line when the list is empty, e.g. ("9", "u;b;x") gives
// "[update]\nVERSION=9\nupdateFile=u;b;x\n" and ("0", "") only the VERSION line.
std::string ServerVersionFile(const std::string &version, const std::string &list)
{
    std::string text = "[update]\nVERSION=" + version + "\n";
    if (!list.empty())
        text += "updateFile=" + list + "\n";
    return text;
}

} // namespace

class TestUpkeeper : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void compare_data();
    void compare();
    void mayOfferAgain_data();
    void mayOfferAgain();

    void updateNowBeforeStartReturnsZero();
    void withoutLocalVersionFileEveryCheckFails();
    void upToDateWaitsADayUntilWokenUp();
    void serverVersionZeroRetriesInTwoMinutes();
    void offerFetchesUpdaterAndNoAnswerWaitsFourHours();
    void listWithoutThreePartsOffersWithoutDownload();
    void failedDownloadRetriesInTenMinutes();
    void yesStartsTheUpdaterAndRecordsTheTime();
    void noNotificationFunctionStartsTheUpdater();
    void recordedUpdateTime_data();
    void recordedUpdateTime();
    void isNeedUpdateChecksOnce();
    void configFolderIsPrivate_data();
    void configFolderIsPrivate();

    void listedByDpkg_data();
    void listedByDpkg();
    void packagedHostAnnouncesOncePerVersion();
    void packagedHostWithNothingNew_data();
    void packagedHostWithNothingNew();

private:
    // Makes the host's folder one that dpkg lists as the client package's.
    void ListHostInDpkg();
    // Truncates and replaces the ver.ini in the configuration folder with the given text.
    void WriteLocal(const std::string &text);
    // Reads ver.ini from disk anew on each call, so tests see what the watcher wrote.
    CIniFile Local();
    // Clears earlier notifications and sets the offer reply before the watcher thread can report
    // anything.
    std::unique_ptr<CUpkeeper> StartWatcher(bool answer);
    // Polls every 5 ms and returns false once limitMs has passed without count codes having
    // arrived.
    bool WaitForCodes(std::size_t count, int limitMs = 15000);

    // One server for the whole run; each test changes only its files and request log.
    LoopbackHttpServer m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
    // Host program folder with a trailing slash, since file names are appended to it directly.
    std::string m_host;
    // Configuration folder beside the host folder, also ending in a slash.
    std::string m_config;
    // Argument lists the update-starter hook received; non-empty means the updater would have been
    // launched.
    std::vector<std::vector<std::string>> m_started;
    std::mutex m_startedMutex;
};

void TestUpkeeper::initTestCase()
{
    // The environment variable must be set before any watcher is built, so every fetch goes to the
    // loopback server.
    QVERIFY(m_server.Start());
    qputenv("VANTRO_UPDATE_SERVER", QByteArray::fromStdString(m_server.Base()));
}

void TestUpkeeper::init()
{
    // A fresh temporary tree per test; resetting deletes the previous one, so no ver.ini or
    // download leaks between tests.
    m_dir.reset(new QTemporaryDir);
    QVERIFY(QDir().mkpath(m_dir->filePath("bin")));
    QVERIFY(QDir().mkpath(m_dir->filePath("cfg")));
    m_host = m_dir->filePath("bin/").toStdString();
    m_config = m_dir->filePath("cfg/").toStdString();
    // By default the server has no version file, which makes a check fail; the updater program
    // itself is always available to fetch.
    m_server.Remove("/update/ver.ini");
    m_server.SetFile("/update/Updater", "new updater program");
    m_server.ClearRequests();
    g_notifications.Clear(false);
    {
        std::lock_guard<std::mutex> lock(m_startedMutex);
        m_started.clear();
    }
    // Shrinks every wait the watcher takes, so hours pass in seconds.
    UpkeeperTesting::SetTimeScale(kScale);
    UpkeeperTesting::SetWaitObserver([](long long ms) {
        std::lock_guard<std::mutex> lock(g_notifications.mutex);
        g_notifications.waits.push_back(ms);
    });
    // Captures the arguments instead of starting a process; guarded because the watcher thread
    // calls it.
    UpkeeperTesting::SetUpdateStarter([this](const std::vector<std::string> &arguments) {
        std::lock_guard<std::mutex> lock(m_startedMutex);
        m_started.push_back(arguments);
    });
}

void TestUpkeeper::cleanup()
{
    // Clears the testing hooks so a later test or the library's normal use starts without them.
    UpkeeperTesting::Reset();
}

void TestUpkeeper::cleanupTestCase()
{
    m_server.Stop();
}

void TestUpkeeper::WriteLocal(const std::string &text)
{
    QFile file(QString::fromStdString(m_config + "ver.ini"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.c_str());
}

CIniFile TestUpkeeper::Local()
{
    CIniFile ini(m_config + "ver.ini");
    ini.Load();
    return ini;
}

std::unique_ptr<CUpkeeper> TestUpkeeper::StartWatcher(bool answer)
{
    g_notifications.Clear(answer);
    // The watcher gets the host folder and configuration folder separately; tests then check where
    // each file landed.
    std::unique_ptr<CUpkeeper> watcher(new CUpkeeper(m_host, m_config));
    watcher->StartWatcher(&RecordNotification);
    return watcher;
}

bool TestUpkeeper::WaitForCodes(std::size_t count, int limitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (g_notifications.Codes().size() < count) {
        if (timer.elapsed() > limitMs)
            return false;
        QThread::msleep(5);
    }
    return true;
}

// Rows give both ini files and what the comparison must report; download is the first part of the
// server list when an updater should be fetched.
void TestUpkeeper::compare_data()
{
    QTest::addColumn<QString>("serverVersion");
    QTest::addColumn<QString>("serverList");
    QTest::addColumn<QString>("localVersion");
    QTest::addColumn<QString>("localList");
    QTest::addColumn<bool>("available");
    QTest::addColumn<bool>("upToDate");
    QTest::addColumn<QString>("download");

    // With no list on either side a newer version is offered but nothing is fetched.
    QTest::newRow("newer, no list") << "5" << "" << "4" << "" << true << false << "";
    QTest::newRow("newer, list, none here") << "5" << "u;b2;x" << "4" << "" << true << false << "u";
    // The second list parts match (b2 and b2), so no new updater is needed and download stays
    // empty.
    QTest::newRow("newer, same updater build") << "5" << "u;b2;x" << "4" << "v;b2;y" << true << false << "";
    // The second parts differ (b2 against b1), so the server list's first part "u" is downloaded.
    QTest::newRow("newer, other updater build") << "5" << "u;b2;x" << "4" << "v;b1;y" << true << false << "u";
    QTest::newRow("newer, short local list") << "5" << "u;b2;x" << "4" << "v;b1" << true << false << "u";
    QTest::newRow("newer, long local list") << "5" << "u;b2;x" << "4" << "v;b1;y;z" << true << false << "";
    // Lists of two or four parts are never downloaded, though the newer version is still offered.
    QTest::newRow("newer, two-part list") << "5" << "u;b2" << "4" << "" << true << false << "";
    QTest::newRow("newer, four-part list") << "5" << "u;b2;x;y" << "4" << "" << true << false << "";
    QTest::newRow("equal, lists on both") << "5" << "u;b2;x" << "5" << "u;b1;x" << false << true << "";
    QTest::newRow("equal, no server list") << "5" << "" << "5" << "" << false << true << "";
    // Same version, but the server lists an updater and none is recorded here, so it counts as
    // available.
    QTest::newRow("equal, list only on server") << "5" << "u;b2;x" << "5" << "" << true << false << "u";
    QTest::newRow("equal, short list only on server") << "5" << "u;b2" << "5" << "" << true << false << "";
    QTest::newRow("older on server") << "3" << "u;b2;x" << "5" << "u;b2;x" << false << true << "";
    // Neither available nor up to date: version 0 or a non-number counts as a failed check, not as
    // "nothing new".
    QTest::newRow("server version 0") << "0" << "" << "5" << "" << false << false << "";
    QTest::newRow("server version not a number") << "new" << "" << "5" << "" << false << false << "";
    // A missing local VERSION still makes a server version available.
    QTest::newRow("local version missing") << "2" << "" << "" << "" << true << false << "";
    // A version too large for a number: from the server a failed check, here
    // a record that names nothing installed and must not freeze updates.
    const QString huge = QStringLiteral("1234567890123456789012345678901234567890");
    QTest::newRow("server version too large") << huge << "u;b2;x" << "5" << "" << false << false << "";
    QTest::newRow("local version too large") << "6" << "" << huge << "v;b1;y" << true << false << "";
}

// Works on in-memory ini files only, with no disk or server, and also checks the server list is
// returned unchanged.
void TestUpkeeper::compare()
{
    QFETCH(QString, serverVersion);
    QFETCH(QString, serverList);
    QFETCH(QString, localVersion);
    QFETCH(QString, localList);
    QFETCH(bool, available);
    QFETCH(bool, upToDate);
    QFETCH(QString, download);
    CIniFile server;
    server.Set("update", "VERSION", serverVersion.toStdString());
    if (!serverList.isEmpty())
        server.Set("update", "updateFile", serverList.toStdString());
    CIniFile local;
    if (!localVersion.isEmpty())
        local.Set("update", "VERSION", localVersion.toStdString());
    if (!localList.isEmpty())
        local.Set("update", "updateFile", localList.toStdString());
    const VersionCheckResult result = CompareVersionFiles(server, local);
    QCOMPARE(result.available, available);
    QCOMPARE(result.upToDate, upToDate);
    QCOMPARE(QString::fromStdString(result.downloadAddress), download);
    QCOMPARE(QString::fromStdString(result.serverList), serverList);
}

// Rows describe recorded starts and failures; per the rows, an unfinished start blocks offers
// after one hour but not after five.
void TestUpkeeper::mayOfferAgain_data()
{
    QTest::addColumn<double>("startedHoursAgo");  // NaN: no start recorded
    QTest::addColumn<QString>("failedVersion");   // empty: no failure recorded
    QTest::addColumn<QString>("failedReason");
    QTest::addColumn<double>("failedHoursAgo");
    QTest::addColumn<QString>("serverVersion");
    QTest::addColumn<bool>("offer");
    const double none = qQNaN();
    QTest::newRow("nothing recorded") << none << "" << "" << 0.0 << "8" << true;
    QTest::newRow("started an hour ago, never finished") << 1.0 << "" << "" << 0.0 << "8" << false;
    QTest::newRow("started five hours ago, never finished") << 5.0 << "" << "" << 0.0 << "8" << true;
    QTest::newRow("started two days ago, never finished") << 48.5 << "" << "" << 0.0 << "8" << true;
    // A start one hour in the future still blocks, but thirteen hours ahead is taken as a clock
    // set back and no longer blocks.
    QTest::newRow("start recorded an hour ahead") << -1.0 << "" << "" << 0.0 << "8" << false;
    QTest::newRow("start recorded 13 h ahead (clock set back)") << -13.0 << "" << "" << 0.0 << "8" << true;
    QTest::newRow("refused version listed again") << none << "8" << "refused" << 100.0 << "8" << false;
    QTest::newRow("refused version, a newer one listed") << none << "8" << "refused" << 0.0 << "9" << true;
    // A refused version that is larger than the listed one does not block the smaller listed
    // version.
    QTest::newRow("refused huge version, the real one listed")
        << none << "99999999999" << "refused" << 0.0 << "9" << true;
    QTest::newRow("transient failure an hour ago") << none << "8" << "transient" << 1.0 << "8" << false;
    QTest::newRow("transient failure five hours ago") << none << "8" << "transient" << 5.0 << "8" << true;
    QTest::newRow("transient failure, a newer one listed") << none << "8" << "transient" << 1.0 << "9" << true;
}

void TestUpkeeper::mayOfferAgain()
{
    QFETCH(double, startedHoursAgo);
    QFETCH(QString, failedVersion);
    QFETCH(QString, failedReason);
    QFETCH(double, failedHoursAgo);
    QFETCH(QString, serverVersion);
    QFETCH(bool, offer);
    // Wall-clock seconds, the same unit the attempt records use.
    const long long now = static_cast<long long>(std::time(nullptr));
    // Hours to seconds before now, e.g. 1.5 gives now - 5400; negative hours give times in the
    // future.
    const auto ago = [now](double hours) { return now - static_cast<long long>(hours * 3600); };
    CIniFile local;
    // Only VERSION is set, so each row starts with no attempt records.
    local.SetLines({"[update]", "VERSION=7"});
    if (!qIsNaN(startedHoursAgo))
        UpdateAttempts::RecordStart(local, ago(startedHoursAgo));
    if (!failedVersion.isEmpty())
        UpdateAttempts::RecordFailure(local, failedVersion.toStdString(),
                                      failedReason == QLatin1String("refused") ? UpdateAttempts::Reason::Refused
                                                                               : UpdateAttempts::Reason::Transient,
                                      ago(failedHoursAgo));
    // First the recorded state decides; then the same file is checked again after a success.
    QCOMPARE(UpdateAttempts::MayOffer(local, serverVersion.toStdString(), now), offer);
    // A success clears every record.
    UpdateAttempts::RecordSuccess(local);
    QVERIFY(UpdateAttempts::MayOffer(local, serverVersion.toStdString(), now));
    for (const char *key : {"updateTime", "failedTime"})
        QVERIFY(!local.Has("time", key));
    for (const char *key : {"failedVersion", "failedReason"})
        QVERIFY(!local.Has("update", key));
    // RecordSuccess removes only attempt records; the installed version survives.
    QCOMPARE(local.Get("update", "VERSION"), std::string("7"));
    // Unreadable times count as no record.
    local.Set("time", "updateTime", "not a time");
    QVERIFY(UpdateAttempts::MayOffer(local, serverVersion.toStdString(), now));
}

// UpdateNow returns 0 while no watcher thread runs and 1 once one does.
void TestUpkeeper::updateNowBeforeStartReturnsZero()
{
    CUpkeeper watcher(m_host, m_config);
    QCOMPARE(watcher.UpdateNow(), 0);

    // The same through the shared library's export.
    const QByteArray library = QByteArray(VANTRO_BINARY_DIR) + "/bin/libupkeeper.so";
    // Loaded with RTLD_LOCAL so its symbols do not mix with those already linked into this test.
    void *handle = dlopen(library.constData(), RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(handle, dlerror());
    auto updateNow = reinterpret_cast<DLUpdateNowFunction>(dlsym(handle, "DLUpdateNow"));
    QVERIFY(updateNow);
    QVERIFY(dlsym(handle, "DLUpdateStartWatcher"));
    QVERIFY(dlsym(handle, "DLIsNeedUpdate"));
    QVERIFY(dlsym(handle, "DLUpdateAnnouncedVersion"));
    // Nothing else of the library is visible from outside.
    QVERIFY(!dlsym(handle, "_ZN9CUpkeeper8InstanceEv"));
    // The export reports the library's own watcher, which has not been started, so the result is
    // 0.
    QCOMPARE(updateNow(), 0);
    dlclose(handle);

    // A started watcher accepts a manual check, so UpdateNow now returns 1.
    auto started = StartWatcher(false);
    QCOMPARE(started->UpdateNow(), 1);
}

void TestUpkeeper::withoutLocalVersionFileEveryCheckFails()
{
    // The server offers version 9 with a three-part list, yet without a local ver.ini no check
    // succeeds.
    m_server.SetFile("/update/ver.ini", ServerVersionFile("9", "u;b;x"));
    auto watcher = StartWatcher(true);
    QVERIFY(WaitForCodes(3));
    watcher.reset();

    // Every check reports code 2, even though the offer reply is yes.
    for (int code : g_notifications.Codes())
        QCOMPARE(code, 2);
    const std::vector<long long> waits = g_notifications.Waits();
    // Only the first wait differs; each later one is the retry after a failed check.
    QCOMPARE(waits.front(), CUpkeeper::kFirstWaitMs);
    for (std::size_t i = 1; i < waits.size(); ++i)
        QCOMPARE(waits[i], CUpkeeper::kRetryCheckMs);
    // The checks really are the chosen wait apart.
    const auto scaledRetry = std::chrono::milliseconds(static_cast<long long>(CUpkeeper::kRetryCheckMs * kScale));
    for (std::size_t i = 1; i < g_notifications.codes.size(); ++i)
        QVERIFY(g_notifications.codes[i].second - g_notifications.codes[i - 1].second >= scaledRetry);
    // At least one fetch per reported code.
    QVERIFY(m_server.RequestCount("/update/ver.ini") >= 3);
    // A failed check never downloads the updater.
    QVERIFY(!QFile::exists(QString::fromStdString(m_config + "Updater")));

    // The version file is asked for as the system's browser would.
    for (const LoopbackHttpServer::Request &request : m_server.Requests()) {
        if (request.path != "/update/ver.ini")
            continue;
        QCOMPARE(QString::fromStdString(request.headers.at("accept")), QStringLiteral("*/*"));
        QVERIFY(QString::fromStdString(request.headers.at("user-agent"))
                    .startsWith(QStringLiteral("Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; ")));
    }
}

// Both sides have version 7 and the same list, so the check finds nothing new.
void TestUpkeeper::upToDateWaitsADayUntilWokenUp()
{
    m_server.SetFile("/update/ver.ini", ServerVersionFile("7", "u;b;x"));
    WriteLocal("[update]\nVERSION=7\nupdateFile=u;b;x\n");
    auto watcher = StartWatcher(true);
    QVERIFY(WaitForCodes(1));
    // Two waits: the first one before the check, then the long up-to-date wait.
    QTRY_COMPARE(g_notifications.Waits().size(), std::size_t(2));
    QCOMPARE(g_notifications.Waits()[1], CUpkeeper::kUpToDateMs);
    // 300 ms is far below the scaled day (about 43 s), so a second code here would mean the wait
    // ended early.
    QTest::qWait(300);
    QCOMPARE(g_notifications.Codes().size(), std::size_t(1));

    // The wait is on the wake-up event: a manual check ends it at once.
    const int fetched = m_server.RequestCount("/update/ver.ini");
    QCOMPARE(watcher->UpdateNow(), 1);
    QVERIFY(WaitForCodes(2, 5000));
    QCOMPARE(m_server.RequestCount("/update/ver.ini"), fetched + 1);
    // Being up to date is also reported as code 2.
    QCOMPARE(g_notifications.Codes(), std::vector<int>({2, 2}));
}

void TestUpkeeper::serverVersionZeroRetriesInTwoMinutes()
{
    // Version 0 on the server is a failed check, so the short check retry follows rather than the
    // day-long wait.
    m_server.SetFile("/update/ver.ini", ServerVersionFile("0", ""));
    WriteLocal("[update]\nVERSION=7\nupdateFile=u;b;x\n");
    auto watcher = StartWatcher(true);
    QVERIFY(WaitForCodes(2));
    watcher.reset();
    QCOMPARE(g_notifications.Waits()[1], CUpkeeper::kRetryCheckMs);
}

void TestUpkeeper::offerFetchesUpdaterAndNoAnswerWaitsFourHours()
{
    // The list's first part is a full URL on the loopback server; its third part is three parts
    // long, so the updater is fetched.
    const std::string list = m_server.Base() + "update/Updater;build-2;Updater";
    m_server.SetFile("/update/ver.ini", ServerVersionFile("7", list));
    WriteLocal("[update]\nVERSION=7\n");
    auto watcher = StartWatcher(false);
    QVERIFY(WaitForCodes(1));
    // Same version locally but no recorded list, so the server's updater is offered.
    QCOMPARE(g_notifications.Codes(), std::vector<int>({0}));
    QFile updater(QString::fromStdString(m_config + "Updater"));
    QVERIFY(updater.open(QIODevice::ReadOnly));
    QCOMPARE(updater.readAll(), QByteArray("new updater program"));
    // After the download the server's list is written into the local ver.ini.
    QCOMPARE(QString::fromStdString(Local().Get("update", "updateFile")), QString::fromStdString(list));

    QTRY_COMPARE(g_notifications.Waits().size(), std::size_t(2));
    // A "no" to the offer leads to the four-hour wait before asking again.
    QCOMPARE(g_notifications.Waits()[1], CUpkeeper::kAskAgainMs);
    // No code 2 follows a "not now", and the next check waits.
    QTest::qWait(500);
    QCOMPARE(g_notifications.Codes(), std::vector<int>({0}));
    QCOMPARE(m_server.RequestCount("/update/ver.ini"), 1);
    {
        std::lock_guard<std::mutex> lock(m_startedMutex);
        QVERIFY(m_started.empty());
    }

    // The recorded list now matches the server's: nothing more to offer.
    watcher->UpdateNow();
    QVERIFY(WaitForCodes(2));
    QCOMPARE(g_notifications.Codes(), std::vector<int>({0, 2}));
    // The updater was fetched once, during the first check only.
    QCOMPARE(m_server.RequestCount("/update/Updater"), 1);
}

void TestUpkeeper::listWithoutThreePartsOffersWithoutDownload()
{
    // The list has only two parts, so version 8 is offered but nothing is fetched.
    m_server.SetFile("/update/ver.ini", ServerVersionFile("8", m_server.Base() + "update/Updater;build-2"));
    WriteLocal("[update]\nVERSION=7\n");
    auto watcher = StartWatcher(false);
    QVERIFY(WaitForCodes(1));
    watcher.reset();
    QCOMPARE(g_notifications.Codes(), std::vector<int>({0}));
    QCOMPARE(m_server.RequestCount("/update/Updater"), 0);
    QVERIFY(!QFile::exists(QString::fromStdString(m_config + "Updater")));
    // Without a download the server list is not recorded either.
    QVERIFY(!Local().Has("update", "updateFile"));
}

void TestUpkeeper::failedDownloadRetriesInTenMinutes()
{
    // The listed path does not exist on the server, so the download fails.
    m_server.SetFile("/update/ver.ini", ServerVersionFile("8", m_server.Base() + "update/Missing;build-2;x"));
    WriteLocal("[update]\nVERSION=7\n");
    auto watcher = StartWatcher(true);
    QVERIFY(WaitForCodes(2));
    watcher.reset();
    // A failed download reports code 2 before the offer, for both attempts.
    QCOMPARE(g_notifications.Codes()[0], 2);
    QCOMPARE(g_notifications.Codes()[1], 2);
    // The pause after a failed download is its own retry length, not the check retry.
    QCOMPARE(g_notifications.Waits()[1], CUpkeeper::kRetryDownloadMs);
    const auto scaled = std::chrono::milliseconds(static_cast<long long>(CUpkeeper::kRetryDownloadMs * kScale));
    QVERIFY(g_notifications.codes[1].second - g_notifications.codes[0].second >= scaled);
    // The list is recorded only after a successful download, and nothing is started.
    QVERIFY(!Local().Has("update", "updateFile"));
    std::lock_guard<std::mutex> lock(m_startedMutex);
    QVERIFY(m_started.empty());
}

void TestUpkeeper::yesStartsTheUpdaterAndRecordsTheTime()
{
    m_server.SetFile("/update/ver.ini", ServerVersionFile("8", m_server.Base() + "update/Updater;build-2;x"));
    // An unrelated section is included to check that writing the time keeps it.
    WriteLocal("[update]\nVERSION=7\n\n[other]\nkey=value\n");
    const long long before = static_cast<long long>(std::time(nullptr));
    auto watcher = StartWatcher(true);
    // The watcher ends after starting the updater, so waiting for HasEnded also waits for the
    // start.
    QTRY_VERIFY_WITH_TIMEOUT(watcher->HasEnded(), 15000);
    QCOMPARE(g_notifications.Codes(), std::vector<int>({0}));
    {
        std::lock_guard<std::mutex> lock(m_startedMutex);
        QCOMPARE(m_started.size(), std::size_t(1));
        // Arguments: the Updater path in the host folder, "0", then the host folder itself.
        QCOMPARE(m_started[0], std::vector<std::string>({m_host + "Updater", "0", m_host}));
    }
    // The program started is the one in the host's folder; the download went
    // to the configuration folder.
    QVERIFY(QFile::exists(QString::fromStdString(m_config + "Updater")));
    const CIniFile local = Local();
    const std::string recorded = local.Get("time", "updateTime");
    // Date and time are separated by four spaces.
    QVERIFY(QRegularExpression("^\\d{4}-\\d{2}-\\d{2}    \\d{2}:\\d{2}:\\d{2}$")
                .match(QString::fromStdString(recorded))
                .hasMatch());
    // Fixed-width, zero-padded fields order as text the same way as in time, so string comparison
    // brackets the recorded moment.
    QVERIFY(recorded >= CUpkeeper::FormatUpdateTime(before));
    QVERIFY(recorded <= CUpkeeper::FormatUpdateTime(static_cast<long long>(std::time(nullptr))));
    QCOMPARE(QString::fromStdString(local.Get("other", "key")), QStringLiteral("value"));
}

void TestUpkeeper::noNotificationFunctionStartsTheUpdater()
{
    // No list: the newer version needs no updater download before it is taken.
    m_server.SetFile("/update/ver.ini", ServerVersionFile("8", ""));
    WriteLocal("[update]\nVERSION=7\n");
    std::unique_ptr<CUpkeeper> watcher(new CUpkeeper(m_host, m_config));
    // With no callback nobody can be asked, so the updater starts right away.
    watcher->StartWatcher(nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(watcher->HasEnded(), 15000);
    std::lock_guard<std::mutex> lock(m_startedMutex);
    QCOMPARE(m_started.size(), std::size_t(1));
    // The start time is recorded as in the answered case.
    QVERIFY(Local().Has("time", "updateTime"));
}

void TestUpkeeper::recordedUpdateTime_data()
{
    // Each row writes records that hold back version 8 when the watcher first checks.
    QTest::addColumn<QString>("record"); // [time]/[update] lines written before the start
    QTest::addColumn<bool>("newerOffered");
    const long long now = static_cast<long long>(std::time(nullptr));
    // An updater that may still be running holds every offer back for a while.
    QTest::newRow("updater started an hour ago never reported")
        << QString::fromStdString("[time]\nupdateTime=" + CUpkeeper::FormatUpdateTime(now - 3600) + "\n") << false;
    // A refusal blocks only version 8, so version 9 is offered later.
    QTest::newRow("version 8 refused by the updater")
        << QString::fromStdString("[update]\nfailedVersion=8\nfailedReason=refused\n[time]\nfailedTime="
                                  + CUpkeeper::FormatUpdateTime(now - 3600) + "\n")
        << true;
}

// After a failed or unfinished update the same version is held back (code 2,
// nothing fetched) but the watcher goes on, and a newer version is offered
// as soon as the server lists it.
void TestUpkeeper::recordedUpdateTime()
{
    QFETCH(QString, record);
    QFETCH(bool, newerOffered);
    const std::string list = m_server.Base() + "update/Updater;build-2;x";
    m_server.SetFile("/update/ver.ini", ServerVersionFile("8", list));
    WriteLocal("[update]\nVERSION=7\n" + record.toStdString());
    // The reply is no, so an offered newer version is fetched but not started.
    auto watcher = StartWatcher(false);
    QVERIFY(WaitForCodes(1));
    QCOMPARE(g_notifications.Codes(), std::vector<int>({2}));
    QCOMPARE(m_server.RequestCount("/update/Updater"), 0);
    // A held-back version leads to the held-off wait, not the up-to-date one.
    QTRY_VERIFY(!g_notifications.Waits().empty() && g_notifications.Waits().back() == CUpkeeper::kHeldOffMs);
    QVERIFY(!watcher->HasEnded());

    // A newer version appears on the server during that wait.
    m_server.SetFile("/update/ver.ini", ServerVersionFile("9", list));
    QCOMPARE(watcher->UpdateNow(), 1);
    QVERIFY(WaitForCodes(2));
    // The unfinished-start row keeps holding everything back; only the refused-version row gets
    // the new offer.
    QCOMPARE(g_notifications.Codes(), std::vector<int>({2, newerOffered ? 0 : 2}));
    QCOMPARE(m_server.RequestCount("/update/Updater"), newerOffered ? 1 : 0);
    QVERIFY(!watcher->HasEnded());
}

void TestUpkeeper::isNeedUpdateChecksOnce()
{
    // IsNeedUpdate checks once on the calling thread; no watcher is started.
    CUpkeeper watcher(m_host, m_config);
    m_server.SetFile("/update/ver.ini", ServerVersionFile("8", ""));
    QVERIFY(!watcher.IsNeedUpdate()); // no local version file
    WriteLocal("[update]\nVERSION=7\n");
    // With version 7 locally and 8 on the server an update is needed, and the server's file is
    // kept as server.ini.
    QVERIFY(watcher.IsNeedUpdate());
    QVERIFY(QFile::exists(QString::fromStdString(m_config + "server.ini")));
    m_server.Remove("/update/ver.ini");
    // A failed fetch leaves no stale copy behind to compare with.
    QVERIFY(!watcher.IsNeedUpdate());
    QVERIFY(!QFile::exists(QString::fromStdString(m_config + "server.ini")));
    // A one-off check sends no notifications.
    QVERIFY(g_notifications.Codes().empty());
}

// The configuration folder beside the program holds what the updater fetches
// and runs: made private, and narrowed when an older client left it open.
void TestUpkeeper::configFolderIsPrivate_data()
{
    QTest::addColumn<int>("foundMode"); // -1: not there yet
    QTest::newRow("made") << -1;
    QTest::newRow("found open to everybody") << 0755;
    QTest::newRow("found open to the group") << 0750;
    QTest::newRow("found private") << 0700;
}

void TestUpkeeper::configFolderIsPrivate()
{
    QFETCH(int, foundMode);
    // Its own root, since the folder may have to be created by the code under test.
    QTemporaryDir root;
    QVERIFY(QDir().mkpath(root.filePath("bin")));
    const QByteArray folder = QFile::encodeName(root.filePath("cfg"));
    if (foundMode >= 0) {
        // Made with 0700, then chmod sets the exact row mode regardless of the process umask.
        QVERIFY(::mkdir(folder.constData(), 0700) == 0);
        QVERIFY(::chmod(folder.constData(), mode_t(foundMode)) == 0);
    }
    // The cfg folder beside the bin folder, e.g. root/bin/ gives root/cfg/.
    const std::string chosen = ConfigDirectoryFor(root.filePath("bin/").toStdString());
    QCOMPARE(QString::fromStdString(chosen), root.filePath("cfg/"));
    struct stat info {};
    QVERIFY(::stat(folder.constData(), &info) == 0);
    // Whether made or found, only the owner may read, write or enter it.
    QCOMPARE(int(info.st_mode & 0777), 0700);
}

namespace {
// A dpkg database of one package whose file list names the given paths.
bool WriteDpkgDatabase(const QString &folder, const QString &package, const QStringList &files)
{
    // Builds the folder layout the database is read from, under the given folder.
    if (!QDir().mkpath(folder + "/info") || !QDir().mkpath(folder + "/updates"))
        return false;
    QFile status(folder + "/status");
    QFile list(folder + "/info/" + package + ".list");
    if (!status.open(QIODevice::WriteOnly) || !list.open(QIODevice::WriteOnly))
        return false;
    // Status entry of one installed package.
    status.write("Package: " + package.toUtf8()
                 + "\nStatus: install ok installed\nArchitecture: amd64\nVersion: 1.0.0\n"
                   "Maintainer: Vantro developers <dev@vantro.example.org>\nDescription: test\n\n");
    // File list: the root entry followed by one path per line.
    list.write("/.\n" + QFile::encodeName(files.join('\n')) + "\n");
    return true;
}
} // namespace

void TestUpkeeper::ListHostInDpkg()
{
    // An empty program file in the host folder, listed as the client package's file.
    QFile program(QString::fromStdString(m_host + "vantro"));
    QVERIFY(program.open(QIODevice::WriteOnly));
    program.close();
    const QString database = m_dir->filePath("dpkg");
    QVERIFY(WriteDpkgDatabase(database, "vantro", {QString::fromStdString(m_host + "vantro")}));
    // Points package lookups at this database instead of the system's.
    UpkeeperTesting::SetDpkgAdminFolder(database.toStdString());
}

// Asked through dpkg-query: only the client package's own program counts.
void TestUpkeeper::listedByDpkg_data()
{
    // Rows vary the owning package and the listed path; only the client package listing the host
    // program should count.
    QTest::addColumn<QString>("package");
    QTest::addColumn<QString>("listed"); // relative to the temporary folder
    QTest::addColumn<bool>("expected");
    QTest::newRow("the package's program") << "vantro" << "bin/vantro" << true;
    QTest::newRow("another package's file") << "vantro-data" << "bin/vantro" << false;
    QTest::newRow("another file of the folder") << "vantro" << "bin/Updater" << false;
    QTest::newRow("another folder") << "vantro" << "other/vantro" << false;
}

void TestUpkeeper::listedByDpkg()
{
    QFETCH(QString, package);
    QFETCH(QString, listed);
    QFETCH(bool, expected);
    // The check shells out to dpkg-query, so without it the rows cannot run.
    if (QStandardPaths::findExecutable("dpkg-query").isEmpty())
        QSKIP("dpkg-query is missing");
    const QString database = m_dir->filePath("dpkg");
    QVERIFY(WriteDpkgDatabase(database, package, {m_dir->filePath(listed)}));
    UpkeeperTesting::SetDpkgAdminFolder(database.toStdString());
    // Both queries must agree for every row.
    QCOMPARE(PackageOwnership::ListedByDpkg(m_host), expected);
    QCOMPARE(PackageOwnership::IsPackageManaged(m_host), expected);
}

// A copy the package manager installed is never asked to update and never
// fetches or starts the updater program: a newer version is announced with
// code 3 once, again at every manual check, and at once when a newer one comes.
void TestUpkeeper::packagedHostAnnouncesOncePerVersion()
{
    ListHostInDpkg();
    // One above the packaged version, so it is newer than what is installed.
    const long newer = CUpkeeper::PackagedVersion() + 1;
    m_server.SetFile("/update/ver.ini", ServerVersionFile(std::to_string(newer), m_server.Base() + "update/Updater;build-2;x"));
    auto watcher = StartWatcher(true);
    QVERIFY(WaitForCodes(1));
    // A packaged host announces with code 3 rather than offering (code 0), even with the reply set
    // to yes.
    QCOMPARE(g_notifications.Codes(), std::vector<int>({3}));
    QCOMPARE(watcher->AnnouncedVersion(), newer);
    QTRY_COMPARE(g_notifications.Waits().size(), std::size_t(2));
    // After announcing it waits as if up to date.
    QCOMPARE(g_notifications.Waits()[1], CUpkeeper::kUpToDateMs);
    // The announced version is stored in package.ini, which is what keeps later starts silent.
    CIniFile record(m_config + "package.ini");
    QVERIFY(record.Load());
    QCOMPARE(record.Get("notice", "version"), std::to_string(newer));

    // The next start of the client: the version was told, nothing is said.
    watcher = StartWatcher(true);
    QTRY_COMPARE_WITH_TIMEOUT(g_notifications.Waits().size(), std::size_t(2), 15000);
    // It fetched again, but the version was already announced, so no code follows.
    QCOMPARE(m_server.RequestCount("/update/ver.ini"), 2);
    QVERIFY(g_notifications.Codes().empty());
    QCOMPARE(watcher->AnnouncedVersion(), newer);

    // The student asks: the answer is the same notice.
    QCOMPARE(watcher->UpdateNow(), 1);
    QVERIFY(WaitForCodes(1));
    QCOMPARE(g_notifications.Codes(), std::vector<int>({3}));

    // A version newer still is announced on its own.
    m_server.SetFile("/update/ver.ini", ServerVersionFile(std::to_string(newer + 1), ""));
    watcher = StartWatcher(true);
    QVERIFY(WaitForCodes(1));
    QCOMPARE(g_notifications.Codes(), std::vector<int>({3}));
    QCOMPARE(watcher->AnnouncedVersion(), newer + 1);
    watcher.reset();

    // Over every step nothing was fetched, no ver.ini was created and no updater was started.
    QCOMPARE(m_server.RequestCount("/update/Updater"), 0);
    QVERIFY(!QFile::exists(QString::fromStdString(m_config + "Updater")));
    QVERIFY(!QFile::exists(QString::fromStdString(m_config + "ver.ini")));
    std::lock_guard<std::mutex> lock(m_startedMutex);
    QVERIFY(m_started.empty());
}

// The package's own version counts, not the account's "ver.ini" (left by a
// copy the student updated elsewhere).
void TestUpkeeper::packagedHostWithNothingNew_data()
{
    // Rows give what the server and the account's ver.ini say; nextWait is the wait expected after
    // the check.
    QTest::addColumn<QString>("serverVersion"); // empty: no version file
    QTest::addColumn<QString>("localVersion");  // empty: no ver.ini
    QTest::addColumn<long long>("nextWait");
    const QString packaged = QString::number(CUpkeeper::PackagedVersion());
    // The server lists exactly the packaged version, so there is nothing new.
    QTest::newRow("same version") << packaged << QString() << CUpkeeper::kUpToDateMs;
    // A ver.ini with version 0 is ignored; the packaged version is compared.
    QTest::newRow("older ver.ini of the account") << packaged << QStringLiteral("0") << CUpkeeper::kUpToDateMs;
    // Version 0 or no file at all is a failed check and gets the check retry.
    QTest::newRow("server lists version 0") << QStringLiteral("0") << QString() << CUpkeeper::kRetryCheckMs;
    QTest::newRow("no version file") << QString() << QString() << CUpkeeper::kRetryCheckMs;
}

void TestUpkeeper::packagedHostWithNothingNew()
{
    QFETCH(QString, serverVersion);
    QFETCH(QString, localVersion);
    QFETCH(long long, nextWait);
    ListHostInDpkg();
    if (!serverVersion.isEmpty())
        m_server.SetFile("/update/ver.ini", ServerVersionFile(serverVersion.toStdString(), ""));
    if (!localVersion.isEmpty())
        WriteLocal("[update]\nVERSION=" + localVersion.toStdString() + "\n");
    auto watcher = StartWatcher(true);
    QVERIFY(WaitForCodes(1));
    QTRY_COMPARE(g_notifications.Waits().size(), std::size_t(2));
    watcher.reset();
    // Every row reports code 2, whether nothing is new or the check failed.
    QCOMPARE(g_notifications.Codes(), std::vector<int>({2}));
    QCOMPARE(g_notifications.Waits()[1], nextWait);
    // Nothing was announced, so no notice record exists.
    QVERIFY(!QFile::exists(QString::fromStdString(m_config + "package.ini")));
}

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestUpkeeper)
#include "tst_upkeeper.moc"
