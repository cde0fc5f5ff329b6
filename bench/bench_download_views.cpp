// How the download views behave with many videos: a download list of
// unfinished videos built by the table's 1 ms ticks, then live updates for
// every row once a second, then the list scrolled through a screen at a
// time, then every row checked, paused, started and paused again with the
// batch buttons through the real queue, then the pages
// of a class holding as many videos, then the download page's tab numbers
// asked for as finished and deleted downloads ask. A 1 ms heartbeat timer
// measures the longest time the event loop was held in each phase (a stall
// the student would feel as a frozen window). Runs 2,000 and 20,000 rows unless told.
// Every video has the seconds really watched stored (a quarter of them to
// the end, shown "已看完"), unless --no-coverage.
//
//   bench_download_views [--no-coverage] [rows[,rows...]] [seconds of live updates]   (defaults 2000,20000 and 5)
//
// Prints the figures of each phase and its longest stall; the last line is
// "stall <longest ms of all phases and runs>".

#include "core/AppValues.h"
#include "download/DownloadQueue.h"
#include "download/VideoRowBatch.h"
#include "downloadview/DownloadAllPage.h"
#include "downloadview/DownloadPage.h"
#include "store/ClassRecords.h"
#include "store/Database.h"
#include "store/VideoListSnapshot.h"
#include "store/VideoRecords.h"
#include "store/VideoStatus.h"
#include "store/WatchCoverageTable.h"
#include "tests/support/TestEnvironment.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QPair>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QVector>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

namespace {

double threadCpuMs()
{
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 + usage.ru_stime.tv_sec * 1e3
           + usage.ru_stime.tv_usec / 1e3;
}

// Fires every millisecond and keeps the longest gap between two firings,
// with the CPU time the GUI thread spent in it: a gap mostly off the CPU is
// the machine's doing (other processes, the X server), not the views'.
class Heartbeat : public QObject
{
public:
    Heartbeat()
    {
        m_clock.start();
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            const double cpu = threadCpuMs();
            if (m_last >= 0 && now - m_last > m_longest) {
                m_longest = now - m_last;
                m_longestCpu = cpu - m_lastCpu;
            }
            m_last = now;
            m_lastCpu = cpu;
        });
        m_timer.start(1);
    }
    void Reset()
    {
        m_longest = 0;
        m_longestCpu = 0;
        m_last = -1;
    }
    double LongestMs() const { return m_longest / 1e6; }
    double LongestCpuMs() const { return m_longestCpu; }

private:
    QElapsedTimer m_clock;
    QTimer m_timer;
    qint64 m_last = -1;
    qint64 m_longest = 0;
    double m_lastCpu = 0;
    double m_longestCpu = 0;
};

double cpuMs()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 + usage.ru_stime.tv_sec * 1e3
           + usage.ru_stime.tv_usec / 1e3;
}

