// Shows watch histories of 5,000 and 50,000 records (spread over sixty days,
// with the demo school server's pictures) under the client's style sheet and
// measures how long the GUI thread stalls (a 1 ms probe timer that should
// fire every millisecond) in each phase a student goes through:
//
//   enter         showing the page, until its first tile is there
//   first screen  until the history is taller than the window
//   build         while the rest of the records are added
//   scroll        paging down screen by screen, then jumping through the
//                 whole history, a step every 20 ms
//   leave         hiding the page and freeing what it held
//
// Each phase's longest stall is printed with the processor time the GUI
// thread spent in it (the rest is the machine's load). A short history is
// shown first, as the client has drawn its other pages before the student
// opens the history: the fonts and styles a process loads once are loaded
// (its figures are printed, not counted). Every record has its lesson row
// and the seconds really watched (a quarter of them watched to the end, so
// tiles show both "看过N%" and "已看完"), unless --no-coverage. The last line
// is "stall <largest of every phase of every measured run, in ms>".
//
//   bench_history [--no-coverage] [records...]      (default 5000 50000)

#include "core/AppValues.h"
#include "store/Database.h"
#include "store/ValueNames.h"
#include "store/VideoRecords.h"
#include "store/WatchCoverageTable.h"
#include "history/HistoryClock.h"
#include "history/HistoryPage.h"
#include "tests/support/DemoServer.h"
#include "tests/support/TestEnvironment.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QSqlQuery>
#include <QTimer>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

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

enum Phase { Enter, FirstScreen, Build, Scroll, Leave, PhaseCount };
const char *const kPhaseNames[PhaseCount] = { "enter", "first screen", "build", "scroll", "leave" };

struct PhaseFigures {
    qint64 startMs = -1;
    qint64 endMs = -1;
    qint64 longestStallMs = 0;
    qint64 longestCpuStallMs = 0;
};

QString recordId(int i)
{
    return QStringLiteral("b%1").arg(i, 5, 10, QLatin1Char('0'));
}

int lengthOf(int i)
{
    return 600 + i % 1800;
}

// Lesson rows (already uploaded, so the page's own records stay the school's)
// and coverage for the first `count` records, as months of watching leave
// them: pieces with gaps, every fourth lesson covered to the end.
bool storeCoverage(int count)
{
    // Makes the study tables.
    WatchCoverageTable::Write(recordId(0), CoverageRanges());
    QSqlDatabase db = DefaultConnection();
    if (!OpenCurrentUserDatabase(db) || !db.transaction())
        return false;
    QSqlQuery clear(db);
    if (!clear.exec(QStringLiteral("DELETE FROM WatchCoverage")))
        return false;
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT OR REPLACE INTO WatchCoverage (id, ranges, updated) VALUES (?, ?, ?)"));
    const QString updated = QDateTime::currentDateTime().toString(Qt::ISODate);
    for (int i = 0; i < count; ++i) {
        const QString id = recordId(i);
        const int length = lengthOf(i);
        WriteVideoRow(db, id,
            { { "title", QStringLiteral("第%1讲 病例讨论").arg(i + 1) }, { "videotime", length }, { "uploaded", true } },
            true);
        const QString ranges = i % 4 == 0
            ? QStringLiteral("0-%1").arg(length)
            : QStringLiteral("0-%1,%2-%3,%4-%5")
                  .arg(length / 5)
                  .arg(length / 3)
                  .arg(length / 2)
                  .arg(length * 2 / 3)
                  .arg(length * 2 / 3 + i % 60 + 1);
        insert.addBindValue(id);
        insert.addBindValue(ranges);
        insert.addBindValue(updated);
        if (!insert.exec())
            return false;
    }
    if (!db.commit())
        return false;
    // The setup's write-ahead log is tens of megabytes: emptied here, not
    // by the page's first read, which would count its removal as a stall.
    QSqlQuery checkpoint(db);
    if (!checkpoint.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE);")))
        std::fprintf(stderr, "checkpoint failed\n");
    return true;
}

QVariantMap historyOf(int count, const QDate &today, const QString &pictureBase, const QStringList &pictureIds)
{
    QVariantMap history;
    for (int i = 0; i < count; ++i) {
        const QString id = recordId(i);
        const QDateTime watched = QDateTime(today, QTime(22, 0)).addSecs(-qint64(i) * 60 * 60 * 24 * 60 / count);
        history.insert(id,
            QVariantMap { { "id", id }, { "title", QStringLiteral("第%1讲 病例讨论").arg(i + 1) },
                { "picurl", pictureBase + pictureIds.at(i % pictureIds.size()) + ".jpg" },
                { "watchtime", watched.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) },
                { "videotime", QString::number(lengthOf(i)) }, { "playtime", QString::number(i % 2400) } });
    }
    return history;
}

