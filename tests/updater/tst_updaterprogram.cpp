/*
 * Drives the built updater program as a child process against a loopback HTTP server that serves a
 * version file, a manifest, its signature and a packed client, then checks the program folder, the
 * marker the started client writes and the local ver.ini. Each case starts from a Fixture: an
 * installed version 1 and a tar.gz of the next version. The update cases change one thing about
 * the published package, chosen by Package. Other cases run the watcher in-process with scaled
 * timing and record its codes in a mutex-guarded list, or kill the updater at a chosen install
 * step and check recovery.
 */
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestFiles.h"
#include "updater/IniFile.h"
#include "updater/PackageSignature.h"
#include "updater/Upkeeper.h"
#include "updater/UpkeeperTesting.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <climits>
#include <mutex>
#include <random>
#include <vector>

namespace {

// Each value names one way the published update departs from a good one; update() reads it to
// choose the archive bytes, the signed and listed versions, the signing key and which files the
// server serves.
enum class Package {
    Good,
    Tampered,
    WrongSignature,
    OtherKey,
    NoSignature,
    NoClient,
    NotAnArchive,
    Older,
    UnsignedVersion,
    HugeVersion,
    PackageMissing,
    FrozenByOldRecord
};

// A stand-in client that writes down which version of it was started.
QByteArray ClientScript(const QString &marker, const QByteArray &version)
{
    // The script writes to a .part file and only then renames it onto the marker, so a poll that
    // sees the marker never reads a half-written version.
    return "#!/bin/sh\necho " + version + " > '" + marker.toUtf8() + ".part' && mv '" + marker.toUtf8() + ".part' '"
        + marker.toUtf8() + "'\n";
}

std::string ToStd(const QByteArray &bytes)
{
    // Copies by size, so zero bytes inside the gzip archive are kept; a conversion from a C string
    // would stop at the first one.
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The manifest as the update service publishes it.
std::string ManifestText(const std::string &version, const std::string &package)
{
    // The manifest carries the byte size and hex SHA-256 of the exact package bytes; a package
    // changed after signing keeps a valid signature but no longer matches this digest.
    const QByteArray digest
        = QCryptographicHash::hash(QByteArray::fromStdString(package), QCryptographicHash::Sha256).toHex();
    return "[manifest]\nversion=" + version + "\npackage=client.tar.gz\nsize=" + std::to_string(package.size())
        + "\nsha256=" + digest.toStdString() + "\n";
}

// An installed client (version 1) and the folder of its next version packed.
struct Fixture {
    QTemporaryDir root;
    QString bin;
    QString config;
    QString marker;
    QByteArray archive;

    // Fills bin with the old client, old library and keep.txt, writes ver.ini at version 1 with a
    // pending updateTime, and fills next with the new library and an extra folder; with
    // packageHasClient false the package lacks vantro, as the NoClient case needs.
    bool Prepare(bool packageHasClient)
    {
        bin = root.filePath(QStringLiteral("bin"));
        // config keeps a trailing slash so callers append names such as ver.ini directly, while
        // bin has none and callers add the separator.
        config = root.filePath(QStringLiteral("cfg")) + QLatin1Char('/');
        marker = root.filePath(QStringLiteral("started.txt"));
        const QString next = root.filePath(QStringLiteral("next"));
        bool ok = WriteTestFile(bin + QStringLiteral("/vantro"), ClientScript(marker, "old"), true)
            && WriteTestFile(bin + QStringLiteral("/libupkeeper.so"), "old library")
            && WriteTestFile(bin + QStringLiteral("/keep.txt"), "not in the package")
            && WriteTestFile(config + QStringLiteral("ver.ini"),
                             "[update]\nVERSION=1\nupdateFile=u;b;x\n\n[time]\nupdateTime=2024-01-01    10:00:00\n")
            && WriteTestFile(next + QStringLiteral("/libupkeeper.so"), "new library")
            && WriteTestFile(next + QStringLiteral("/extra/notes.txt"), "added");
        if (packageHasClient)
            ok = ok && WriteTestFile(next + QStringLiteral("/vantro"), ClientScript(marker, "new"), true);
        // The archive is written beside next, not inside it, so tar does not pack its own output.
        const QString packed = next + QStringLiteral(".tar.gz");
        ok = ok
            && QProcess::execute(QStringLiteral("tar"),
                                 {QStringLiteral("-czf"), packed, QStringLiteral("-C"), next, QStringLiteral(".")})
                == 0;
        archive = ReadTestFile(packed);
        // An empty archive counts as failure alongside any failed write or non-zero tar exit.
        return ok && !archive.isEmpty();
    }

    // The program folder holds exactly one version, whole, and nothing of an install.
    bool VerifyWhole(const QByteArray &version) const
    {
        // Only the new version brings extra/notes.txt, so its presence must match the version
        // expected.
        const bool isNew = version == "new";
        // Collects every mismatch instead of stopping at the first, so one warning names all
        // problems at once.
        const QStringList problems = [&] {
            QStringList list;
            if (ReadTestFile(bin + QStringLiteral("/vantro")) != ClientScript(marker, version))
                list << QStringLiteral("vantro");
            if (!QFileInfo(bin + QStringLiteral("/vantro")).isExecutable())
                list << QStringLiteral("vantro not executable");
            // Prepare wrote "old library" to bin and "new library" to next, so the expected
            // content is the version plus " library".
            if (ReadTestFile(bin + QStringLiteral("/libupkeeper.so")) != version + " library")
                list << QStringLiteral("libupkeeper.so");
            if (QFile::exists(bin + QStringLiteral("/extra/notes.txt")) != isNew)
                list << QStringLiteral("extra/notes.txt");
            // keep.txt is in neither version, so it must survive both an install and a rollback:
            // an install may not remove files the package does not hold.
            if (ReadTestFile(bin + QStringLiteral("/keep.txt")) != "not in the package")
                list << QStringLiteral("keep.txt");
            // The staging folders and the journal must be gone once an install has finished or
            // been recovered.
            for (const char *left : {"/.update-new", "/.update-old", "/.update-journal"}) {
                if (QFile::exists(bin + QLatin1String(left)))
                    list << QLatin1String(left);
            }
            return list;
        }();
        if (!problems.isEmpty())
            qWarning() << "not entirely the" << version << "version:" << problems;
        return problems.isEmpty();
    }
};

// Holds notification codes the watcher reports from its own thread; every access takes the mutex,
// and Get returns a copy so callers search it without holding the lock.
struct Codes {
    std::mutex mutex;
    std::vector<int> codes;
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        codes.clear();
    }
    std::vector<int> Get()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return codes;
    }
    bool Contains(int code)
    {
        const std::vector<int> list = Get();
        return std::find(list.begin(), list.end(), code) != list.end();
    }
};
// RecordCode is a plain function taking only the code, so the codes it records live in this
// global.
Codes g_codes;

