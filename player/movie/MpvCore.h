#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

struct mpv_handle;
class MoviePipe;
class MovieSourceRegistry;

// The one mpv core of a movie. Everything reaches it from the GUI thread; its
// events come back there through the wake-up callback, which only posts a
// queued drain, so no signal is ever emitted on one of mpv's threads.
class MpvCore : public QObject
{
    Q_OBJECT
public:
    // Opens a transfer of the movie's video at a byte offset; runs on the GUI
    // thread; answers nothing when the resource handler refused.
    using TransferOpener = std::function<std::shared_ptr<MoviePipe>(qint64 offset)>;

    explicit MpvCore(QObject *parent = nullptr);
    ~MpvCore() override;

    bool IsValid() const { return m_handle != nullptr; }
    mpv_handle *Handle() const { return m_handle; }

    void Command(const QStringList &arguments);
    // Sends a loadfile; its outcome comes back as loadAnswered() with the
    // returned tag: the playlist entry mpv made for it, or -1 when refused.
    quint64 LoadFileCommand(const QStringList &arguments);
    void SetProperty(const QString &name, const QString &value);

    // A playable address for a video that is read through `opener`; `first`
    // is the transfer already opened at offset 0, if any.
    QString AddSource(TransferOpener opener, std::shared_ptr<MoviePipe> first);
    void RemoveSource(const QString &address);

signals:
    // `entry` tells the files of successive loads apart.
    void fileStarted(qint64 entry);
    void fileLoaded();
    void fileEnded(qint64 entry, bool failed, const QString &error);
    // `entry` is 0 when this mpv does not say which entry a load made.
    void loadAnswered(quint64 tag, qint64 entry);
    void playbackRestarted();
    void propertyChanged(const QString &name, const QVariant &value);

private slots:
    void DrainEvents();

private:
    void Observe(const char *name, int format);
    bool SendCommand(const QStringList &arguments, quint64 replyTag);

    mpv_handle *m_handle = nullptr;
    std::shared_ptr<MovieSourceRegistry> m_sources;
    quint64 m_lastLoadTag = 0;
};
