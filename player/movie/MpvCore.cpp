/*
 * Owns one libmpv handle: it configures and starts the handle, sends commands and property sets
 * asynchronously, and turns mpv's event queue into Qt signals. mpv's wake-up callback only posts a
 * queued DrainEvents, which then empties the queue on this object's thread. Loadfile commands
 * carry increasing nonzero tags, so their replies come back as loadAnswered; other commands and
 * property sets carry 0, and their replies are dropped. The source registry is shut down before
 * the handle is destroyed, both after a failed initialisation and in the destructor.
 */
#include "player/movie/MpvCore.h"

#include "player/movie/MoviePipe.h"
#include "player/movie/MovieSourceRegistry.h"

#include <QByteArray>
#include <QDebug>
#include <QMetaObject>
#include <QVector>

#include <mpv/client.h>

#include <clocale>

namespace {

// The context is the MpvCore itself; invoking by name needs DrainEvents to stay a slot.
void WakeUp(void *context)
{
    // Called on one of mpv's threads: only a queued call may leave here.
    QMetaObject::invokeMethod(static_cast<QObject *>(context), "DrainEvents", Qt::QueuedConnection);
}

void SetOption(mpv_handle *handle, const char *name, const QByteArray &value)
{
    // A refused option is only logged; setup goes on with the next one.
    if (mpv_set_option_string(handle, name, value.constData()) < 0)
        qDebug() << "Movie: option refused" << name << value;
}

} // namespace

MpvCore::MpvCore(QObject *parent)
    : QObject(parent)
{
    // mpv refuses to start under a locale whose decimal point is not ".".
    std::setlocale(LC_NUMERIC, "C");
    // On failure m_handle stays null: IsValid is false and every sender returns early.
    m_handle = mpv_create();
    if (!m_handle) {
        qDebug() << "Movie: mpv_create failed";
        return;
    }
    // With vo set to libmpv, the picture leaves mpv only through its render API.
    SetOption(m_handle, "vo", "libmpv");
    // The audio output comes from the environment when set, else from mpv's default.
    const QByteArray audio = qgetenv("VANTRO_AUDIO_OUTPUT");
    if (!audio.isEmpty())
        SetOption(m_handle, "ao", audio);
    SetOption(m_handle, "idle", "yes");
    SetOption(m_handle, "keep-open", "yes");
    // mpv's own pause at an end (including the cut-off end of a file being
    // replaced) would carry over to the next video and leave it paused.
    SetOption(m_handle, "keep-open-pause", "no");
    SetOption(m_handle, "terminal", "no");
    SetOption(m_handle, "input-default-bindings", "no");
    SetOption(m_handle, "input-vo-keyboard", "no");
    SetOption(m_handle, "osc", "no");
    SetOption(m_handle, "hwdec", "no");
    SetOption(m_handle, "gpu-hwdec-interop", "no");
    SetOption(m_handle, "cache", "yes");
    // Read ahead a couple of minutes, never the whole lesson.
    SetOption(m_handle, "cache-secs", "120");
    SetOption(m_handle, "demuxer-max-bytes", "48MiB");
    SetOption(m_handle, "demuxer-max-back-bytes", "24MiB");
    SetOption(m_handle, "hr-seek", "yes");
    SetOption(m_handle, "ytdl", "no");
    SetOption(m_handle, "load-scripts", "no");
    // No config files are read, so only the options set here apply.
    SetOption(m_handle, "config", "no");

    // The registry gets the handle before mpv_initialize runs.
    m_sources = std::make_shared<MovieSourceRegistry>(m_handle, this);
    if (mpv_initialize(m_handle) < 0) {
        qDebug() << "Movie: mpv_initialize failed";
        m_sources->Shutdown();
        mpv_terminate_destroy(m_handle);
        m_handle = nullptr;
        return;
    }
    // Messages at warning level and above arrive as log events and go to qDebug.
    mpv_request_log_messages(m_handle, "warn");
    Observe("time-pos", MPV_FORMAT_DOUBLE);
    Observe("duration", MPV_FORMAT_DOUBLE);
    Observe("pause", MPV_FORMAT_FLAG);
    Observe("paused-for-cache", MPV_FORMAT_FLAG);
    Observe("seeking", MPV_FORMAT_FLAG);
    Observe("eof-reached", MPV_FORMAT_FLAG);
    Observe("idle-active", MPV_FORMAT_FLAG);
    Observe("volume", MPV_FORMAT_DOUBLE);
    Observe("mute", MPV_FORMAT_FLAG);
    Observe("speed", MPV_FORMAT_DOUBLE);
    // The wake-up callback is installed last, after every observation is in place.
    mpv_set_wakeup_callback(m_handle, WakeUp, this);
}

MpvCore::~MpvCore()
{
    if (!m_handle)
        return;
    // Stop pumping before the core goes: a late wake-up must not reach a
    // half-destroyed object, and readers waiting for a transfer give up.
    mpv_set_wakeup_callback(m_handle, nullptr, nullptr);
    m_sources->Shutdown();
    mpv_terminate_destroy(m_handle);
    m_handle = nullptr;
}

void MpvCore::Observe(const char *name, int format)
{
    // Observations use userdata 0, so DrainEvents tells property changes apart only by name.
    mpv_observe_property(m_handle, 0, name, mpv_format(format));
}