// Every code is recorded and answered with false; the tests only read the recorded codes.
bool RecordCode(int code)
{
    std::lock_guard<std::mutex> lock(g_codes.mutex);
    g_codes.codes.push_back(code);
    return false;
}

// The interrupted-install cases use steps -1 to 3, so INT_MIN serves as the value no step takes.
const int kNoKill = INT_MIN;

// Starts the built Updater with the arguments 0 and the program folder with a trailing slash, and
// returns whether it ended within 90 seconds; exit code and status are left for the caller to
// check.
bool RunUpdater(QProcess &updater, const Fixture &fixture, const LoopbackHttpServer &server, int killAtStep = kNoKill)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VANTRO_UPDATE_SERVER"), QString::fromStdString(server.Base()));
    // The offscreen platform lets the program run without a display unless the environment already
    // chooses one.
    if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Step -1 differs from kNoKill, so it still sets the kill variable.
    if (killAtStep != kNoKill)
        environment.insert(QStringLiteral("VANTRO_UPDATER_TEST_KILL_AT_STEP"), QString::number(killAtStep));
    updater.setProcessEnvironment(environment);
    // The updater's output goes straight to the test's own output, with no pipe left to fill.
    updater.setProcessChannelMode(QProcess::ForwardedChannels);
    updater.start(QStringLiteral(VANTRO_BINARY_DIR "/bin/Updater"), {QStringLiteral("0"), fixture.bin + QLatin1Char('/')});
    return updater.waitForFinished(90000);
}

} // namespace

