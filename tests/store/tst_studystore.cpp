/*
 * Tests the study data kept in each student's database file. It covers merged ranges of watched
 * seconds and their table, position saves, lesson notes, A-B loops, and the Markdown export of
 * notes. It also covers creating the study tables on first use, rebuilding a damaged table and
 * recovering from a damaged file. init starts every slot with a new environment and clears the
 * store's record of already-checked databases and tables and any pending reset notices, so each
 * slot meets first-use behaviour. cleanup closes the default connection before the environment
 * goes. Damage is made on a separate raw connection, after which a slot clears the checked flags
 * when the store must examine the file again.
 */
#include "core/AppPaths.h"
#include "store/CoverageRanges.h"
#include "store/Database.h"
#include "store/DatabaseResetNotices.h"
#include "store/LessonLoops.h"
#include "store/LessonNotes.h"
#include "store/NotesMarkdown.h"
#include "store/StudyTables.h"
#include "store/VideoRecords.h"
#include "store/WatchCoverageTable.h"
#include "store/WatchPositionSave.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestFiles.h"

#include <QSqlQuery>
#include <QThread>
#include <QtTest>

namespace {
const QString kStudent = QStringLiteral("student01");

using Pieces = QList<QPair<int, int>>;

// The student's database file under the data folder, named as the store names it.
QString userDatabasePath() { return DataFilePath(UserDatabaseName(kStudent) + QStringLiteral(".db")); }

// Runs a statement on the student's file the way another program would.
bool rawExec(const QString &statement)
{
    // The store's connection is closed first so that two connections never hold the file at once.
    // The inner scope ends the QSqlDatabase handle before removeDatabase, which Qt needs in order
    // to drop the named connection without the handle still in use.
    DefaultConnection().close();
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
        db.setDatabaseName(userDatabasePath());
        ok = db.open() && QSqlQuery(db).exec(statement);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    return ok;
}

QStringList tableNames()
{
    // Reads table names through the store's own connection, giving an empty list when the file
    // cannot be opened.
    QStringList names;
    QSqlDatabase db = DefaultConnection();
    if (!OpenCurrentUserDatabase(db))
        return names;
    QSqlQuery query(db);
    query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"));
    while (query.next())
        names << query.value(0).toString();
    return names;
}

void addLesson(const QString &id, const QString &classId, int num, const QString &title, int length)
{
    // videotime is the lesson length in seconds, the one the percent checks divide by.
    UpdateVideo(id, {{"title", title}, {"classid", classId}, {"num", num}, {"videotime", length}}, true);
}
} // namespace

// Lets Pieces serve as a QTest data column.
Q_DECLARE_METATYPE(Pieces)

class TestStudyStore : public QObject
{
    Q_OBJECT
    QScopedPointer<TestEnvironment> m_env;

private slots:
    void init()
    {
        m_env.reset(new TestEnvironment);
        TestEnvironment::UseUser(kStudent);
        ForgetCheckedDatabases();
        StudyTables::ForgetChecked();
        DatabaseResetNotices::Instance()->TakePending();
    }

    void cleanup()
    {
        DefaultConnection().close();
        m_env.reset();
    }

