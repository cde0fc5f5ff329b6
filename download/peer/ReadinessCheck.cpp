/*
 * Checks a lesson file already on disk against its seed by letting the engine hash it, in a
 * private session that listens nowhere and fetches nothing. Start answers a missing file or a bad
 * seed at once through a queued call; otherwise it adds a copy of the seed, stripped of web seeds
 * and trackers, in upload mode and starts a poll timer. The timer only reports checking progress.
 * The verdict comes from the alert path: the session's notify callback posts one queued
 * ReadAlerts, which waits for the task's checked alert and compares good bytes with wanted bytes.
 * Finish cancels the task before emitting `finished`, and the running flag and generation counter
 * keep stale answers out.
 */
#include "download/peer/ReadinessCheck.h"

#include "download/peer/SeedFile.h"

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_status.hpp>

#include <QDebug>
#include <QFileInfo>
#include <QTimerEvent>

#include <atomic>

namespace lt = libtorrent;

namespace {
// Progress is reported at most five times a second.
constexpr int kPollMs = 200;

// Alerts are limited to status, error and storage categories, which are enough for the checked
// alert and for logging failures.
lt::settings_pack quietSettings()
{
    lt::settings_pack pack;
    // Nobody to talk to: the check only reads the disk.
    pack.set_str(lt::settings_pack::listen_interfaces, "");
    pack.set_bool(lt::settings_pack::enable_dht, false);
    pack.set_bool(lt::settings_pack::enable_lsd, false);
    pack.set_bool(lt::settings_pack::enable_upnp, false);
    pack.set_bool(lt::settings_pack::enable_natpmp, false);
    pack.set_int(lt::settings_pack::hashing_threads, 1);
    pack.set_int(lt::settings_pack::aio_threads, 1);
    // One torrent checked at a time, with one hashing thread and one disk thread, keeps the
    // check's load on the machine low.
    pack.set_int(lt::settings_pack::active_checking, 1);
    pack.set_int(lt::settings_pack::alert_mask,
                 int(lt::alert_category::status | lt::alert_category::error | lt::alert_category::storage));
    return pack;
}
} // namespace

class ReadinessCheckPrivate
{
public:
    std::unique_ptr<lt::session> session;
    lt::torrent_handle handle;
    std::shared_ptr<lt::torrent_info> info;
    // Set from the session's own thread by the notify callback and cleared by ReadAlerts on this
    // object's thread, so a burst of notifications posts only one ReadAlerts.
    std::atomic<bool> alertsPending{false};
    bool running = false;
    // Tells a queued answer of a cancelled check from the current one's.
    quint64 generation = 0;
    // Bytes the first file must have; -1 when the seed holds several.
    qint64 expectedSize = -1;
    QString path;
};

ReadinessCheck::ReadinessCheck(QObject *parent)
    : QObject(parent)
    , d(new ReadinessCheckPrivate)
{
}

ReadinessCheck::~ReadinessCheck()
{
    // Cancel drops the task first. Then the notify callback is swapped for an empty one, so the
    // session's thread cannot post to this object while it is being destroyed; the session itself
    // goes with `d`.
    Cancel();
    if (d->session)
        d->session->set_alert_notify([] {});
}

bool ReadinessCheck::IsRunning() const
{
    return d->running;
}