// Lets the QTest data table hold Package values in a column.
Q_DECLARE_METATYPE(Package)

// The real updater program against a loopback update server: a good package
// installs and the new client starts; every package or version that the
// signed manifest does not vouch for is refused, the old client, untouched,
// is started again and the failure is recorded so that the same version is
// not offered in a loop while a newer one is.
class TestUpdaterProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void update_data();
    void update();
    void refusedThenNewerVersionIsOffered();
    void interruptedInstall_data();
    void interruptedInstall();

private:
    QTemporaryDir m_keys;
    QString m_otherKey;
};

// Skips every case unless the build names a signing key whose public key equals the one built into
// the updater, since otherwise even a good package would be refused; then makes a second ed25519
// key with openssl for the other-key cases.
void TestUpdaterProgram::initTestCase()
{
    const QString signingKey = QStringLiteral(VANTRO_UPDATE_SIGNING_KEY_FILE);
    if (signingKey.isEmpty()
        || PackageSignature::PublicKeyOf(signingKey.toStdString())
            != PackageSignature::FromHex(VANTRO_UPDATE_PUBLIC_KEY_HEX))
        QSKIP("the build has no signing key matching the updater's public key");
    m_otherKey = m_keys.filePath(QStringLiteral("other.pem"));
    QCOMPARE(QProcess::execute(QStringLiteral("openssl"),
                               {QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("ed25519"),
                                QStringLiteral("-out"), m_otherKey}),
             0);
}

// failedReason is "refused" for a package that was checked and rejected, "transient" where the
// signature or package could not be fetched, and empty when the install succeeds.
void TestUpdaterProgram::update_data()
{
    QTest::addColumn<Package>("package");
    QTest::addColumn<bool>("installs");
    QTest::addColumn<QString>("failedReason");
    QTest::newRow("good package") << Package::Good << true << QString();
    QTest::newRow("tampered package") << Package::Tampered << false << "refused";
    QTest::newRow("wrong manifest signature") << Package::WrongSignature << false << "refused";
    QTest::newRow("manifest signed by another key") << Package::OtherKey << false << "refused";
    QTest::newRow("manifest signature missing") << Package::NoSignature << false << "transient";
    QTest::newRow("signed package without client") << Package::NoClient << false << "refused";
    QTest::newRow("signed file that is no archive") << Package::NotAnArchive << false << "refused";
    QTest::newRow("older signed package (rollback)") << Package::Older << false << "refused";
    QTest::newRow("version file lists another version than signed") << Package::UnsignedVersion << false << "refused";
    QTest::newRow("signed version too large for a number") << Package::HugeVersion << false << "refused";
    QTest::newRow("package missing on the server") << Package::PackageMissing << false << "transient";
    // An older updater recorded an unsigned huge VERSION: it must not keep
    // the machine from ever installing again.
    QTest::newRow("installed version recorded too large") << Package::FrozenByOldRecord << true << QString();
}

