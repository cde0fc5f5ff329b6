/*
 * Runs one update attempt as a state machine driven by a 100 ms poll timer. It waits up to 30 s
 * for the client to exit, then downloads the version file, the manifest and its signature into
 * memory, and verifies the signature with the built-in key. The package is downloaded to the
 * configuration folder and must match the signed size and SHA-256 before PackageInstaller installs
 * it. m_step selects the handler for each finished download. Start must run first, since it sets
 * the folders and versions every later step reads. Success and failure both update "ver.ini",
 * restart the client and emit finished after a delay.
 */
#include "updater/program/UpdateJob.h"

#include "updater/IniFile.h"
#include "updater/PackageSignature.h"
#include "updater/UpkeeperPaths.h"
#include "updater/program/ClientProcessWatch.h"
#include "updater/program/PackageInstaller.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

#include <ctime>
#include <sstream>

namespace {

const int kPollMs = 100;
const int kClientWaitLimitMs = 30000;
const int kFailureShownMs = 1500;

std::string BuiltInPublicKey()
{
    return PackageSignature::FromHex(UPDATER_PUBLIC_KEY_HEX);
}

// Trailing '\r' is dropped so CRLF text parses like LF. The lines go straight to SetLines without
// touching the disk.
CIniFile IniFromText(const std::string &body)
{
    CIniFile ini;
    std::vector<std::string> lines;
    std::istringstream text(body);
    for (std::string line; std::getline(text, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    ini.SetLines(lines);
    return ini;
}

// Seconds since the epoch, passed to UpdateAttempts as the failure time.
long long Now()
{
    return static_cast<long long>(std::time(nullptr));
}

} // namespace

UpdateJob::UpdateJob(const QString &programDirectory, QObject *parent)
    : QObject(parent)
    , m_programDirectory(programDirectory)
{
    // The trailing slash lets later code append a file name directly, as in m_programDirectory +
    // ClientProgramName().
    if (!m_programDirectory.endsWith(QLatin1Char('/')))
        m_programDirectory += QLatin1Char('/');
    m_pollTimer.setInterval(kPollMs);
    connect(&m_pollTimer, &QTimer::timeout, this, &UpdateJob::Poll);
}

UpdateJob::~UpdateJob()
{
    m_download.Stop();
}

QString UpdateJob::PackagePath() const
{
    return m_configDirectory + QStringLiteral("client-package.tar.gz");
}

void UpdateJob::Start()
{
    // Before anything else: an install cut short leaves the program folder
    // entirely old or entirely new again.
    PackageInstaller::RecoverInterrupted(m_programDirectory);
    m_configDirectory = QString::fromStdString(ConfigDirectoryFor(m_programDirectory.toStdString()));
    m_versionAddress = QString::fromStdString(VersionFileAddress());
    CIniFile local(m_configDirectory.toStdString() + "ver.ini");
    local.Load();
    // The number is taken first and replaced with 0 only when the text does not fit.
    m_installedVersion = CIniFile::ToNumber(local.Get("update", "VERSION"));
    if (!CIniFile::NumberFits(local.Get("update", "VERSION"))) {
        // Recorded from an unsigned version file by an older updater: it names
        // nothing that was installed.
        qDebug() << "installed VERSION" << QString::fromStdString(local.Get("update", "VERSION"))
                 << "does not fit a number, counted as 0";
        m_installedVersion = 0;
    }
    // What the library last saw names the version this attempt is for, even
    // when the version file cannot be fetched again.
    CIniFile seen(m_configDirectory.toStdString() + "server.ini");
    seen.Load();
    // Fail records attempts against m_listedVersion. Seeding it here covers a failure before the
    // version file arrives; VersionFileArrived then overwrites it with the fresh value.
    m_listedVersion = QString::fromStdString(seen.Get("update", "VERSION"));
    qDebug() << "updating" << m_programDirectory << "from" << m_versionAddress << "installed version"
             << m_installedVersion;
    // Nothing fetched for a folder that cannot take it; the same version is
    // not offered again (it would fail the same way).
    if (!PackageInstaller::CanReplaceFilesIn(m_programDirectory)) {
        qDebug().noquote() << PackageInstaller::NotWritableText(m_programDirectory);
        Fail(QStringLiteral("新版本安装失败，仍使用原来的版本。"), UpdateAttempts::Reason::Refused);
        return;
    }
    emit statusChanged(QStringLiteral("正在等待客户端退出……"));
    m_step = Step::WaitForClient;
    m_clientWait.start();
    m_pollTimer.start();
}

void UpdateJob::Poll()
{
    if (m_step == Step::WaitForClient) {
        const bool running = ClientProcessWatch::IsRunning(m_programDirectory + PackageInstaller::ClientProgramName());
        // Example: the client still running after 12 s makes this poll return; at 30 s the update
        // goes on regardless.
        if (running && m_clientWait.elapsed() < kClientWaitLimitMs)
            return;
        if (running)
            qDebug() << "the client is still running; updating all the same";
        emit statusChanged(QStringLiteral("正在检查新版本……"));
        BeginDownload(m_versionAddress, Step::VersionFile);
        return;
    }
    if (m_step == Step::Finished)
        return;

    bool done = false;
    bool result = false;
    // done turns true once the download ends; Join runs before Body is read.
    m_download.State(&done, &result);
    if (m_step == Step::Package)
        emit progressChanged(m_download.Percent());
    if (!done)
        return;
    m_download.Join();
    if (!result) {
        // The message depends on the step, but every download failure counts as transient.
        Fail(m_step == Step::VersionFile ? QStringLiteral("无法读取服务器的版本信息。")
                                        : QStringLiteral("升级包下载失败。"),
             UpdateAttempts::Reason::Transient);
        return;
    }
    switch (m_step) {
    case Step::VersionFile:
        VersionFileArrived(m_download.Body());
        break;
    case Step::Manifest:
        m_manifest = m_download.Body();
        BeginDownload(m_manifestSignatureAddress, Step::ManifestSignature);
        break;
    case Step::ManifestSignature:
        // The signature is checked over the exact manifest bytes downloaded, before any of its
        // fields are read.
        if (!PackageSignature::Verify(m_manifest, m_download.Body(), BuiltInPublicKey())) {
            qDebug() << "manifest" << m_manifestAddress << "refused: its signature does not verify";
            Fail(QStringLiteral("升级包未通过签名校验，已拒绝安装。"), UpdateAttempts::Reason::Refused);
            return;
        }
        ManifestVerified();
        break;
    case Step::Package:
        PackageArrived();
        break;
    default:
        break;
    }
}

bool UpdateJob::BeginDownload(const QString &address, Step step, const QString &filePath,
                              unsigned long long maxBytes)
{
    m_step = step;
    // An empty file path keeps the body in memory. maxBytes caps the download size. A failed start
    // reports the package-download message whatever the step.
    m_download.SetSaveToFile(!filePath.isEmpty());
    m_download.SetMaxBytes(maxBytes);
    if (!m_download.StartDownload(address.toStdString(), filePath.toStdString())) {
        Fail(QStringLiteral("升级包下载失败。"), UpdateAttempts::Reason::Transient);
        return false;
    }
    return true;
}

void UpdateJob::VersionFileArrived(const std::string &body)
{
    const CIniFile server = IniFromText(body);
    m_listedVersion = QString::fromStdString(server.Get("update", "VERSION"));
    const QString manifest = QString::fromStdString(server.Get("update", ManifestKey().toStdString()));
    const QString signature = QString::fromStdString(server.Get("update", ManifestSignatureKey().toStdString()));
    if (manifest.isEmpty() || signature.isEmpty()) {
        Fail(QStringLiteral("服务器没有提供升级包。"), UpdateAttempts::Reason::Refused);
        return;
    }
    // Addresses may be relative to the version file.
    const QUrl base(m_versionAddress);
    m_manifestAddress = base.resolved(QUrl(manifest)).toString();
    m_manifestSignatureAddress = base.resolved(QUrl(signature)).toString();
    BeginDownload(m_manifestAddress, Step::Manifest);
}

void UpdateJob::ManifestVerified()
{
    const CIniFile manifest = IniFromText(m_manifest);
    const std::string version = manifest.Get("manifest", "version");
    const QString package = QString::fromStdString(manifest.Get("manifest", "package"));
    // The digest is lowercased so an uppercase hex digest in the manifest still passes the pattern
    // check and the comparison with toHex.
    m_packageSize = QString::fromStdString(manifest.Get("manifest", "size")).toLongLong();
    m_packageDigest = QByteArray::fromStdString(manifest.Get("manifest", "sha256")).toLower();
    const long signedVersion = CIniFile::ToNumber(version);
    // The signed version is the one acted on; an unsigned VERSION that
    // differs was changed on the way.
    if (!CIniFile::NumberFits(version) || signedVersion <= 0 || QString::fromStdString(version) != m_listedVersion) {
        qDebug() << "manifest version" << QString::fromStdString(version) << "does not match the listed version"
                 << m_listedVersion;
        Fail(QStringLiteral("服务器的版本信息与签名不符，已拒绝安装。"), UpdateAttempts::Reason::Refused);
        return;
    }
    // Example: installed 12 with signed 12 is refused, and so is 11; only 13 or above goes on.
    if (signedVersion <= m_installedVersion) {
        qDebug() << "version" << signedVersion << "is not newer than the installed version" << m_installedVersion;
        Fail(QStringLiteral("服务器提供的不是更新的版本，已拒绝安装。"), UpdateAttempts::Reason::Refused);
        return;
    }
    // A plain file name beside the manifest, a sane size and a SHA-256.
    if (package.isEmpty() || package.contains(QLatin1Char('/')) || package.contains(QLatin1Char('\\'))
        || package.startsWith(QLatin1Char('.')) || m_packageSize <= 0
        || static_cast<unsigned long long>(m_packageSize) > kMaxPackageBytes
        || !QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(QString::fromLatin1(m_packageDigest)).hasMatch()) {
        qDebug() << "manifest" << m_manifestAddress << "refused: it does not describe a package";
        Fail(QStringLiteral("服务器没有提供升级包。"), UpdateAttempts::Reason::Refused);
        return;
    }
    m_newVersion = QString::fromStdString(version);
    // The package is resolved against the manifest's address, not the version file's.
    m_packageAddress = QUrl(m_manifestAddress).resolved(QUrl(package)).toString();
    emit statusChanged(QStringLiteral("正在下载新版本……"));
    // The signed size is passed as the download limit, so a larger body is refused before it is
    // hashed.
    BeginDownload(m_packageAddress, Step::Package, PackagePath(), static_cast<unsigned long long>(m_packageSize));
}

bool UpdateJob::PackageMatchesManifest(const QString &path) const
{
    QFile file(path);
    // The size is compared first, so a wrong-size file is refused without hashing it.
    if (!file.open(QIODevice::ReadOnly) || file.size() != m_packageSize)
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return hash.addData(&file) && hash.result().toHex() == m_packageDigest;
}

void UpdateJob::PackageArrived()
{
    emit progressChanged(100);
    const QString packagePath = PackagePath();
    if (!PackageMatchesManifest(packagePath)) {
        qDebug() << "package" << m_packageAddress << "refused: it is not the package the manifest signs";
        QFile::remove(packagePath);
        Fail(QStringLiteral("升级包未通过签名校验，已拒绝安装。"), UpdateAttempts::Reason::Refused);
        return;
    }
    emit statusChanged(QStringLiteral("正在安装新版本……"));
    PackageInstaller installer(m_programDirectory);
    const bool installed = installer.Install(packagePath, m_newVersion);
    // The package is removed whether the install succeeded or failed.
    QFile::remove(packagePath);
    if (!installed) {
        // A signed package without a client or that does not unpack will not
        // get better by trying again; a full disk may.
        Fail(QStringLiteral("新版本安装失败，仍使用原来的版本。"),
             installer.IsPackageFault() ? UpdateAttempts::Reason::Refused : UpdateAttempts::Reason::Transient);
        return;
    }
    // RecordVersion's result is ignored: the client is restarted and finished(true) emitted even
    // if "ver.ini" was not saved.
    RecordVersion();
    emit statusChanged(QStringLiteral("升级完成，正在启动客户端……"));
    RestartClient();
    Finish(true, 300);
}

bool UpdateJob::RecordVersion()
{
    CIniFile local(m_configDirectory.toStdString() + "ver.ini");
    local.Load();
    // Load's result is not checked, so VERSION is set even when the file could not be read.
    local.Set("update", "VERSION", m_newVersion.toStdString());
    // The update that was started is complete: later versions may be offered.
    UpdateAttempts::RecordSuccess(local);
    if (!local.Save()) {
        qDebug() << "new version not recorded in" << QString::fromStdString(local.Path());
        return false;
    }
    return true;
}

void UpdateJob::RestartClient()
{
    const QString client = m_programDirectory + PackageInstaller::ClientProgramName();
    if (!QProcess::startDetached(client, QStringList(), m_programDirectory))
        qDebug() << "client" << client << "not started again";
}

void UpdateJob::Fail(const QString &text, UpdateAttempts::Reason reason)
{
    qDebug() << "update failed:" << text << (reason == UpdateAttempts::Reason::Refused ? "(refused)" : "(transient)");
    emit statusChanged(text);
    m_pollTimer.stop();
    m_step = Step::Finished;
    // Empty only when Fail runs before Start has set the folder; then no attempt is recorded.
    if (!m_configDirectory.isEmpty()) {
        CIniFile local(m_configDirectory.toStdString() + "ver.ini");
        local.Load();
        UpdateAttempts::RecordFailure(local, m_listedVersion.toStdString(), reason, Now());
        if (!local.Save())
            qDebug() << "failed update not recorded in" << QString::fromStdString(local.Path());
    }
    // A failure restarts the client just as a success does.
    RestartClient();
    Finish(false, kFailureShownMs);
}

void UpdateJob::Finish(bool installed, int delayMs)
{
    m_step = Step::Finished;
    m_pollTimer.stop();
    // The delay leaves the last status visible. Passing this as the context drops the lambda if
    // the job is destroyed first.
    QTimer::singleShot(delayMs, this, [this, installed] { emit finished(installed); });
}