    void mergedRanges_data()
    {
        QTest::addColumn<Pieces>("pieces");
        QTest::addColumn<QString>("text");
        // Each piece spans from its start to its end second, and its size is end minus start.
        // Overlapping or touching pieces merge, so 0-5 and 5-9 give 0-9, and the result comes out
        // sorted. Empty or reversed pieces are dropped, and a negative start is clipped to 0.
        QTest::newRow("play 0-60, seek to 300, play 10") << Pieces{{0, 60}, {300, 310}} << "0-60,300-310";
        QTest::newRow("overlapping") << Pieces{{10, 30}, {20, 40}} << "10-40";
        QTest::newRow("adjacent") << Pieces{{0, 5}, {5, 9}} << "0-9";
        QTest::newRow("out of order") << Pieces{{50, 60}, {0, 10}, {20, 30}} << "0-10,20-30,50-60";
        QTest::newRow("bridging several") << Pieces{{0, 5}, {10, 15}, {20, 25}, {4, 21}} << "0-25";
        QTest::newRow("inside another") << Pieces{{0, 100}, {30, 40}} << "0-100";
        QTest::newRow("empty and reversed ignored") << Pieces{{5, 5}, {9, 3}, {1, 2}} << "1-2";
        QTest::newRow("negative start clipped") << Pieces{{-5, 3}} << "0-3";
        QTest::newRow("a replayed passage") << Pieces{{10, 20}, {10, 20}, {10, 20}} << "10-20";
    }
    void mergedRanges()
    {
        QFETCH(Pieces, pieces);
        QFETCH(QString, text);
        CoverageRanges ranges;
        for (const auto &piece : pieces)
            ranges.Add(piece.first, piece.second);
        QCOMPARE(ranges.ToText(), text);
        // repaired starts true, so the check proves Parse clears the flag for text that needed no
        // repair, and the text parses back to an equal set.
        bool repaired = true;
        QCOMPARE(CoverageRanges::Parse(text, &repaired), ranges);
        QVERIFY(!repaired);
    }