void TestUpdaterProgram::update()
{
    QFETCH(Package, package);
    QFETCH(bool, installs);
    QFETCH(QString, failedReason);

    Fixture fixture;
    QVERIFY(fixture.Prepare(package != Package::NoClient));
    // The non-archive bytes replace the archive before the manifest is made, so the manifest
    // vouches for them and only unpacking can reject them.
    QByteArray archive = package == Package::NotAnArchive ? QByteArray("this is not an archive") : fixture.archive;
    // Replaces the prepared ver.ini with a 40-digit VERSION and no time section; the case still
    // expects version 2 to be installed and recorded.
    if (package == Package::FrozenByOldRecord)
        QVERIFY(WriteTestFile(fixture.config + QStringLiteral("ver.ini"),
                              "[update]\nVERSION=1234567890123456789012345678901234567890\nupdateFile=u;b;x\n"));

    // Normally both versions are 2 against the installed 1; Older signs and lists 1, the installed
    // version; UnsignedVersion lists 99999 while the manifest signs 2, and failedVersion then
    // reads 99999; HugeVersion uses 40 digits, beyond any 64-bit integer.
    std::string signedVersion = "2";
    std::string listedVersion = "2";
    if (package == Package::Older)
        signedVersion = listedVersion = "1"; // what is installed already
    if (package == Package::UnsignedVersion)
        listedVersion = "99999";
    if (package == Package::HugeVersion)
        signedVersion = listedVersion = "1234567890123456789012345678901234567890";
    // The manifest is made from the archive before it is tampered with, so Tampered keeps a valid
    // signature over a digest the served bytes no longer match.
    const std::string manifest = ManifestText(signedVersion, ToStd(archive));
    std::string signature = PackageSignature::Sign(
        manifest, package == Package::OtherKey ? m_otherKey.toStdString() : VANTRO_UPDATE_SIGNING_KEY_FILE);
    QCOMPARE(signature.size(), PackageSignature::kSignatureSize);
    // Flips one bit of the middle byte, for a 1000-byte archive byte 500; the size stays right and
    // only the digest differs.
    if (package == Package::Tampered)
        archive[archive.size() / 2] = static_cast<char>(archive[archive.size() / 2] ^ 0x20);
    if (package == Package::WrongSignature) {
        // A fixed seed gives the same bytes each run, and the length stays kSignatureSize so only
        // the content is wrong.
        std::mt19937 random(7);
        for (char &byte : signature)
            byte = static_cast<char>(random());
    }

    LoopbackHttpServer server;
    QVERIFY(server.Start());
    // The manifest by its full address, its signature relative to the version
    // file, the package relative to the manifest.
    server.SetFile("/update/ver.ini", "[update]\nVERSION=" + listedVersion + "\nupdateFile=u;b;x\npackageFile="
                       + server.Base() + "update/client.tar.gz\npackageManifest=" + server.Base()
                       + "update/client.manifest\nmanifestSignature=client.manifest.sig\n");
    server.SetFile("/update/client.manifest", manifest);
    // PackageMissing leaves the package path unserved, yet the request is still made and counted;
    // NoSignature leaves the signature unserved, and both end as "transient".
    if (package != Package::PackageMissing)
        server.SetFile("/update/client.tar.gz", ToStd(archive));
    if (package != Package::NoSignature)
        server.SetFile("/update/client.manifest.sig", signature);

    QProcess updater;
    QVERIFY(RunUpdater(updater, fixture, server));
    QCOMPARE(updater.exitStatus(), QProcess::NormalExit);
    // A refused or failed update still ends normally, with exit code 1 rather than a crash.
    QCOMPARE(updater.exitCode(), installs ? 0 : 1);

    // The client is started again in every case: the new one or the old one.
    QVERIFY(fixture.VerifyWhole(installs ? "new" : "old"));
    // The marker may appear only after the updater has ended, so it is polled for up to 10
    // seconds.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(fixture.marker), 10000);
    QCOMPARE(ReadTestFile(fixture.marker).trimmed(), installs ? QByteArray("new") : QByteArray("old"));

    CIniFile local(fixture.config.toStdString() + "ver.ini");
    QVERIFY(local.Load());
    // Only a signed version is ever recorded.
    QCOMPARE(QString::fromStdString(local.Get("update", "VERSION")), installs ? QStringLiteral("2") : QStringLiteral("1"));
    QCOMPARE(QString::fromStdString(local.Get("update", "updateFile")), QStringLiteral("u;b;x"));
    // The attempt is over either way; a failure names its version and kind.
    QVERIFY(!local.Has("time", "updateTime"));
    QCOMPARE(QString::fromStdString(local.Get("update", "failedReason")), failedReason);
    QCOMPARE(QString::fromStdString(local.Get("update", "failedVersion")),
             installs ? QString() : QString::fromStdString(listedVersion));
    // The downloaded package and its partial file are removed from the config folder whatever the
    // outcome.
    QVERIFY(!QFile::exists(fixture.config + QStringLiteral("client-package.tar.gz")));
    QVERIFY(!QFile::exists(fixture.config + QStringLiteral("client-package.tar.gz.part")));
    // The package is requested exactly once only in these cases; for a bad or missing signature or
    // an unacceptable version it must not be requested at all, so those checks come before the
    // download.
    const bool packageFetched = package == Package::Good || package == Package::FrozenByOldRecord
        || package == Package::Tampered
        || package == Package::NoClient || package == Package::NotAnArchive || package == Package::PackageMissing;
    QCOMPARE(server.RequestCount("/update/client.tar.gz"), packageFetched ? 1 : 0);
}