bool ReadinessCheck::Start(const QByteArray &seed, const QString &saveFolder)
{
    if (d->running)
        return false;
    d->running = true;
    // Each Start gets its own number. A queued early answer from a check that was cancelled and
    // replaced by a new Start carries the old number and is dropped.
    const quint64 generation = ++d->generation;
    // Even the early answers go through the event loop, so `finished` always arrives after Start
    // has returned true, never inside it.
    const auto answer = [this, generation](int verdict, qint64 total) {
        QMetaObject::invokeMethod(
            this,
            [this, generation, verdict, total] {
                if (generation == d->generation)
                    Finish(verdict, 0, total);
            },
            Qt::QueuedConnection);
    };
    const SeedFile seedFile(seed);
    if (!seedFile.IsValid()) {
        qDebug() << "readiness check: seed unusable:" << seedFile.Problem();
        answer(Unusable, 0);
        return true;
    }
    const qint64 total = seedFile.Info()->total_size();
    const QFileInfo file(seedFile.FirstFileIn(saveFolder));
    d->path = file.filePath();
    // The size test only applies to a single-file seed. For several files the first file's size is
    // not the total, so -1 turns the test off.
    d->expectedSize = seedFile.Info()->num_files() == 1 ? total : -1;
    if (!file.exists()) {
        qDebug() << "readiness check: missing" << file.filePath();
        answer(Missing, total);
        return true;
    }

    // The session is made on the first check that gets this far and is then kept for later checks.
    if (!d->session) {
        try {
            d->session = std::make_unique<lt::session>(lt::session_params(quietSettings()));
        } catch (const std::exception &error) {
            qDebug() << "readiness check: no session:" << error.what();
            answer(Unusable, total);
            return true;
        }
        // The callback runs on the session's thread. exchange(true) returns false only for the
        // first notification since the last ReadAlerts, and only that one posts a call.
        d->session->set_alert_notify([this] {
            if (!d->alertsPending.exchange(true))
                QMetaObject::invokeMethod(this, "ReadAlerts", Qt::QueuedConnection);
        });
    }
    // A copy without the school's addresses: a check fetches nothing.
    d->info = std::make_shared<lt::torrent_info>(*seedFile.Info());
    d->info->set_web_seeds({});
    d->info->clear_trackers();
    lt::add_torrent_params params;
    params.ti = d->info;
    params.save_path = saveFolder.toStdString();
    // Without resume data the session hashes what is on disk; in upload
    // mode it would never write into the file it checks.
    params.flags = lt::torrent_flags::upload_mode;
    lt::error_code error;
    d->handle = d->session->add_torrent(std::move(params), error);
    if (error || !d->handle.is_valid()) {
        qDebug() << "readiness check refused:" << QString::fromStdString(error.message());
        answer(Unusable, total);
        return true;
    }
    // Only progress comes from polling. Once the hash check ends, the checked alert ends the check
    // through ReadAlerts.
    m_pollTimer = startTimer(kPollMs);
    return true;
}

void ReadinessCheck::Cancel()
{
    if (m_pollTimer != -1) {
        killTimer(m_pollTimer);
        m_pollTimer = -1;
    }
    // Removing the task stops a check in progress. A checked alert that is still queued for the
    // removed handle is then ignored by ReadAlerts.
    if (d->session && d->handle.is_valid()) {
        try {
            d->session->remove_torrent(d->handle);
        } catch (const std::exception &error) {
            qDebug() << "readiness check: cannot drop the task:" << error.what();
        }
    }
    d->handle = lt::torrent_handle();
    d->running = false;
}

void ReadinessCheck::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_pollTimer) {
        QObject::timerEvent(event);
        return;
    }
    // The timer can still fire once after Cancel has reset the handle.
    if (!d->handle.is_valid())
        return;
    try {
        const lt::torrent_status status = d->handle.status(lt::status_flags_t{});
        // Outside the checking states, progress does not describe the hash check, so nothing is
        // emitted.
        if (status.state == lt::torrent_status::checking_files || status.state == lt::torrent_status::checking_resume_data)
            emit progress(double(status.progress));
    } catch (const std::exception &error) {
        qDebug() << "readiness check: state unknown:" << error.what();
    }
}

void ReadinessCheck::ReadAlerts()
{
    // The flag is cleared before popping. A notification that arrives during pop_alerts then posts
    // another ReadAlerts instead of being lost.
    d->alertsPending = false;
    if (!d->session)
        return;
    std::vector<lt::alert *> alerts;
    d->session->pop_alerts(&alerts);
    for (lt::alert *alert : alerts) {
        if (auto *checked = lt::alert_cast<lt::torrent_checked_alert>(alert)) {
            // Alerts for a task dropped by Cancel, or left from an earlier check, do not match the
            // current handle or arrive while nothing runs.
            if (!d->running || checked->handle != d->handle)
                continue;
            try {
                const lt::torrent_status status = d->handle.status(lt::torrent_handle::query_pieces);
                // Wanted bytes are the whole seed here. For example, 98 MB good of 100 MB gives
                // Damaged with 98 and 100; 100 of 100 with the expected size gives Whole.
                const qint64 total = status.total_wanted;
                const qint64 good = status.total_wanted_done;
                // Bytes added behind the lesson leave every piece whole, yet
                // the file is not the one that was downloaded.
                const bool sizeChanged = d->expectedSize >= 0 && QFileInfo(d->path).size() != d->expectedSize;
                if (sizeChanged)
                    qDebug() << "readiness check: size changed" << d->path;
                Finish(good == total && !sizeChanged ? Whole : Damaged, good, total);
            } catch (const std::exception &error) {
                qDebug() << "readiness check: result unknown:" << error.what();
                Finish(Unusable, 0, 0);
            }
        } else if (alert->category() & lt::alert_category::error) {
            qDebug() << "readiness check:" << QString::fromStdString(alert->message());
        }
    }
}

void ReadinessCheck::Finish(int verdict, qint64 goodBytes, qint64 totalBytes)
{
    // Together with Cancel clearing `running`, this makes at most one `finished` for each Start,
    // whichever path answers first.
    if (!d->running)
        return;
    Cancel();
    emit finished(verdict, goodBytes, totalBytes);
}
