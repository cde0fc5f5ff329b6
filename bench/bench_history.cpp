// Shows a watch history of 5,000 records (spread over sixty days, with the
// demo school server's pictures) and measures how the page keeps the window
// responsive while it builds: the time until the first screen of tiles is
// in place, the longest stall of the event loop while the rest are added
// (a 1 ms probe timer that should fire every millisecond), and the time
// until every tile is there. Then it leaves the page and measures how long
// hiding it takes and the longest stall while the tiles are freed. The last
// line is "stall <longest stall in ms>" (while the tiles are added).
//
//   bench_history [records]      (default 5000)

#include "core/AppValues.h"
#include "store/ValueNames.h"
#include "history/HistoryClock.h"
#include "history/HistoryPage.h"
#include "history/RecordItemWidget.h"
#include "tests/support/DemoServer.h"
#include "tests/support/TestEnvironment.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollArea>
#include <QTimer>

#include <time.h>

#include <cstdio>

namespace {
void quietDebug(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // The client writes its debug lines only into an existing debug.log;
    // the bench measures the page, not a terminal.
    if (type != QtDebugMsg && type != QtInfoMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

// Processor time of this thread: on a busy machine the wall-clock figures
// include waiting for a processor, this does not.
qint64 threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

void print(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}
} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The client's own style sheet: every widget of a tile is styled through
    // it, which is a good part of what a tile costs.
    QFile style(QStringLiteral(":/style/global.qss"));
    if (!style.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "no style sheet :/style/global.qss\n");
        return 1;
    }
    app.setStyleSheet(QString::fromUtf8(style.readAll()));
    const int count = argc > 1 ? qMax(1, QString::fromLocal8Bit(argv[1]).toInt()) : 5000;

    TestEnvironment environment;
    TestEnvironment::UseUser(QStringLiteral("bench_history"));
    // A content folder kept beside the build: the demo school makes its lesson
    // videos only once, instead of competing with the page for the processor.
    DemoServer server(QCoreApplication::applicationDirPath() + QStringLiteral("/../bench-history-content"));
    if (!server.start()) {
        std::fprintf(stderr, "demo server: %s\n", qPrintable(server.errorText()));
        return 1;
    }
    QStringList pictureIds;
    for (const QString &file : QDir(server.contentDir() + "/www/picture").entryList({ "*.jpg" }, QDir::Files))
        pictureIds << file.chopped(4);
    if (pictureIds.isEmpty()) {
        std::fprintf(stderr, "the demo server has no pictures\n");
        return 1;
    }
    qInstallMessageHandler(quietDebug);

