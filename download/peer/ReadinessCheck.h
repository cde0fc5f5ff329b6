#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class ReadinessCheckPrivate;

// Checks a finished lesson's file on disk against its seed, piece by piece,
// with the engine's own check: a session of its own that never connects to
// anyone, one lesson at a time, on a single hashing thread so that playback
// beside it keeps its share of the machine.
class ReadinessCheck : public QObject
{
    Q_OBJECT

public:
    enum Verdict {
        Whole = 0,    // every piece is as the seed says
        Damaged = 1,  // some pieces differ (or the file is cut short)
        Missing = 2,  // no file where the seed puts it
        Unusable = 3, // the seed itself cannot be read
    };
    Q_ENUM(Verdict)

    explicit ReadinessCheck(QObject *parent = nullptr);
    ~ReadinessCheck() override;

    // Starts checking the seed's files inside `saveFolder`; the answer comes
    // through `finished` (also for a missing file or a bad seed, queued).
    // False while a check runs.
    bool Start(const QByteArray &seed, const QString &saveFolder);
    bool IsRunning() const;
    // Drops the running check without an answer.
    void Cancel();

signals:
    // Share of the current lesson checked, 0 to 1.
    void progress(double fraction);
    // `goodBytes` of `totalBytes` matched the seed.
    void finished(int verdict, qint64 goodBytes, qint64 totalBytes);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    Q_INVOKABLE void ReadAlerts();
    void Finish(int verdict, qint64 goodBytes, qint64 totalBytes);

    std::unique_ptr<ReadinessCheckPrivate> d;
    int m_pollTimer = -1;
};