// After a refused package the watcher of the restarted client holds that
// version back instead of offering it again, and offers the next version at
// once.
void TestUpdaterProgram::refusedThenNewerVersionIsOffered()
{
    Fixture fixture;
    QVERIFY(fixture.Prepare(true));
    // The manifest is signed with the other key further down, so the updater refuses version 2 and
    // records it as failed.
    const std::string manifest = ManifestText("2", ToStd(fixture.archive));
    LoopbackHttpServer server;
    QVERIFY(server.Start());
    // The updater program is listed by full address, while the manifest and signature are given
    // relative to the version file.
    const auto versionFile = [&server](const std::string &version) {
        return "[update]\nVERSION=" + version + "\nupdateFile=" + server.Base()
            + "update/Updater;b2;x\npackageManifest=client.manifest\nmanifestSignature=client.manifest.sig\n";
    };
    server.SetFile("/update/ver.ini", versionFile("2"));
    server.SetFile("/update/Updater", "updater program");
    server.SetFile("/update/client.manifest", manifest);
    server.SetFile("/update/client.manifest.sig", PackageSignature::Sign(manifest, m_otherKey.toStdString()));
    QProcess updater;
    QVERIFY(RunUpdater(updater, fixture, server));
    QCOMPARE(updater.exitCode(), 1);
    QVERIFY(fixture.VerifyWhole("old"));

    // The in-process watcher finds the loopback server through the same environment variable as
    // the updater program.
    qputenv("VANTRO_UPDATE_SERVER", QByteArray::fromStdString(server.Base()));
    g_codes.Clear();
    // Scales the watcher's timing by 0.001 so its repeated checks fall within the 20-second polls;
    // Reset undoes it afterwards.
    UpkeeperTesting::SetTimeScale(0.001);
    {
        CUpkeeper watcher(fixture.bin.toStdString() + "/", fixture.config.toStdString());
        watcher.StartWatcher(&RecordCode);
        QTRY_VERIFY_WITH_TIMEOUT(g_codes.Get().size() >= 1, 20000);
        QCOMPARE(g_codes.Get().front(), 2); // version 2 held back
        // While version 2 is held back, the updater program is not fetched at all.
        QCOMPARE(server.RequestCount("/update/Updater"), 0);
        // Publishing version 3 makes the next check offer it with code 0, which fetches the
        // updater program once.
        server.SetFile("/update/ver.ini", versionFile("3"));
        QTRY_VERIFY_WITH_TIMEOUT(g_codes.Contains(0), 20000); // version 3 offered
        QCOMPARE(server.RequestCount("/update/Updater"), 1);
    }
    UpkeeperTesting::Reset();
    qunsetenv("VANTRO_UPDATE_SERVER");
}

