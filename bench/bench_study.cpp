// What the study tools add to the pages that list many lessons: the history
// page reads every record's watched share once when it loads
// (HistoryRecords::Load), the download views would ask the same for their
// rows. Measured over N lessons with coverage on every one (four pieces
// each), against the same load with no coverage rows, and one flush of the
// player (what a position save adds); then a whole position save of the
// player with five seconds played, as two writes (row, then coverage) and
// as the one write the player makes. Median of 21 runs each. The last line
// is "percents <ms for all N>".
//
//   bench_study [records]      (default 5000)

#include "core/AppValues.h"
#include "history/HistoryRecords.h"
#include "store/Database.h"
#include "store/StudyTables.h"
#include "store/ValueNames.h"
#include "store/VideoRecords.h"
#include "store/WatchCoverageTable.h"
#include "store/WatchPositionSave.h"
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {
void quietDebug(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

double medianMs(const std::function<void()> &work)
{
    QList<double> times;
    for (int run = 0; run < 21; ++run) {
        QElapsedTimer timer;
        timer.start();
        work();
        times << timer.nsecsElapsed() / 1e6;
    }
    std::sort(times.begin(), times.end());
    return times.at(times.size() / 2);
}

void print(const char *what, double ms)
{
    std::printf("%-44s %8.2f ms\n", what, ms);
    std::fflush(stdout);
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quietDebug);
    const int records = argc > 1 ? qMax(1, QString::fromLocal8Bit(argv[1]).toInt()) : 5000;
    TestEnvironment environment;
    TestEnvironment::UseUser(QStringLiteral("bench_study"));

    QSqlDatabase db = DefaultConnection();
    if (!OpenCurrentUserDatabase(db))
        return 1;
    QVariantMap historyList;
    QStringList ids;
    db.transaction();
    const QDateTime start = QDateTime::currentDateTime();
    for (int i = 0; i < records; ++i) {
        const QString id = QStringLiteral("v%1").arg(i);
        ids << id;
        WriteVideoRow(db, id, {{"title", QStringLiteral("第%1讲").arg(i)}, {"videotime", 3600}, {"uploaded", true}}, true);
        historyList.insert(id, QVariantMap{{"id", id},
                                           {"title", QStringLiteral("第%1讲").arg(i)},
                                           {"picurl", QString()},
                                           {"watchtime", start.addSecs(-i * 600).toString("yyyy-MM-dd hh:mm:ss")},
                                           {"videotime", "3600"},
                                           {"playtime", "1800"}});
    }
    db.commit();
    SetAppValue(ValueNames::kHistoryList, historyList);
    std::printf("%d lessons\n", records);

    const double loadWithout = medianMs([] { HistoryRecords::Load(); });
    print("history records, no coverage rows", loadWithout);

    // Made in one transaction, as months of watching would have left them.
    WatchCoverageTable::Write(ids.first(), CoverageRanges());
    db = DefaultConnection();
    OpenCurrentUserDatabase(db);
    db.transaction();
    for (const QString &id : qAsConst(ids)) {
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("INSERT OR REPLACE INTO WatchCoverage (id, ranges, updated) VALUES (?, ?, ?)"));
        insert.addBindValue(id);
        insert.addBindValue(QStringLiteral("0-300,600-1200,1500-2400,3000-3500"));
        insert.addBindValue(start.toString(Qt::ISODate));
        insert.exec();
    }
    db.commit();

    const double loadWith = medianMs([] { HistoryRecords::Load(); });
    print("history records, coverage on every one", loadWith);
    print("added to the history page's load", loadWith - loadWithout);
    const QStringList page = ids.mid(0, qMin(records, 2000));
    print("percents of 2,000 ids (download views)", medianMs([&page] { WatchCoverageTable::Percents(page); }));
    int playtime = 100;
    // A new position each time: SQLite writes nothing for a row left as it was.
    print("one position save (the school's row)",
          medianMs([&playtime] { UpdateVideo("v0", {{"playtime", ++playtime}, {"uploaded", false}}, false); }));
    int second = 3500;
    print("one flush of played seconds (what a save adds)", medianMs([&second] {
              CoverageRanges played;
              played.Add(second, second + 5);
              second += 5;
              WatchCoverageTable::AddPlayed("v0", played);
          }));
    int place = 3600;
    print("position save with played seconds, two writes", medianMs([&place] {
              CoverageRanges played;
              played.Add(place, place + 5);
              place += 5;
              UpdateVideo("v1", {{"playtime", place}, {"uploaded", false}}, false);
              WatchCoverageTable::AddPlayed("v1", played);
          }));
    print("position save with played seconds, one write", medianMs([&place] {
              CoverageRanges played;
              played.Add(place, place + 5);
              place += 5;
              WatchPositionSave::Write("v1", {{"playtime", place}, {"uploaded", false}}, played);
          }));
    print("parse of every lesson's ranges", medianMs([records] {
              for (int i = 0; i < records; ++i)
                  CoverageRanges::Parse(QStringLiteral("0-300,600-1200,1500-2400,3000-3500")).Percent(3600);
          }));
    const double all = medianMs([] { WatchCoverageTable::Percents(); });
    print("percents of all lessons", all);
    std::printf("percents %.1f\n", all);
    return 0;
}
