#pragma once

#include "updater/UpdateAttempts.h"
#include "updater/program/ProgressDownload.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

// The update itself: finishes or rolls back an install that was cut short,
// waits for the client to end, reads the server's version file, fetches the
// signed manifest (the version with the package's name, size and SHA-256)
// and its signature, refuses a manifest that does not verify against the
// built-in key, lists another version than the version file, or is not newer
// than the installed version, fetches the package into the configuration
// folder, refuses it unless its size and digest are the signed ones, installs
// it, records the signed version and starts the client again (the old one
// after a failure, which is recorded so the same version is not offered in a
// loop).
class UpdateJob : public QObject
{
    Q_OBJECT

public:
    explicit UpdateJob(const QString &programDirectory, QObject *parent = nullptr);
    ~UpdateJob() override;

    // Keys of the server's version file that name the manifest and its signature.
    static QString ManifestKey() { return QStringLiteral("packageManifest"); }
    static QString ManifestSignatureKey() { return QStringLiteral("manifestSignature"); }
    // The largest package taken, whatever a manifest says.
    static constexpr unsigned long long kMaxPackageBytes = 1024ULL * 1024 * 1024;
    static constexpr unsigned long long kMaxSmallFileBytes = 64 * 1024;

public slots:
    void Start();

signals:
    void statusChanged(const QString &text);
    void progressChanged(int percent);
    void finished(bool installed);

private slots:
    void Poll();

private:
    enum class Step { WaitForClient, VersionFile, Manifest, ManifestSignature, Package, Finished };

    bool BeginDownload(const QString &address, Step step, const QString &filePath = QString(),
                       unsigned long long maxBytes = kMaxSmallFileBytes);
    void VersionFileArrived(const std::string &body);
    void ManifestVerified();
    void PackageArrived();
    bool PackageMatchesManifest(const QString &path) const;
    bool RecordVersion();
    void RestartClient();
    void Fail(const QString &text, UpdateAttempts::Reason reason);
    void Finish(bool installed, int delayMs);
    QString PackagePath() const;

    QString m_programDirectory;
    QString m_configDirectory;
    QString m_versionAddress;
    QString m_manifestAddress;
    QString m_manifestSignatureAddress;
    QString m_packageAddress;
    QString m_listedVersion; // the unsigned VERSION: only names what failed
    QString m_newVersion;    // the signed version, once verified
    long m_installedVersion = 0;
    std::string m_manifest;
    qint64 m_packageSize = 0;
    QByteArray m_packageDigest;
    Step m_step = Step::WaitForClient;
    QTimer m_pollTimer;
    QElapsedTimer m_clientWait;
    ProgressDownload m_download;
};