// Five kill points times two recoverers make ten rows; steps 0 to 3 expect the old version, step
// -1 the new one.
void TestUpdaterProgram::interruptedInstall_data()
{
    QTest::addColumn<int>("killAtStep");
    QTest::addColumn<bool>("byClient"); // the client's start recovers (else the updater's)
    QTest::addColumn<QString>("version");
    // The package puts three files in place: steps 1 to 3 are after each.
    const QList<QPair<int, QString>> points = {
        {0, "old"}, {1, "old"}, {2, "old"}, {3, "old"}, {-1, "new"}};
    for (const auto &point : points) {
        for (bool byClient : {false, true}) {
            // A row name reads, for example, "killed at step 2, recovered by the updater".
            QTest::addRow("killed at step %d, recovered by the %s", point.first, byClient ? "client" : "updater")
                << point.first << byClient << point.second;
        }
    }
}

// The updater is killed in the middle of a real install; at the next start
// of the updater or of the client the folder is entirely the old or entirely
// the new version, and that version runs.
void TestUpdaterProgram::interruptedInstall()
{
    QFETCH(int, killAtStep);
    QFETCH(bool, byClient);
    QFETCH(QString, version);

    Fixture fixture;
    QVERIFY(fixture.Prepare(true));
    const std::string manifest = ManifestText("2", ToStd(fixture.archive));
    LoopbackHttpServer server;
    QVERIFY(server.Start());
    server.SetFile("/update/ver.ini", "[update]\nVERSION=2\npackageManifest=client.manifest\n"
                                      "manifestSignature=client.manifest.sig\n");
    server.SetFile("/update/client.manifest", manifest);
    server.SetFile("/update/client.manifest.sig", PackageSignature::Sign(manifest, VANTRO_UPDATE_SIGNING_KEY_FILE));
    server.SetFile("/update/client.tar.gz", ToStd(fixture.archive));

    QProcess killed;
    QVERIFY(RunUpdater(killed, fixture, server, killAtStep));
    // The kill variable ends the updater abnormally; the journal it leaves is what recovery works
    // from, and no client has started yet.
    QCOMPARE(killed.exitStatus(), QProcess::CrashExit);
    QVERIFY(QFile::exists(fixture.bin + QStringLiteral("/.update-journal")));
    QVERIFY(!QFile::exists(fixture.marker));

    if (byClient) {
        qputenv("VANTRO_UPDATE_SERVER", QByteArray::fromStdString(server.Base()));
        UpkeeperTesting::SetTimeScale(1000.0); // the watcher recovers, then waits
        {
            CUpkeeper watcher(fixture.bin.toStdString() + "/", fixture.config.toStdString());
            // No callback is given: only the watcher's recovery matters here.
            watcher.StartWatcher(nullptr);
            // The journal's removal marks the end of recovery.
            QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(fixture.bin + QStringLiteral("/.update-journal")), 20000);
        }
        UpkeeperTesting::Reset();
        qunsetenv("VANTRO_UPDATE_SERVER");
        QVERIFY(fixture.VerifyWhole(version.toLatin1()));
        // Runs the recovered client directly; the marker it writes is the one checked below.
        QCOMPARE(QProcess::execute(fixture.bin + QStringLiteral("/vantro"), {}), 0);
    } else {
        server.Remove("/update/ver.ini"); // the next run fails at once, after recovering
        QProcess next;
        QVERIFY(RunUpdater(next, fixture, server));
        // Exit code 1 because the version file is gone, yet recovery has already run and the
        // client is started again.
        QCOMPARE(next.exitCode(), 1);
        QVERIFY(fixture.VerifyWhole(version.toLatin1()));
    }
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(fixture.marker), 10000);
    QCOMPARE(QString::fromLatin1(ReadTestFile(fixture.marker).trimmed()), version);
    // The recorded version is the version of the files.
    CIniFile local(fixture.config.toStdString() + "ver.ini");
    QVERIFY(local.Load());
    // The recorded version must match the files: 2 only when the new version is in place,
    // otherwise 1.
    QCOMPARE(QString::fromStdString(local.Get("update", "VERSION")),
             version == QLatin1String("new") ? QStringLiteral("2") : QStringLiteral("1"));
}

// Runs the test with a core application and no widgets.
QTEST_GUILESS_MAIN(TestUpdaterProgram)
#include "tst_updaterprogram.moc"