// One visit of the page with `count` records; returns its largest stall.
qint64 visit(QApplication &app, int count, const QString &pictureBase, const QStringList &pictureIds)
{
    SetAppValue(ValueNames::kHistoryList, historyOf(count, HistoryClock::Today(), pictureBase, pictureIds));

    HistoryPage page;
    page.resize(1000, 620);
    auto *area = page.findChild<QScrollArea *>(QStringLiteral("scrollArea"));
    QScrollBar *bar = area->verticalScrollBar();

    PhaseFigures phases[PhaseCount];
    Phase phase = Enter;
    QElapsedTimer clock;
    qint64 lastProbeMs = 0;
    qint64 lastProbeCpuMs = 0;
    qint64 buildCpuStartMs = 0;
    qint64 buildCpuMs = 0;
    int picturesKept = 0;
    bool leaving = false;
    QObject::connect(&page, &HistoryPage::pictureFinished, [&](const QString &, bool kept) { picturesKept += kept; });

    const auto enterPhase = [&](Phase next) {
        const qint64 now = clock.elapsed();
        phases[phase].endMs = now;
        phase = next;
        phases[phase].startMs = now;
    };
    // A stall ends with the probe that follows it; it counts for the phase
    // it happened in.
    const auto noteStall = [&] {
        const qint64 now = clock.elapsed();
        const qint64 cpu = threadCpuMs();
        PhaseFigures &figures = phases[phase];
        figures.longestStallMs = qMax(figures.longestStallMs, now - lastProbeMs);
        figures.longestCpuStallMs = qMax(figures.longestCpuStallMs, cpu - lastProbeCpuMs);
        lastProbeMs = now;
        lastProbeCpuMs = cpu;
    };

    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        noteStall();
        if (phase == Enter && page.PendingRecordCount() > 0 && page.PendingRecordCount() < count)
            enterPhase(FirstScreen);
        if (phase == FirstScreen && bar->maximum() > 0)
            enterPhase(Build);
        if (phase == Leave && page.RetiredTileCount() == 0 && clock.elapsed() - phases[Leave].startMs > 500) {
            phases[Leave].endMs = clock.elapsed();
            probe.stop();
            app.quit();
        }
    });

    // Paging down a screen at a time, then jumps spread over the whole
    // history: what a student's wheel and scroll bar do.
    QTimer stepper;
    stepper.setTimerType(Qt::PreciseTimer);
    stepper.setInterval(20);
    int step = 0;
    constexpr int kPageSteps = 60;
    constexpr int kJumpSteps = 60;
    QObject::connect(&stepper, &QTimer::timeout, [&] {
        if (step < kPageSteps) {
            bar->setValue(bar->value() + area->viewport()->height());
        } else if (step < kPageSteps + kJumpSteps) {
            const int jump = step - kPageSteps;
            // Back and forth: every jump lands far from the last one.
            const int slot = jump % 2 ? jump : kJumpSteps - 1 - jump;
            bar->setValue(int(qint64(bar->maximum()) * slot / (kJumpSteps - 1)));
        } else {
            stepper.stop();
            // A moment for the pictures of the last screen, then leave.
            QTimer::singleShot(1000, &app, [&] {
                noteStall();
                leaving = true;
                enterPhase(Leave);
                page.hide();
                noteStall();
            });
            return;
        }
        ++step;
    });

    QObject::connect(&page, &HistoryPage::buildFinished, [&] {
        if (phase != Build && phase != FirstScreen)
            return;
        buildCpuMs = threadCpuMs() - buildCpuStartMs;
        noteStall();
        enterPhase(Scroll);
        stepper.start();
    });

    clock.start();
    buildCpuStartMs = threadCpuMs();
    lastProbeCpuMs = buildCpuStartMs;
    phases[Enter].startMs = 0;
    probe.start();
    page.show();
    noteStall();
    app.exec();
    probe.stop();
    stepper.stop();

    print(QStringLiteral("records %1").arg(count));
    qint64 largest = 0;
    for (int i = 0; i < PhaseCount; ++i) {
        const PhaseFigures &figures = phases[i];
        print(QStringLiteral("  %1: longest stall %2 ms (processor %3 ms), phase %4 ms")
                  .arg(QLatin1String(kPhaseNames[i]), -12)
                  .arg(figures.longestStallMs)
                  .arg(figures.longestCpuStallMs)
                  .arg(figures.endMs >= 0 && figures.startMs >= 0 ? figures.endMs - figures.startMs : -1));
        largest = qMax(largest, figures.longestStallMs);
    }
    print(QStringLiteral("  built in processor %1 ms; pictures kept %2").arg(buildCpuMs).arg(picturesKept));
    return largest;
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
    QList<int> counts;
    bool coverage = true;
    for (int i = 1; i < argc; ++i) {
        if (QLatin1String(argv[i]) == QLatin1String("--no-coverage"))
            coverage = false;
        else
            counts << qMax(1, QString::fromLocal8Bit(argv[i]).toInt());
    }
    if (counts.isEmpty())
        counts = { 5000, 50000 };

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
    HistoryClock::SetToday(QDate::currentDate());
    print(coverage ? QStringLiteral("coverage on every record") : QStringLiteral("no coverage"));

    // Each visit with as many coverage rows as records: a student's table
    // holds a row for each lesson ever played.
    const auto withCoverage = [coverage](int count) {
        if (coverage && !storeCoverage(count)) {
            std::fprintf(stderr, "the coverage rows were not stored\n");
            std::exit(1);
        }
    };
    print(QStringLiteral("warm-up:"));
    withCoverage(20);
    visit(app, 20, server.filesBaseUrl() + "picture/", pictureIds);
    qint64 largest = 0;
    for (int count : counts) {
        withCoverage(count);
        largest = qMax(largest, visit(app, count, server.filesBaseUrl() + "picture/", pictureIds));
    }
    print(QStringLiteral("stall %1").arg(largest));
    return 0;
}