    const QDate today = QDate::currentDate();
    HistoryClock::SetToday(today);
    QVariantMap history;
    for (int i = 0; i < count; ++i) {
        const QString id = QStringLiteral("b%1").arg(i, 5, 10, QLatin1Char('0'));
        const QDateTime watched = QDateTime(today, QTime(22, 0)).addSecs(-qint64(i) * 60 * 60 * 24 * 60 / count);
        history.insert(id,
            QVariantMap { { "id", id }, { "title", QStringLiteral("第%1讲 病例讨论").arg(i + 1) },
                { "picurl", server.filesBaseUrl() + "picture/" + pictureIds.at(i % pictureIds.size()) + ".jpg" },
                { "watchtime", watched.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) },
                { "videotime", QString::number(600 + i % 1800) }, { "playtime", QString::number(i % 2400) } });
    }
    SetAppValue(ValueNames::kHistoryList, history);

    HistoryPage page;
    page.resize(1000, 620);
    auto *viewport = page.findChild<QScrollArea *>(QStringLiteral("scrollArea"))->viewport();
    QWidget *contents = page.findChild<QWidget *>(QStringLiteral("scrollAreaWidgetContents"));

    QElapsedTimer clock;
    qint64 startCpuMs = 0;
    qint64 firstScreenMs = -1;
    qint64 firstScreenCpuMs = -1;
    qint64 allAddedCpuMs = -1;
    int firstScreenTiles = 0;
    qint64 lastProbeMs = 0;
    qint64 longestStallMs = 0; // while the rest are added
    qint64 longestEarlyStallMs = 0; // before the first screen (reading and sorting the records)
    // The longest stall counted in this thread's processor time: what the
    // page itself costs, without the waits of a machine shared with others.
    qint64 lastProbeCpuMs = 0;
    qint64 longestCpuStallMs = 0;
    qint64 allAddedMs = -1;
    // Leaving the page: hide() itself, then freeing the tiles.
    qint64 leftAtMs = -1;
    qint64 hideMs = -1;
    qint64 freedMs = -1;
    qint64 longestFreeingStallMs = 0;
    qint64 hideCpuMs = -1;
    qint64 longestFreeingCpuStallMs = 0;
    int picturesKept = 0;
    QObject::connect(&page, &HistoryPage::pictureFinished, [&](const QString &, bool kept) { picturesKept += kept; });

    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (firstScreenMs < 0)
            longestEarlyStallMs = qMax(longestEarlyStallMs, now - lastProbeMs);
        const qint64 cpu = threadCpuMs();
        if (leftAtMs >= 0 && freedMs < 0) {
            longestFreeingStallMs = qMax(longestFreeingStallMs, now - lastProbeMs);
            longestFreeingCpuStallMs = qMax(longestFreeingCpuStallMs, cpu - lastProbeCpuMs);
            if (page.RetiredTileCount() == 0) {
                freedMs = now - leftAtMs;
                QTimer::singleShot(0, &app, &QApplication::quit);
            }
        }
        if (firstScreenMs >= 0 && allAddedMs < 0) {
            longestStallMs = qMax(longestStallMs, now - lastProbeMs);
            longestCpuStallMs = qMax(longestCpuStallMs, cpu - lastProbeCpuMs);
        }
        lastProbeMs = now;
        lastProbeCpuMs = cpu;
        if (firstScreenMs < 0) {
            // The screen is full once a tile reaches below the viewport.
            const QList<RecordItemWidget *> tiles = contents->findChildren<RecordItemWidget *>();
            for (RecordItemWidget *tile : tiles) {
                if (tile->isVisible() && tile->mapTo(viewport, QPoint(0, tile->height())).y() > viewport->height()) {
                    firstScreenMs = now;
                    firstScreenCpuMs = threadCpuMs() - startCpuMs;
                    firstScreenTiles = tiles.size();
                    break;
                }
            }
        }
    });

    QObject::connect(&page, &HistoryPage::buildFinished, [&] {
        allAddedMs = clock.elapsed();
        allAddedCpuMs = threadCpuMs() - startCpuMs;
        // A little longer for the pictures of the first screen, then leave.
        QTimer::singleShot(3000, &app, [&] {
            leftAtMs = clock.elapsed();
            const qint64 cpuBefore = threadCpuMs();
            page.hide();
            hideMs = clock.elapsed() - leftAtMs;
            hideCpuMs = threadCpuMs() - cpuBefore;
            lastProbeMs = clock.elapsed();
            lastProbeCpuMs = threadCpuMs();
        });
    });

    clock.start();
    startCpuMs = threadCpuMs();
    probe.start();
    page.show();
    app.exec();
    probe.stop();

    print(QStringLiteral("records %1").arg(count));
    print(QStringLiteral("first screen %1 ms (%2 tiles; processor %3 ms)")
              .arg(firstScreenMs)
              .arg(firstScreenTiles)
              .arg(firstScreenCpuMs));
    print(QStringLiteral("longest stall before it %1 ms").arg(longestEarlyStallMs));
    print(QStringLiteral("all added %1 ms (processor %2 ms)").arg(allAddedMs).arg(allAddedCpuMs));
    print(QStringLiteral("pictures kept %1").arg(picturesKept));
    print(QStringLiteral("longest stall in processor time %1 ms").arg(longestCpuStallMs));
    print(QStringLiteral("left the page: hide %1 ms (processor %2 ms), tiles freed in %3 ms, longest stall while "
                         "freeing %4 ms (processor %5 ms)")
              .arg(hideMs)
              .arg(hideCpuMs)
              .arg(freedMs)
              .arg(longestFreeingStallMs)
              .arg(longestFreeingCpuStallMs));
    print(QStringLiteral("stall %1").arg(longestStallMs));
    return 0;
}
