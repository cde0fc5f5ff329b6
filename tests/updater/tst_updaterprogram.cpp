#include "tests/updater/LoopbackHttpServer.h"
#include "updater/IniFile.h"
#include "updater/PackageSignature.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <random>

namespace {

enum class Package { Good, Tampered, WrongSignature, OtherKey, NoSignature, NoClient, NotAnArchive };

// A stand-in client that writes down which version of it was started.
QByteArray ClientScript(const QString &marker, const QByteArray &version)
{
    return "#!/bin/sh\necho " + version + " > '" + marker.toUtf8() + ".part' && mv '" + marker.toUtf8() + ".part' '"
        + marker.toUtf8() + "'\n";
}

std::string ToStd(const QByteArray &bytes)
{
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

} // namespace

Q_DECLARE_METATYPE(Package)

// The real updater program against a loopback update server: a good package
// installs and the new client starts; every package that does not verify is
// refused and the old client, untouched, is started again.
class TestUpdaterProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void update_data();
    void update();

private:
    QByteArray MakeArchive(const QString &folder);

    QTemporaryDir m_keys;
    QString m_otherKey;
};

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

QByteArray TestUpdaterProgram::MakeArchive(const QString &folder)
{
    const QString archive = folder + QStringLiteral(".tar.gz");
    if (QProcess::execute(QStringLiteral("tar"), {QStringLiteral("-czf"), archive, QStringLiteral("-C"), folder,
                                                  QStringLiteral(".")})
        != 0)
        return QByteArray();
    return ReadTestFile(archive);
}

void TestUpdaterProgram::update_data()
{
    QTest::addColumn<Package>("package");
    QTest::addColumn<bool>("installs");
    QTest::newRow("good package") << Package::Good << true;
    QTest::newRow("tampered package") << Package::Tampered << false;
    QTest::newRow("wrong signature") << Package::WrongSignature << false;
    QTest::newRow("signed by another key") << Package::OtherKey << false;
    QTest::newRow("signature missing") << Package::NoSignature << false;
    QTest::newRow("signed package without client") << Package::NoClient << false;
    QTest::newRow("signed file that is no archive") << Package::NotAnArchive << false;
}

void TestUpdaterProgram::update()
{
    QFETCH(Package, package);
    QFETCH(bool, installs);

    QTemporaryDir root;
    const QString bin = root.filePath(QStringLiteral("bin"));
    const QString marker = root.filePath(QStringLiteral("started.txt"));
    QVERIFY(WriteTestFile(bin + QStringLiteral("/vantro"), ClientScript(marker, "old"), true));
    QVERIFY(WriteTestFile(bin + QStringLiteral("/libupkeeper.so"), "old library"));
    QVERIFY(WriteTestFile(bin + QStringLiteral("/keep.txt"), "not in the package"));
    QVERIFY(WriteTestFile(root.filePath(QStringLiteral("cfg/ver.ini")),
                      "[update]\nVERSION=1\nupdateFile=u;b;x\n\n[time]\nupdateTime=2024-01-01    10:00:00\n"));

    const QString next = root.filePath(QStringLiteral("next"));
    if (package != Package::NoClient)
        QVERIFY(WriteTestFile(next + QStringLiteral("/vantro"), ClientScript(marker, "new"), true));
    QVERIFY(WriteTestFile(next + QStringLiteral("/libupkeeper.so"), "new library"));
    QVERIFY(WriteTestFile(next + QStringLiteral("/extra/notes.txt"), "added"));
    QByteArray archive = package == Package::NotAnArchive ? QByteArray("this is not an archive") : MakeArchive(next);
    QVERIFY(!archive.isEmpty());

    std::string signature = PackageSignature::Sign(
        ToStd(archive), package == Package::OtherKey ? m_otherKey.toStdString() : VANTRO_UPDATE_SIGNING_KEY_FILE);
    QCOMPARE(signature.size(), PackageSignature::kSignatureSize);
    if (package == Package::Tampered)
        archive[archive.size() / 2] = static_cast<char>(archive[archive.size() / 2] ^ 0x20);
    if (package == Package::WrongSignature) {
        std::mt19937 random(7);
        for (char &byte : signature)
            byte = static_cast<char>(random());
    }

    LoopbackHttpServer server;
    QVERIFY(server.Start());
    // The package by its full address, the signature relative to the version file.
    server.SetFile("/update/ver.ini", "[update]\nVERSION=2\nupdateFile=u;b;x\npackageFile=" + server.Base()
                       + "update/client.tar.gz\npackageSignature=client.tar.gz.sig\n");
    server.SetFile("/update/client.tar.gz", ToStd(archive));
    if (package != Package::NoSignature)
        server.SetFile("/update/client.tar.gz.sig", signature);

    QProcess updater;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VANTRO_UPDATE_SERVER"), QString::fromStdString(server.Base()));
    if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    updater.setProcessEnvironment(environment);
    updater.setProcessChannelMode(QProcess::ForwardedChannels);
    updater.start(QStringLiteral(VANTRO_BINARY_DIR "/bin/Updater"), {QStringLiteral("0"), bin + QLatin1Char('/')});
    QVERIFY(updater.waitForFinished(60000));
    QCOMPARE(updater.exitStatus(), QProcess::NormalExit);
    QCOMPARE(updater.exitCode(), installs ? 0 : 1);

    // The client is started again in every case: the new one or the old one.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 10000);
    QCOMPARE(ReadTestFile(marker).trimmed(), installs ? QByteArray("new") : QByteArray("old"));
    QCOMPARE(ReadTestFile(bin + QStringLiteral("/libupkeeper.so")), installs ? QByteArray("new library") : QByteArray("old library"));
    QCOMPARE(QFile::exists(bin + QStringLiteral("/extra/notes.txt")), installs);
    QCOMPARE(ReadTestFile(bin + QStringLiteral("/keep.txt")), QByteArray("not in the package"));
    QVERIFY(!QFile::exists(bin + QStringLiteral("/.update-new")));
    QVERIFY(!QFile::exists(bin + QStringLiteral("/.update-old")));

    CIniFile local(root.filePath(QStringLiteral("cfg/ver.ini")).toStdString());
    QVERIFY(local.Load());
    QCOMPARE(QString::fromStdString(local.Get("update", "VERSION")), installs ? QStringLiteral("2") : QStringLiteral("1"));
    QCOMPARE(QString::fromStdString(local.Get("update", "updateFile")), QStringLiteral("u;b;x"));
    // A finished update lets later versions be offered; a refused one does not
    // offer the same package again and again.
    QCOMPARE(local.Has("time", "updateTime"), !installs);
    QVERIFY(!QFile::exists(root.filePath(QStringLiteral("cfg/client-package.tar.gz"))));
    if (package != Package::NoSignature && package != Package::NotAnArchive && package != Package::NoClient)
        QCOMPARE(server.RequestCount("/update/client.tar.gz"), 1);
}

QTEST_GUILESS_MAIN(TestUpdaterProgram)
#include "tst_updaterprogram.moc"