void waitMs(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // No main loop runs here (no exec()): widgets given back with
        // deleteLater() go away as they would in the program's loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

QJsonObject node(const QString &id, const QString &parent, int level)
{
    return {{QStringLiteral("TP_ID"), id},
            {QStringLiteral("TP_TYPE"), QStringLiteral("类") + id},
            {QStringLiteral("FTP_ID"), parent},
            {QStringLiteral("Tp_Name"), level},
            {QStringLiteral("TP_IsComplete"), true}};
}

void storeVideos(const QString &prefix, const QString &classId, int count, int status)
{
    VideoRowBatch batch;
    const QDateTime base(QDate(2024, 3, 1), QTime(8, 0));
    for (int i = 0; i < count; ++i) {
        batch.Save(prefix + QString::number(i),
                   {{QStringLiteral("title"), QStringLiteral("第%1讲 基准课件").arg(i + 1)},
                    {QStringLiteral("num"), i + 1},
                    {QStringLiteral("classid"), classId},
                    {QStringLiteral("updatetime"), base.addSecs(i * 60)},
                    {QStringLiteral("downtime"), base.addSecs(i * 30)},
                    {QStringLiteral("status"), status},
                    {QStringLiteral("downsize"), 0},
                    {QStringLiteral("totalsize"), 100 * 1024 * 1024},
                    {QStringLiteral("playtime"), 0},
                    {QStringLiteral("videotime"), 1800},
                    {QStringLiteral("pause"), false},
                    {QStringLiteral("waiting"), false}},
                   true);
    }
    batch.Commit();
}

// Watched seconds for every video of the list, as months of watching leave
// them: pieces with gaps, every fourth lesson to the end (videotime 1800).
bool storeCoverage(const QString &prefix, int count)
{
    // Makes the study tables.
    WatchCoverageTable::Write(prefix + QStringLiteral("0"), CoverageRanges());
    QSqlDatabase db = DefaultConnection();
    if (!OpenCurrentUserDatabase(db) || !db.transaction())
        return false;
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT OR REPLACE INTO WatchCoverage (id, ranges, updated) VALUES (?, ?, ?)"));
    const QString updated = QDateTime::currentDateTime().toString(Qt::ISODate);
    for (int i = 0; i < count; ++i) {
        insert.addBindValue(prefix + QString::number(i));
        insert.addBindValue(i % 4 == 0 ? QStringLiteral("0-1800")
                                       : QStringLiteral("0-300,600-%1,1500-1700").arg(700 + i % 300));
        insert.addBindValue(updated);
        if (!insert.exec())
            return false;
    }
    return db.commit();
}

// A large store's class page is read on a worker: the ms until it is shown.
double waitForClassPage(DownloadAllPage &page)
{
    QElapsedTimer clock;
    clock.start();
    while (page.IsReadingClassPage())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return clock.nsecsElapsed() / 1e6;
}

// One run over `rows` videos of a user of their own; the longest stall of its phases.
double runViews(DownloadQueue *queue, int rows, int updateSeconds, bool coverage)
{
    TestEnvironment::UseUser(QStringLiteral("benchViews%1").arg(rows));
    SaveClassList(QJsonArray{node(QStringLiteral("1"), QStringLiteral("0"), 1),
                             node(QStringLiteral("2"), QStringLiteral("1"), 2),
                             node(QStringLiteral("3"), QStringLiteral("2"), 3),
                             node(QStringLiteral("4"), QStringLiteral("3"), 4),
                             node(QStringLiteral("41"), QStringLiteral("4"), 5)});
    storeVideos(QStringLiteral("d"), QStringLiteral("41"), rows, VideoStatus::Downloading);
    storeVideos(QStringLiteral("f"), QStringLiteral("4"), rows, VideoStatus::Complete);
    if (coverage
        && !(storeCoverage(QStringLiteral("d"), rows) && storeCoverage(QStringLiteral("f"), rows)))
        std::fprintf(stderr, "the coverage rows were not stored\n");

    DownloadAllPage page;
    page.resize(1200, 800);
    page.show();
    Heartbeat heartbeat;
    waitMs(300);
    double worst = 0;
    std::printf("== %d rows, %s\n", rows, coverage ? "coverage on every row" : "no coverage");

    // 1. The download list of every unfinished video.
    heartbeat.Reset();
    QElapsedTimer clock;
    clock.start();
    const double cpuBefore = cpuMs();
    page.SwitchActive(QStringLiteral("buttonDownloadList"));
    const double switchMs = clock.nsecsElapsed() / 1e6;
    const double switchCpu = cpuMs() - cpuBefore;
    while (page.IsBuilding())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const qint64 built = clock.elapsed();
    const double buildCpu = cpuMs() - cpuBefore;
    waitMs(100);
    std::printf("list rows %d\n", page.RowRecords().size());
    std::printf("list read and shown in %.1f ms (%.1f ms on the CPU), last row built %lld ms\n", switchMs,
                switchCpu, static_cast<long long>(built));
    std::printf("list build longest stall %.1f ms (%.1f ms on the CPU), CPU %.0f ms (%.2f ms a row)\n",
                heartbeat.LongestMs(), heartbeat.LongestCpuMs(), buildCpu, buildCpu / qMax(1, rows));
    // The switch itself holds the loop before the heartbeat can tick again.
    worst = qMax(worst, qMax(switchMs, heartbeat.LongestMs()));

    // 2. Live updates for every row once a second, each second's in one
    // turn of the loop. The queue polls only its running downloads (three,
    // and a lesson being watched), so it never makes 20,000 updates a
    // second; a burst that large comes from a batch action, measured through
    // the queue in 3b. Here the updates are made before the phase and the
    // stall is the views': taking a burst and merging it.
    QVector<QVector<QPair<QString, QVariant>>> seconds;
    QElapsedTimer making;
    making.start();
    for (int second = 1; second <= updateSeconds; ++second) {
        QVector<QPair<QString, QVariant>> updates;
        updates.reserve(rows);
        for (int i = 0; i < rows; ++i) {
            const qint64 done = qint64(second) * 1024 * 1024 + i * 1024;
            updates.append({QStringLiteral("d") + QString::number(i),
                            QVariantMap{{QStringLiteral("downsize"), done},
                                        {QStringLiteral("totalsize"), 100 * 1024 * 1024},
                                        {QStringLiteral("status"), int(VideoStatus::Downloading)},
                                        {QStringLiteral("speed"), 300 * 1024 + i * 997 + second}}});
        }
        seconds.append(updates);
    }
    const double longestMaking = updateSeconds > 0 ? making.nsecsElapsed() / 1e6 / updateSeconds : 0;
    waitMs(100);
    heartbeat.Reset();
    double longestTaking = 0;
    for (int second = 0; second < seconds.size(); ++second) {
        QElapsedTimer burst;
        burst.start();
        for (const auto &update : qAsConst(seconds.at(second)))
            emit queue->updateItem(update.first, update.second);
        longestTaking = qMax(longestTaking, burst.nsecsElapsed() / 1e6);
        waitMs(1000);
    }
    seconds.clear();
    std::printf("live updates of %d rows: the views take a burst in %.1f ms at most (making one, outside the "
                "phase, %.1f ms), longest stall %.1f ms (%.1f ms on the CPU)\n",
                rows, longestTaking, longestMaking, heartbeat.LongestMs(), heartbeat.LongestCpuMs());
    // What was shown is what was sent: the last second's figures.
    {
        const DownloadRows &records = page.RowRecords();
        const int last = records.RowOf(QStringLiteral("d") + QString::number(rows - 1));
        const qint64 expected = qint64(updateSeconds) * 1024 * 1024 + qint64(rows - 1) * 1024;
        if (updateSeconds > 0 && records.value(last).value(QStringLiteral("downsize")).toLongLong() != expected)
            std::fprintf(stderr, "the last row does not show the last update\n");
    }
    worst = qMax(worst, heartbeat.LongestMs());

    // 3. Scrolling the whole list a screen at a time: rows coming into
    // sight get their cell widgets then.
    auto *scroll = page.findChild<QScrollArea *>(QStringLiteral("scrollArea"));
    if (scroll) {
        heartbeat.Reset();
        QScrollBar *bar = scroll->verticalScrollBar();
        double longestStep = 0;
        int steps = 0;
        for (int value = 0; value <= bar->maximum(); value += bar->pageStep(), ++steps) {
            QElapsedTimer step;
            step.start();
            bar->setValue(value);
            QCoreApplication::processEvents();
            longestStep = qMax(longestStep, step.nsecsElapsed() / 1e6);
            waitMs(20);
        }
        std::printf("list scrolled through in %d screens: longest screen %.1f ms, longest stall %.1f ms (%.1f ms on "
                    "the CPU)\n",
                    steps, longestStep, heartbeat.LongestMs(), heartbeat.LongestCpuMs());
        worst = qMax(worst, heartbeat.LongestMs());
    }

    // 3b. Every row checked ("全选"), then "全部暂停", "全部开始" and
    // "全部暂停" again: one click each, and the queue writes and reports every row.
    {
        auto *all = page.findChild<QCheckBox *>(QStringLiteral("checkBoxAll"));
        auto *pause = page.findChild<QPushButton *>(QStringLiteral("buttonPause"));
        auto *start = page.findChild<QPushButton *>(QStringLiteral("buttonStart"));
        if (all && pause && start) {
            double longestStall = 0;
            QStringList clicks;
            for (QAbstractButton *button : {static_cast<QAbstractButton *>(all), static_cast<QAbstractButton *>(pause),
                                            static_cast<QAbstractButton *>(start), static_cast<QAbstractButton *>(pause)}) {
                heartbeat.Reset();
                QElapsedTimer one;
                one.start();
                button->click();
                const double ms = one.nsecsElapsed() / 1e6;
                waitMs(300);
                // The click holds the loop before the heartbeat ticks again.
                clicks << QStringLiteral("%1 %2 ms (then %3 ms at most a turn)")
                              .arg(button->text())
                              .arg(ms, 0, 'f', 1)
                              .arg(heartbeat.LongestMs(), 0, 'f', 1);
                longestStall = qMax(longestStall, qMax(ms, heartbeat.LongestMs()));
            }
            const DownloadRows &records = page.RowRecords();
            const QVariantMap lastRow = records.value(records.RowOf(QStringLiteral("d") + QString::number(rows - 1)));
            if (!lastRow.value(QStringLiteral("pause")).toBool())
                std::fprintf(stderr, "the last row is not shown paused after \"全部暂停\"\n");
            std::printf("all %d rows checked, paused, started and paused: %s; longest stall %.1f ms\n", rows,
                        qPrintable(clicks.join(QStringLiteral(", "))), longestStall);
            worst = qMax(worst, longestStall);
            all->click();
            waitMs(100);
        } else {
            std::fprintf(stderr, "the batch buttons were not found\n");
        }
    }

    // 4. The pages of a class of as many videos, on the downloaded tab.
    page.SwitchActive(QStringLiteral("buttonDownloadFinish"));
    waitMs(100);
    heartbeat.Reset();
    double longestPage = 0;
    double longestShown = 0;
    page.LessonsClassChanged(QStringLiteral("4"));
    longestShown = waitForClassPage(page);
    for (int pageNumber : {2, rows / 20, rows / 10, 1}) {
        QElapsedTimer one;
        one.start();
        page.PageChanged(pageNumber);
        longestPage = qMax(longestPage, one.nsecsElapsed() / 1e6);
        longestShown = qMax(longestShown, waitForClassPage(page));
        waitMs(50);
    }
    std::printf("class of %d videos: longest page refresh %.1f ms, longest stall %.1f ms (%.1f ms on the CPU)\n",
                rows, longestPage, heartbeat.LongestMs(), heartbeat.LongestCpuMs());
    std::printf("class of %d videos: longest wait for a page read on a worker %.1f ms\n", rows, longestShown);
    worst = qMax(worst, heartbeat.LongestMs());

    // 5. The download page's tab numbers, asked for as a finished or deleted
    // download asks for them (the store holds twice `rows` videos).
    {
        DownloadPage downloadPage;
        downloadPage.resize(1200, 800);
        downloadPage.show();
        waitMs(300);
        QElapsedTimer here;
        here.start();
        int total = 0;
        int finished = 0;
        int unfinished = 0;
        CountVideos(total, finished, unfinished);
        const double hereMs = here.nsecsElapsed() / 1e6;
        here.restart();
        VideoListSnapshot::RowCount();
        const double sizeMs = here.nsecsElapsed() / 1e6;
        heartbeat.Reset();
        double longestCall = 0;
        double longestShown = 0;
        const int asks = 5;
        for (int ask = 0; ask < asks; ++ask) {
            QElapsedTimer one;
            one.start();
            downloadPage.RefreshTabNum();
            longestCall = qMax(longestCall, one.nsecsElapsed() / 1e6);
            while (downloadPage.IsCountingTabs())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            longestShown = qMax(longestShown, one.nsecsElapsed() / 1e6);
            waitMs(50);
        }
        auto *finishTab = downloadPage.findChild<QPushButton *>(QStringLiteral("buttonDownloadFinish"));
        if (!finishTab || finishTab->text() != QStringLiteral("已下载（%1）").arg(finished))
            std::fprintf(stderr, "the downloaded tab does not show %d\n", finished);
        std::printf("tab numbers of %d videos: counted on the GUI thread in %.1f ms (the store's size alone %.1f ms); "
                    "asked %d times: longest call %.1f ms, shown within %.1f ms, longest stall %.1f ms (%.1f ms on the "
                    "CPU)\n",
                    total, hereMs, sizeMs, asks, longestCall, longestShown, heartbeat.LongestMs(),
                    heartbeat.LongestCpuMs());
        worst = qMax(worst, heartbeat.LongestMs());
    }

    std::printf("%d rows: longest stall %.1f ms\n", rows, worst);
    return worst;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    const bool coverage = !arguments.removeAll(QStringLiteral("--no-coverage"));
    QList<int> runs{2000, 20000};
    if (!arguments.isEmpty()) {
        runs.clear();
        for (const QString &count : arguments.at(0).split(QLatin1Char(','), Qt::SkipEmptyParts))
            runs << count.toInt();
    }
    const int updateSeconds = arguments.size() > 1 ? arguments.at(1).toInt() : 5;

    // The program's own style sheet: every widget of the views is styled
    // through it, which is a good part of what a cell costs.
    QFile style(QStringLiteral(":/style/global.qss"));
    if (style.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromUtf8(style.readAll()));
    else
        std::fprintf(stderr, "the program's style sheet did not open\n");

    TestEnvironment environment;
    // A school that takes the connection and never answers: lessons started
    // by "全部开始" wait for their records, as on a slow network, instead of
    // failing at once and each starting the next of 20,000.
    QTcpServer silentSchool;
    QList<QTcpSocket *> heldConnections;
    QObject::connect(&silentSchool, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *socket = silentSchool.nextPendingConnection())
            heldConnections << socket;
    });
    if (!silentSchool.listen(QHostAddress::LocalHost))
        std::fprintf(stderr, "the silent school did not listen\n");
    qputenv("VANTRO_SERVER", QStringLiteral("http://127.0.0.1:%1/").arg(silentSchool.serverPort()).toUtf8());
    // The queue's start-up recovery runs on an empty user, before the rows exist.
    TestEnvironment::UseUser(QStringLiteral("benchBootstrap"));
    DownloadQueue *queue = DownloadQueue::Instance();
    // Quiet: the views log every statement and switch.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });

    double worst = 0;
    for (int rows : qAsConst(runs))
        worst = qMax(worst, runViews(queue, rows, updateSeconds, coverage));

    double load[1] = {0};
    if (getloadavg(load, 1) == 1)
        std::printf("machine load average %.1f\n", load[0]);
    std::printf("stall %.1f\n", worst);
    return 0;
}
