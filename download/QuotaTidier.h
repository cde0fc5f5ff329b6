#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

class DownloadQueue;

// Keeps the video folder within the student's quota (setting
// "settings_videoquota", in bytes; 0 or none: no limit). When the folder
// holds more, finished lessons the student watched to their end (90 % of
// the lesson covered, or the position at its end) go first, the one watched
// longest ago first, until the folder fits. A lesson stays while it still
// seeds after finishing, while it plays, when the student saved a note or a
// loop in it, and while its watch record waits for the school (its row holds
// the only copy). Each lesson goes the way a student's delete takes it
// (record, file and task together), and the removals are logged and kept for
// the readiness view.
class QuotaTidier : public QObject
{
    Q_OBJECT

public:
    struct Removal
    {
        QString videoId;
        QString title;
        qint64 bytes = 0;
        QDateTime when;
    };

    // Why a finished lesson stays although the folder is over its quota.
    enum Hold {
        Free,           // may go
        NotWatched,     // not watched to its end
        Playing,
        Seeding,        // still within its seeding time after finishing
        HasNotes,
        HasLoop,
        RecordWaiting,  // its watch record has not reached the school
    };
    Q_ENUM(Hold)

    explicit QuotaTidier(DownloadQueue *queue, QObject *parent = nullptr);

    // The quota in bytes, 0 when there is none.
    static qint64 QuotaBytes();
    // Bytes of the files under `folder` (links not followed).
    static qint64 FolderBytes(const QString &folder);
    // The lessons removed to keep the quota, newest first (the last 50).
    static QList<Removal> Removals();

    Hold HoldOf(const QString &videoId) const;
    QString PlayingLesson() const { return m_playing; }
    // While the folder stays over its quota because lessons still seed, a
    // pass runs again after this long (default one minute, the seeding
    // countdown's tick).
    void SetRetryInterval(int milliseconds);

public slots:
    // The lesson the player holds; it is never removed while it does.
    void LessonStarted(const QString &videoId);
    // One pass now: the lessons removed, oldest watched first.
    QStringList Tidy();
    // A pass soon, once however often it is asked for.
    void TidySoon();

signals:
    void lessonRemoved(const QString &videoId, const QString &title, qint64 bytes);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void Remember(const Removal &removal);

    DownloadQueue *m_queue;
    QString m_playing;
    bool m_soon = false;
    int m_retryTimer = -1;
    int m_retryInterval = 60000;
};