    void parseRepairs_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<bool>("repaired");
        // Parse keeps each well-formed piece, drops the rest, then sorts and merges. Any dropped,
        // unsorted or overlapping piece sets the flag. Unlike Add, Parse drops a negative piece
        // such as -5-10 instead of clipping it, and an end beyond the int range drops its piece.
        QTest::newRow("sound") << "0-60,300-310" << "0-60,300-310" << false;
        QTest::newRow("empty") << "" << "" << false;
        QTest::newRow("garbage") << "x\x01\xff-" << "" << true;
        QTest::newRow("one bad piece") << "0-60,abc,300-310" << "0-60,300-310" << true;
        QTest::newRow("end before start") << "60-0,70-80" << "70-80" << true;
        QTest::newRow("unsorted and overlapping") << "50-70,0-10,5-20" << "0-20,50-70" << true;
        QTest::newRow("negative") << "-5-10,20-30" << "20-30" << true;
        QTest::newRow("too large") << "0-99999999999" << "" << true;
        QTest::newRow("cut off") << "0-60,300-" << "0-60" << true;
        QTest::newRow("trailing comma") << "0-60," << "0-60" << true;
    }
    void parseRepairs()
    {
        QFETCH(QString, stored);
        QFETCH(QString, kept);
        QFETCH(bool, repaired);
        // The flag starts at the opposite of the expected value, so either outcome proves Parse
        // wrote it.
        bool wasRepaired = !repaired;
        QCOMPARE(CoverageRanges::Parse(stored, &wasRepaired).ToText(), kept);
        QCOMPARE(wasRepaired, repaired);
    }

    void watchedMark_data()
    {
        QTest::addColumn<QString>("ranges");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("percent");
        QTest::addColumn<bool>("watched");
        // Percent is covered seconds times 100 over the length, rounded down, so 899 of 1000 gives
        // 89. Seconds past the length do not count, which caps it at 100, and a zero length gives
        // 0. A lesson counts as watched from 90 percent.
        QTest::newRow("90 %") << "0-90" << 100 << 90 << true;
        QTest::newRow("89 %") << "0-89" << 100 << 89 << false;
        QTest::newRow("89.9 % rounds down") << "0-899" << 1000 << 89 << false;
        QTest::newRow("in pieces") << "0-30,40-100" << 100 << 90 << true;
        QTest::newRow("skimmed to the end") << "0-10,590-600" << 600 << 3 << false;
        QTest::newRow("past the length counts no more") << "0-200" << 100 << 100 << true;
        QTest::newRow("unknown length") << "0-200" << 0 << 0 << false;
    }
    void watchedMark()
    {
        QFETCH(QString, ranges);
        QFETCH(int, length);
        QFETCH(int, percent);
        QFETCH(bool, watched);
        const CoverageRanges set = CoverageRanges::Parse(ranges);
        QCOMPARE(set.Percent(length), percent);
        QCOMPARE(set.IsWatched(length), watched);
    }

    void firstUncovered_data()
    {
        QTest::addColumn<QString>("ranges");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("first");
        // FirstUncovered gives the start of the first gap but passes over a gap of a single
        // second. So 1-60 gives 60, 0-60,61-100,150-200 gives 100, and 0-99 of 100 gives -1. It
        // gives -1 when nothing is left or the length is 0.
        QTest::newRow("nothing watched") << "" << 100 << 0;
        QTest::newRow("started at the first second") << "1-60" << 100 << 60;
        QTest::newRow("gap in the middle") << "0-60,300-310" << 400 << 60;
        QTest::newRow("one-second seam skipped") << "0-60,61-100,150-200" << 200 << 100;
        QTest::newRow("all watched") << "0-100" << 100 << -1;
        QTest::newRow("last second left") << "0-99" << 100 << -1;
        QTest::newRow("tail left") << "0-90" << 100 << 90;
        QTest::newRow("unknown length") << "0-10" << 0 << -1;
    }
    void firstUncovered()
    {
        QFETCH(QString, ranges);
        QFETCH(int, length);
        QFETCH(int, first);
        QCOMPARE(CoverageRanges::Parse(ranges).FirstUncovered(length), first);
    }

    void coverageRowsMergeAndRepair()
    {
        addLesson("v1", "c1", 1, "第一课", 400);
        CoverageRanges first;
        first.Add(0, 60);
        // AddPlayed merges into the stored row: 0-60 plus 300-310 and 55-61 gives 0-61,300-310.
        // That is 71 of 400 seconds, 17 percent by integer division.
        QVERIFY(WatchCoverageTable::AddPlayed("v1", first));
        CoverageRanges second;
        second.Add(300, 310);
        second.Add(55, 61);
        QVERIFY(WatchCoverageTable::AddPlayed("v1", second));
        QCOMPARE(WatchCoverageTable::Read("v1").ToText(), QStringLiteral("0-61,300-310"));
        QCOMPARE(WatchCoverageTable::Percents().value("v1"), 71 * 100 / 400);

        // Another program (or a broken disk) leaves nonsense in the row.
        QVERIFY(rawExec("UPDATE WatchCoverage SET ranges = '0-61,zz,99-12,300-310' WHERE id = 'v1'"));
        // Read repairs in memory by dropping zz and the reversed 99-12, and the next AddPlayed
        // writes onto that repaired set.
        QCOMPARE(WatchCoverageTable::Read("v1").ToText(), QStringLiteral("0-61,300-310"));
        CoverageRanges more;
        more.Add(310, 320);
        QVERIFY(WatchCoverageTable::AddPlayed("v1", more));
        QCOMPARE(WatchCoverageTable::Read("v1").ToText(), QStringLiteral("0-61,300-320"));

        // A row that is no text at all.
        QVERIFY(rawExec("UPDATE WatchCoverage SET ranges = x'00ff00' WHERE id = 'v1'"));
        // A blob that is not text reads as empty, as does an id with no row.
        QVERIFY(WatchCoverageTable::Read("v1").IsEmpty());
        QVERIFY(WatchCoverageTable::Read("unknown").IsEmpty());
    }

    // A position save writes the place and the played seconds together; the
    // place is stored even when the seconds cannot be.
    void positionSave_data()
    {
        // damage holds statements separated by |, run raw before the save. Played 40-45 merges
        // with the 0-10 written in setup. A missing video row takes no playtime (-1 here) while
        // its coverage is still stored. A trigger refusing coverage inserts makes Write return
        // false, yet the video row still takes playtime 45, and replacing the table with a view
        // also gives false.
        QTest::addColumn<QString>("videoId");
        QTest::addColumn<QString>("played");
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("playtime");
        QTest::addColumn<QString>("ranges");
        QTest::newRow("place and seconds") << "v1" << "40-45" << "" << true << 45 << "0-10,40-45";
        QTest::newRow("nothing played since the last save") << "v1" << "" << "" << true << 45 << "0-10";
        QTest::newRow("lesson without a row") << "nope" << "40-45" << "" << true << -1 << "40-45";
        QTest::newRow("coverage refused")
            << "v1" << "40-45"
            << "CREATE TRIGGER refuse BEFORE INSERT ON WatchCoverage BEGIN SELECT RAISE(ABORT, 'refused'); END"
            << false << 45 << "0-10";
        QTest::newRow("study table unusable")
            << "v1" << "40-45" << "DROP TABLE WatchCoverage|CREATE VIEW WatchCoverage AS SELECT 1 AS x" << false << 45
            << "";
    }

    void positionSave()
    {
        QFETCH(QString, videoId);
        QFETCH(QString, played);
        QFETCH(QString, damage);
        QFETCH(bool, result);
        QFETCH(int, playtime);
        QFETCH(QString, ranges);
        addLesson("v1", "c1", 1, "第一课", 400);
        UpdateVideo("v1", {{"playtime", 10}, {"uploaded", true}}, false);
        QVERIFY(WatchCoverageTable::Write("v1", CoverageRanges::Parse("0-10")));
        for (const QString &statement : damage.split('|', Qt::SkipEmptyParts))
            QVERIFY2(rawExec(statement), qPrintable(statement));
        // Clearing the checked flag makes the store examine the study tables again after the
        // damage instead of relying on what it saw during setup.
        StudyTables::ForgetChecked();

        QCOMPARE(WatchPositionSave::Write(videoId, {{"playtime", 45}, {"uploaded", false}}, CoverageRanges::Parse(played)),
                 result);
        QVariantList rows;
        SelectVideos(QStringLiteral("where id = :id"), {"playtime", "uploaded"}, rows, {{":id", videoId}});
        QCOMPARE(rows.isEmpty() ? -1 : rows.first().toMap().value("playtime").toInt(), playtime);
        // Whenever the row exists, the uploaded false from the save must be stored.
        if (!rows.isEmpty())
            QCOMPARE(rows.first().toMap().value("uploaded").toString(), QStringLiteral("false"));
        if (!damage.contains(QLatin1String("VIEW")))
            QCOMPARE(WatchCoverageTable::Read(videoId).ToText(), ranges);
    }

    void percentsForTheViews()
    {
        addLesson("a", "c1", 1, "A", 100);
        addLesson("b", "c1", 2, "B", 100);
        addLesson("c", "c1", 3, "C", 0);
        // c has length 0, so whatever it covers gives 0 percent.
        WatchCoverageTable::Write("a", CoverageRanges::Parse("0-90"));
        WatchCoverageTable::Write("b", CoverageRanges::Parse("0-89"));
        WatchCoverageTable::Write("c", CoverageRanges::Parse("0-50"));
        const QHash<QString, int> all = WatchCoverageTable::Percents();
        QCOMPARE(all.value("a"), 90);
        QCOMPARE(all.value("b"), 89);
        QCOMPARE(all.value("c"), 0);
        // A short id list returns only ids with a coverage row; "nope" has none.
        const QHash<QString, int> some = WatchCoverageTable::Percents(QStringList{"b", "nope"});
        QCOMPARE(some.size(), 1);
        QCOMPARE(some.value("b"), 89);
        // A long list (a whole download table) reads every row once instead.
        QStringList many{"a"};
        for (int i = 0; i < 700; ++i)
            many << QStringLiteral("other%1").arg(i);
        const QHash<QString, int> fromMany = WatchCoverageTable::Percents(many);
        // Only a has coverage among the 701 ids, so the result holds a alone.
        QCOMPARE(fromMany.size(), 1);
        QCOMPARE(fromMany.value("a"), 90);
    }

    // The history reads the percents on a worker thread, on a connection of
    // its own: the same answer, and none from a file without the table.
    void percentsOnAWorker()
    {
        // The path of the current file is handed to the worker, which opens the file on its own
        // connection.
        const QString file = WatchCoverageTable::CurrentFile();
        QCOMPARE(file, userDatabasePath());
        // fromWorker starts with a stale entry, so an empty result proves the worker replaced the
        // map.
        QHash<QString, int> fromWorker{{"stale", 1}};
        const auto readOnWorker = [&] {
            QScopedPointer<QThread> worker(
                QThread::create([&] { fromWorker = WatchCoverageTable::PercentsInFile(file); }));
            worker->start();
            // QThread::create runs the lambda on a new thread, and the join is bounded at 30
            // seconds.
            QVERIFY(worker->wait(30000));
        };
        // A file that does not exist gives an empty map.
        QVERIFY(WatchCoverageTable::PercentsInFile(m_env->path("nothing-here.db")).isEmpty());
        // A student who never played anything: no study tables yet.
        addLesson("a", "c1", 1, "A", 100);
        QVERIFY(!tableNames().contains("WatchCoverage"));
        readOnWorker();
        QVERIFY(fromWorker.isEmpty());

        WatchCoverageTable::Write("a", CoverageRanges::Parse("0-95"));
        // b's stored text has a bad piece; the worker and the GUI connection must agree on the
        // repaired value.
        WatchCoverageTable::Write("b", CoverageRanges::Parse("0-10,zz"));
        readOnWorker();
        QCOMPARE(fromWorker, WatchCoverageTable::Percents());
        QCOMPARE(fromWorker.value("a"), 95);
        // The GUI thread's own connection goes on working beside it.
        WatchCoverageTable::Write("a", CoverageRanges::Parse("0-50"));
        QCOMPARE(WatchCoverageTable::Percents().value("a"), 50);
    }

    void notes()
    {
        addLesson("v1", "c1", 1, "心电图", 600);
        // Add returns the new note's positive id, and 0 for a negative second or an empty video
        // id.
        const qint64 first = LessonNotes::Add("v1", 75, "ST 段抬高 \"注意\"\n第二行");
        QVERIFY(first > 0);
        const qint64 second = LessonNotes::Add("v1", 12, "开头");
        QVERIFY(second > 0);
        QCOMPARE(LessonNotes::Add("v1", -1, "x"), qint64(0));
        QCOMPARE(LessonNotes::Add(QString(), 5, "x"), qint64(0));

        // ForVideo takes the lesson length, sorts notes by second and shows a newline in the text
        // as a space.
        QList<LessonNote> notes = LessonNotes::ForVideo("v1", 600);
        QCOMPARE(notes.size(), 2);
        QCOMPARE(notes.at(0).second, 12);
        QCOMPARE(notes.at(1).second, 75);
        QCOMPARE(notes.at(1).text, QStringLiteral("ST 段抬高 \"注意\" 第二行"));

        QVERIFY(LessonNotes::Edit(second, "改过 😀"));
        // Editing an id that does not exist fails.
        QVERIFY(!LessonNotes::Edit(999999, "nobody"));
        QCOMPARE(LessonNotes::ForVideo("v1", 600).at(0).text, QStringLiteral("改过 😀"));
        QVERIFY(LessonNotes::Remove(second));
        QCOMPARE(LessonNotes::ForVideo("v1", 600).size(), 1);

        // A note far past the lesson's end is shown at the end; nothing is lost.
        QVERIFY(rawExec(QStringLiteral("UPDATE LessonNote SET second = 99999999 WHERE id = %1").arg(first)));
        notes = LessonNotes::ForVideo("v1", 600);
        QCOMPARE(notes.size(), 1);
        QCOMPARE(notes.at(0).second, 600);
        // A second stored as text reads as 0.
        QVERIFY(rawExec(QStringLiteral("UPDATE LessonNote SET second = 'abc' WHERE id = %1").arg(first)));
        QCOMPARE(LessonNotes::ForVideo("v1", 600).at(0).second, 0);
    }

    void loops_data()
    {
        // Each row is the raw tail of a VALUES list for a, b and count. Read swaps b before a and
        // turns a negative count into 0, meaning looping for ever. It refuses a equal to b, b past
        // a known length, text, and a negative a, and with length 0 the end is not checked.
        QTest::addColumn<QString>("row"); // a, b, count as stored
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("b");
        QTest::addColumn<int>("count");
        QTest::newRow("sound") << "10, 20, 2" << 600 << true << 10 << 20 << 2;
        QTest::newRow("for ever") << "10, 20, 0" << 600 << true << 10 << 20 << 0;
        QTest::newRow("B before A swapped") << "20, 10, 3" << 600 << true << 10 << 20 << 3;
        QTest::newRow("negative count endless") << "10, 20, -4" << 600 << true << 10 << 20 << 0;
        QTest::newRow("A equals B refused") << "10, 10, 2" << 600 << false << 0 << 0 << 0;
        QTest::newRow("past the end refused") << "10, 900, 2" << 600 << false << 0 << 0 << 0;
        QTest::newRow("unknown length kept") << "10, 900, 2" << 0 << true << 10 << 900 << 2;
        QTest::newRow("text refused") << "'x', 20, 2" << 600 << false << 0 << 0 << 0;
        QTest::newRow("negative refused") << "-5, 20, 2" << 600 << false << 0 << 0 << 0;
    }
    void loops()
    {
        QFETCH(QString, row);
        QFETCH(int, length);
        QFETCH(bool, valid);
        // A valid loop is written first so the LessonLoop table exists, then INSERT OR REPLACE
        // puts the row's raw values in its place.
        QVERIFY(LessonLoops::Write(LessonLoop{"v1", 1, 2, 2}));
        QVERIFY(rawExec(QStringLiteral("INSERT OR REPLACE INTO LessonLoop (videoid, a, b, count) VALUES ('v1', %1)").arg(row)));
        const LessonLoop loop = LessonLoops::Read("v1", length);
        QCOMPARE(loop.IsValid(), valid);
        if (valid) {
            // QTEST compares each field with the same-named data column.
            QTEST(loop.a, "a");
            QTEST(loop.b, "b");
            QTEST(loop.count, "count");
        }
    }

    void loopWriteAndClear()
    {
        // Write refuses b before a, where Read would swap them, and stores nothing. A second Write
        // replaces the first, and Clear removes the loop.
        QVERIFY(!LessonLoops::Write(LessonLoop{"v1", 20, 10, 2}));
        QVERIFY(!LessonLoops::Read("v1", 0).IsValid());
        QVERIFY(LessonLoops::Write(LessonLoop{"v1", 10, 20, 2}));
        QVERIFY(LessonLoops::Write(LessonLoop{"v1", 30, 40, 0}));
        const LessonLoop loop = LessonLoops::Read("v1", 600);
        QCOMPARE(loop.a, 30);
        QCOMPARE(loop.count, 0);
        QVERIFY(LessonLoops::Clear("v1"));
        QVERIFY(!LessonLoops::Read("v1", 600).IsValid());
    }

    void markdownExport()
    {
        QSqlDatabase db = DefaultConnection();
        QVERIFY(OpenCurrentUserDatabase(db));
        // The class row is inserted directly so that the export has a title for its top heading.
        QVERIFY(QSqlQuery(db).exec("INSERT INTO ClassList (id, title, parentid, level) VALUES ('c1', '内科学', '0', 1)"));
        addLesson("v2", "c1", 2, "第二课 心律失常", 4000);
        addLesson("v1", "c1", 1, "第一课\n心电图", 600);
        addLesson("v3", "c1", 3, "第三课", 600);
        addLesson("x1", "c2", 1, "别的课", 600);
        LessonNotes::Add("v2", 3725, "长课里的一小时后");
        LessonNotes::Add("v1", 75, "ST 段 \"抬高\" *注意*");
        LessonNotes::Add("v1", 5, "开头");
        LessonNotes::Add("x1", 5, "不属于这门课");

        // Lessons of class c1 follow in num order, not insert order, with a newline in a title
        // folded to a space. Notes follow sorted by second as mm:ss, the minutes going past 59, so
        // 3725 s gives 62:05. v3 without notes and x1 in another class are left out, and a class
        // with no notes gives empty text.
        const QString markdown = NotesMarkdown::ForClass("c1");
        QCOMPARE(markdown, QStringLiteral("# 内科学\n"
                                          "\n## 第一课 心电图\n\n"
                                          "- 00:05 开头\n"
                                          "- 01:15 ST 段 \"抬高\" *注意*\n"
                                          "\n## 第二课 心律失常\n\n"
                                          "- 62:05 长课里的一小时后\n"));
        QVERIFY(NotesMarkdown::ForClass("c3").isEmpty());

        const QString path = m_env->path("notes.md");
        // The saved file reads back as the same UTF-8 text, and saving into a folder that does not
        // exist fails.
        QVERIFY(NotesMarkdown::Save(path, markdown));
        QCOMPARE(QString::fromUtf8(ReadTestFile(path)), markdown);
        QVERIFY(!NotesMarkdown::Save(m_env->path("no/such/folder/notes.md"), markdown));
    }

    void tablesAreMadeOnFirstUse()
    {
        // Writing a video row creates no study tables; the first study Read creates all four and
        // raises no reset notice.
        UpdateVideo("v1", {{"title", "第一课"}}, true);
        QVERIFY(!tableNames().contains("WatchCoverage"));
        QVERIFY(WatchCoverageTable::Read("v1").IsEmpty());
        const QStringList names = tableNames();
        for (const char *table : {"WatchCoverage", "LessonNote", "LessonLoop", "StudySchema"})
            QVERIFY2(names.contains(table), table);
        // An older file without them was never damaged.
        QVERIFY(DatabaseResetNotices::Instance()->TakePending().isEmpty());
    }

    void damagedStudyTableIsRebuilt()
    {
        UpdateVideo("v1", {{"title", "第一课"}, {"playtime", 42}}, true);
        LessonNotes::Add("v1", 10, "保留");
        // The table is replaced with one of wrong columns and the checked flags are cleared, so
        // the next use must notice the damage.
        QVERIFY(rawExec("DROP TABLE WatchCoverage"));
        QVERIFY(rawExec("CREATE TABLE WatchCoverage (id TEXT, something TEXT)"));
        QVERIFY(rawExec("INSERT INTO WatchCoverage VALUES ('v1', 'old')"));
        StudyTables::ForgetChecked();
        ForgetCheckedDatabases();

        CoverageRanges played;
        played.Add(0, 30);
        QVERIFY(WatchCoverageTable::AddPlayed("v1", played));
        QCOMPARE(WatchCoverageTable::Read("v1").ToText(), QStringLiteral("0-30"));
        // The broken table is kept aside; the school's rows and the other
        // study tables are untouched, and the file was not reset.
        const QStringList names = tableNames();
        QVERIFY(std::any_of(names.cbegin(), names.cend(),
                            [](const QString &name) { return name.startsWith("WatchCoverage-damaged-"); }));
        // The video row's playtime of 42 and the note in the other study table both survive.
        QCOMPARE(StoredPlaytime("v1"), 42);
        QCOMPARE(LessonNotes::ForVideo("v1", 0).size(), 1);
        QVERIFY(DatabaseResetNotices::Instance()->TakePending().isEmpty());
    }

    void damagedFileGetsFreshStudyTables()
    {
        LessonNotes::Add("v1", 10, "旧的");
        DefaultConnection().close();
        QFile file(userDatabasePath());
        QVERIFY(file.open(QIODevice::ReadWrite));
        file.seek(0);
        // The store's connection is closed, then the first 4096 bytes of the file are overwritten
        // with one repeated byte, breaking its header.
        file.write(QByteArray(4096, '\x5a'));
        file.close();
        // Makes the next open examine the file again instead of trusting the earlier check.
        ForgetCheckedDatabases();

        // The whole file is replaced by the store's recovery; the study
        // tables come back empty on their next use, even in this process.
        QVERIFY(LessonNotes::ForVideo("v1", 0).isEmpty());
        QVERIFY(LessonNotes::Add("v1", 20, "新的") > 0);
        QCOMPARE(LessonNotes::ForVideo("v1", 0).size(), 1);
        // The recovery leaves exactly one pending reset notice.
        QCOMPARE(DatabaseResetNotices::Instance()->TakePending().size(), 1);
    }

private:
    static int StoredPlaytime(const QString &videoId)
    {
        QVariantList rows;
        SelectVideos("where id = :id", {"playtime"}, rows, {{":id", videoId}});
        // -1 marks a video with no row.
        return rows.isEmpty() ? -1 : rows.first().toMap().value("playtime").toInt();
    }
};

QTEST_GUILESS_MAIN(TestStudyStore)
#include "tst_studystore.moc"