namespace {
// Replies to other commands carry 0; loadfile replies carry their tag.
qint64 EntryOfLoadReply(const mpv_event *event)
{
    // A failed load gives -1, the same value as a refused command.
    if (event->error < 0)
        return -1;
    const auto *reply = static_cast<const mpv_event_command *>(event->data);
    // A reply without a map (no result) gives 0, which means the entry is unknown.
    if (!reply || reply->result.format != MPV_FORMAT_NODE_MAP || !reply->result.u.list)
        return 0;
    const mpv_node_list *map = reply->result.u.list;
    for (int i = 0; i < map->num; ++i) {
        if (qstrcmp(map->keys[i], "playlist_entry_id") == 0 && map->values[i].format == MPV_FORMAT_INT64)
            return map->values[i].u.int64;
    }
    return 0;
}
} // namespace

void MpvCore::Command(const QStringList &arguments)
{
    SendCommand(arguments, 0);
}

quint64 MpvCore::LoadFileCommand(const QStringList &arguments)
{
    // Pre-increment makes the first tag 1, so a tag is never 0, the value DrainEvents ignores.
    const quint64 tag = ++m_lastLoadTag;
    if (!SendCommand(arguments, tag)) {
        // The refusal is queued, so the caller has the tag back before loadAnswered(tag, -1)
        // arrives.
        QMetaObject::invokeMethod(
            this, [this, tag] { emit loadAnswered(tag, -1); }, Qt::QueuedConnection);
    }
    return tag;
}

bool MpvCore::SendCommand(const QStringList &arguments, quint64 replyTag)
{
    if (!m_handle || arguments.isEmpty())
        return false;
    // storage holds the UTF-8 bytes that pointers refers to for the whole call.
    QVector<QByteArray> storage;
    storage.reserve(arguments.size());
    for (const QString &argument : arguments)
        storage.append(argument.toUtf8());
    QVector<const char *> pointers;
    for (const QByteArray &argument : storage)
        pointers.append(argument.constData());
    // mpv expects the argument array to end with a null pointer.
    pointers.append(nullptr);
    const int result = mpv_command_async(m_handle, replyTag, pointers.data());
    if (result < 0) {
        qDebug() << "Movie: command refused" << arguments << mpv_error_string(result);
        return false;
    }
    return true;
}

void MpvCore::SetProperty(const QString &name, const QString &value)
{
    if (!m_handle)
        return;
    const QByteArray data = value.toUtf8();
    const char *text = data.constData();
    // MPV_FORMAT_STRING takes the address of a char pointer. The reply carries userdata 0, so
    // DrainEvents drops it.
    const int result = mpv_set_property_async(m_handle, 0, name.toUtf8().constData(), MPV_FORMAT_STRING, &text);
    if (result < 0)
        qDebug() << "Movie: property refused" << name << value << mpv_error_string(result);
}

QString MpvCore::AddSource(TransferOpener opener, std::shared_ptr<MoviePipe> first)
{
    return m_sources->Add(std::move(opener), std::move(first));
}

void MpvCore::RemoveSource(const QString &address)
{
    m_sources->Remove(address);
}

void MpvCore::DrainEvents()
{
    while (m_handle) {
        // A timeout of 0 never blocks; an empty queue returns MPV_EVENT_NONE and ends the loop.
        mpv_event *event = mpv_wait_event(m_handle, 0);
        if (!event || event->event_id == MPV_EVENT_NONE)
            break;
        switch (event->event_id) {
        case MPV_EVENT_START_FILE:
            emit fileStarted(static_cast<mpv_event_start_file *>(event->data)->playlist_entry_id);
            break;
        case MPV_EVENT_FILE_LOADED:
            emit fileLoaded();
            break;
        case MPV_EVENT_PLAYBACK_RESTART:
            emit playbackRestarted();
            break;
        case MPV_EVENT_END_FILE: {
            const auto *end = static_cast<mpv_event_end_file *>(event->data);
            const bool failed = end->reason == MPV_END_FILE_REASON_ERROR;
            // Only the error reason yields failed and a message; stop and end-of-file give false
            // and an empty string.
            const QString error = failed ? QString::fromUtf8(mpv_error_string(end->error)) : QString();
            if (failed)
                qDebug() << "Movie: playback failed:" << error;
            emit fileEnded(end->playlist_entry_id, failed, error);
            break;
        }
        case MPV_EVENT_COMMAND_REPLY:
            // Only tagged replies, meaning loadfile replies, are forwarded.
            if (event->reply_userdata != 0) {
                if (event->error < 0)
                    qDebug() << "Movie: loadfile refused:" << mpv_error_string(event->error);
                emit loadAnswered(event->reply_userdata, EntryOfLoadReply(event));
            }
            break;
        case MPV_EVENT_LOG_MESSAGE: {
            const auto *message = static_cast<mpv_event_log_message *>(event->data);
            qDebug().noquote() << "mpv" << message->prefix << QString::fromUtf8(message->text).trimmed();
            break;
        }
        case MPV_EVENT_PROPERTY_CHANGE: {
            const auto *property = static_cast<mpv_event_property *>(event->data);
            QVariant value;
            // A flag arrives as an int. Any other format, such as a property with no value, gives
            // a null QVariant, but the signal still fires.
            if (property->format == MPV_FORMAT_DOUBLE)
                value = *static_cast<double *>(property->data);
            else if (property->format == MPV_FORMAT_FLAG)
                value = *static_cast<int *>(property->data) != 0;
            emit propertyChanged(QString::fromUtf8(property->name), value);
            break;
        }
        default:
            break;
        }
    }
}
