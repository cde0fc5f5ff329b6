#include "updater/program/UpdateJob.h"

#include "updater/IniFile.h"
#include "updater/PackageSignature.h"
#include "updater/UpkeeperPaths.h"
#include "updater/program/ClientProcessWatch.h"
#include "updater/program/PackageInstaller.h"

#include <QDebug>
#include <QFile>
#include <QProcess>
#include <QUrl>

#include <sstream>

namespace {

const int kPollMs = 100;
const int kClientWaitLimitMs = 30000;
const int kFailureShownMs = 1500;

std::string BuiltInPublicKey()
{
    return PackageSignature::FromHex(UPDATER_PUBLIC_KEY_HEX);
}

} // namespace

UpdateJob::UpdateJob(const QString &programDirectory, QObject *parent)
    : QObject(parent)
    , m_programDirectory(programDirectory)
{
    if (!m_programDirectory.endsWith(QLatin1Char('/')))
        m_programDirectory += QLatin1Char('/');
    m_pollTimer.setInterval(kPollMs);
    connect(&m_pollTimer, &QTimer::timeout, this, &UpdateJob::Poll);
}

UpdateJob::~UpdateJob()
{
    m_download.Stop();
}

void UpdateJob::Start()
{
    m_configDirectory = QString::fromStdString(ConfigDirectoryFor(m_programDirectory.toStdString()));
    m_versionAddress = QString::fromStdString(VersionFileAddress());
    qDebug() << "updating" << m_programDirectory << "from" << m_versionAddress;
    emit statusChanged(QStringLiteral("正在等待客户端退出……"));
    m_step = Step::WaitForClient;
    m_clientWait.start();
    m_pollTimer.start();
}

void UpdateJob::Poll()
{
    if (m_step == Step::WaitForClient) {
        const bool running = ClientProcessWatch::IsRunning(m_programDirectory + PackageInstaller::ClientProgramName());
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
    m_download.State(&done, &result);
    if (m_step == Step::Package)
        emit progressChanged(m_download.Percent());
    if (!done)
        return;
    m_download.Join();
    if (!result) {
        Fail(m_step == Step::VersionFile ? QStringLiteral("无法读取服务器的版本信息。")
                                        : QStringLiteral("升级包下载失败。"));
        return;
    }
    switch (m_step) {
    case Step::VersionFile:
        VersionFileArrived(m_download.Body());
        break;
    case Step::Signature:
        m_signature = m_download.Body();
        emit statusChanged(QStringLiteral("正在下载新版本……"));
        BeginDownload(m_packageAddress, Step::Package);
        break;
    case Step::Package:
        PackageArrived(m_download.Body());
        break;
    default:
        break;
    }
}

bool UpdateJob::BeginDownload(const QString &address, Step step)
{
    m_step = step;
    if (!m_download.StartDownload(address.toStdString(), std::string())) {
        Fail(QStringLiteral("升级包下载失败。"));
        return false;
    }
    return true;
}

void UpdateJob::VersionFileArrived(const std::string &body)
{
    CIniFile server;
    std::vector<std::string> lines;
    std::istringstream text(body);
    for (std::string line; std::getline(text, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    server.SetLines(lines);
    m_newVersion = QString::fromStdString(server.Get("update", "VERSION"));
    const QString package = QString::fromStdString(server.Get("update", PackageKey().toStdString()));
    const QString signature = QString::fromStdString(server.Get("update", SignatureKey().toStdString()));
    if (package.isEmpty() || signature.isEmpty() || CIniFile::ToNumber(m_newVersion.toStdString()) <= 0) {
        Fail(QStringLiteral("服务器没有提供升级包。"));
        return;
    }
    // Addresses may be relative to the version file.
    const QUrl base(m_versionAddress);
    m_packageAddress = base.resolved(QUrl(package)).toString();
    m_signatureAddress = base.resolved(QUrl(signature)).toString();
    BeginDownload(m_signatureAddress, Step::Signature);
}

void UpdateJob::PackageArrived(const std::string &package)
{
    emit progressChanged(100);
    if (!PackageSignature::Verify(package, m_signature, BuiltInPublicKey())) {
        qDebug() << "package" << m_packageAddress << "refused: its signature does not verify";
        Fail(QStringLiteral("升级包未通过签名校验，已拒绝安装。"));
        return;
    }
    emit statusChanged(QStringLiteral("正在安装新版本……"));
    const QString packagePath = m_configDirectory + QStringLiteral("client-package.tar.gz");
    QFile file(packagePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(package.data(), static_cast<qint64>(package.size())) != static_cast<qint64>(package.size())) {
        file.remove();
        Fail(QStringLiteral("升级包无法保存。"));
        return;
    }
    file.close();
    PackageInstaller installer(m_programDirectory);
    const bool installed = installer.Install(packagePath);
    QFile::remove(packagePath);
    if (!installed) {
        Fail(QStringLiteral("新版本安装失败，仍使用原来的版本。"));
        return;
    }
    RecordVersion();
    emit statusChanged(QStringLiteral("升级完成，正在启动客户端……"));
    RestartClient();
    Finish(true, 300);
}

bool UpdateJob::RecordVersion()
{
    CIniFile local(m_configDirectory.toStdString() + "ver.ini");
    local.Load();
    local.Set("update", "VERSION", m_newVersion.toStdString());
    // The update that was started is complete: later versions may be offered.
    local.Remove("time", "updateTime");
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

void UpdateJob::Fail(const QString &text)
{
    qDebug() << "update failed:" << text;
    emit statusChanged(text);
    RestartClient();
    Finish(false, kFailureShownMs);
}

void UpdateJob::Finish(bool installed, int delayMs)
{
    m_step = Step::Finished;
    m_pollTimer.stop();
    QTimer::singleShot(delayMs, this, [this, installed] { emit finished(installed); });
}
