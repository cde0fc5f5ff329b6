#pragma once

#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class DownloadQueue;

// Downloads the lessons that follow the one a student plays, so that the
// next lessons of a class are there on the train as well. They come behind
// the student's own downloads: one starts only while no lesson the student
// queued waits for a slot, and a running one pauses to give its slot back
// as soon as one does.
class FetchAhead : public QObject
{
    Q_OBJECT

public:
    explicit FetchAhead(DownloadQueue *queue, QObject *parent = nullptr);

    // The lessons after the video's own in its class (the catalogue's order
    // of the class's leaves), those without a row of their own, at most
    // `count` of them.
    static QStringList NextLessons(const QString &videoId, int count);

    // The lessons this has queued and not yet seen finish.
    QStringList AheadLessons() const;

    // How often the queue is looked at (default 2 s).
    void SetInterval(int milliseconds);

public slots:
    // A lesson started playing: its next lessons (as many as the setting
    // "settings_fetchahead" says) are queued behind the student's.
    void LessonStarted(const QString &videoId);
    // One look at the queue: yield slots, or feed one lesson in.
    void Feed();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void Forget(const QString &videoId);
    void Remember();
    void StartTimer();

    DownloadQueue *m_queue;
    // Lessons still to hand to the queue, in order, with their titles.
    QStringList m_pending;
    QMap<QString, QString> m_titles;
    // Lessons handed to the queue by this, until they finish or go.
    QStringList m_handed;
    // Handed lessons this paused for the student's own.
    QSet<QString> m_yielded;
    int m_timer = -1;
    int m_interval = 2000;
};
