#pragma once

#include "updater/program/ProgressDownload.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

// The update itself: waits for the client to end, reads the server's version
// file, fetches the client package and its detached signature, refuses a
// package that does not verify against the built-in key, installs it, records
// the new version and starts the client again (the old one after a failure).
class UpdateJob : public QObject
{
    Q_OBJECT

public:
    explicit UpdateJob(const QString &programDirectory, QObject *parent = nullptr);
    ~UpdateJob() override;

    // Keys of the server's version file that name the package and its signature.
    static QString PackageKey() { return QStringLiteral("packageFile"); }
    static QString SignatureKey() { return QStringLiteral("packageSignature"); }

public slots:
    void Start();

signals:
    void statusChanged(const QString &text);
    void progressChanged(int percent);
    void finished(bool installed);

private slots:
    void Poll();

private:
    enum class Step { WaitForClient, VersionFile, Signature, Package, Finished };

    bool BeginDownload(const QString &address, Step step);
    void VersionFileArrived(const std::string &body);
    void PackageArrived(const std::string &package);
    bool RecordVersion();
    void RestartClient();
    void Fail(const QString &text);
    void Finish(bool installed, int delayMs);

    QString m_programDirectory;
    QString m_configDirectory;
    QString m_versionAddress;
    QString m_packageAddress;
    QString m_signatureAddress;
    QString m_newVersion;
    std::string m_signature;
    Step m_step = Step::WaitForClient;
    QTimer m_pollTimer;
    QElapsedTimer m_clientWait;
    ProgressDownload m_download;
};
