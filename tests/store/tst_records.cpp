/*
 * Exercises the class catalogue and video record store on the current user's database. Before
 * every slot, init builds a new TestEnvironment, selects the user recordsUser and saves the
 * fixture catalogue through SaveClassList. The anonymous-namespace helpers do three jobs: they
 * build server-shaped catalogue nodes and video rows, read back a single video row, and run raw
 * SQL. Each slot drives the store's public calls and checks what comes back: ClassChildren,
 * ClassAncestors, UpdateVideo, VideoFolderPath, and the counting and select calls. A slot relies
 * only on the init catalogue plus whatever it writes itself.
 */
#include "store/ClassRecords.h"
#include "store/Database.h"
#include "store/VideoRecords.h"
#include "store/VideoStatus.h"
#include "tests/support/TestEnvironment.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QtTest>

namespace {
// Builds one catalogue element with the server's field names, where TP_TYPE carries the title and
// Tp_Name the level, as the pairing test checks after saving. id, parent and level are QJsonValue
// so a test can send them as numbers or as text. TP_IsComplete is always true, and Vid is added
// only for a non-empty vid, so leaves have it and inner classes lack it.
QJsonObject node(const QJsonValue &id, const QString &title, const QJsonValue &parent, const QJsonValue &level,
                 const QString &vid = QString())
{
    QJsonObject object{{QStringLiteral("TP_ID"), id},
                       {QStringLiteral("TP_TYPE"), title},
                       {QStringLiteral("FTP_ID"), parent},
                       {QStringLiteral("Tp_Name"), level},
                       {QStringLiteral("TP_IsComplete"), true}};
    if (!vid.isEmpty())
        object.insert(QStringLiteral("Vid"), vid);
    return object;
}

// Lesson A (1) → level B (2, not shown) → group C (3) → sub-class D (4) →
// leaf classes L1 (5, video v1) and L2 (6, video v2); lesson E (10) → F (11)
// → leaf G (12, video v3). Identifiers arrive as numbers and as text.
QJsonArray fixtureCatalogue()
{
    // A's parent is the text "0" and E's is the number 0; both must land under the root "0", which
    // is why ClassChildren("0") finds two top-level classes in childrenAppendToExistingList.
    return QJsonArray{
        node(1, QStringLiteral("A"), QStringLiteral("0"), 1),
        node(QStringLiteral("2"), QStringLiteral("B"), 1, QStringLiteral("2")),
        node(3, QStringLiteral("C"), 2, 3),
        node(4, QStringLiteral("D"), 3, 4),
        node(5, QStringLiteral("L1"), 4, 5, QStringLiteral("v1")),
        node(6, QStringLiteral("L2"), 4, 5, QStringLiteral("v2")),
        node(10, QStringLiteral("E"), 0, 1),
        node(11, QStringLiteral("F"), 10, 2),
        node(12, QStringLiteral("G"), 11, 3, QStringLiteral("v3")),
    };
}

// Video row map for UpdateVideo with a class, a title derived from it, a playtime and Queued
// status; the unwatched checks read the playtime, with 0 still counting as unwatched.
QVariantMap video(const QString &classId, int playtime)
{
    return {{QStringLiteral("classid"), classId},
            {QStringLiteral("title"), QStringLiteral("video of ") + classId},
            {QStringLiteral("playtime"), playtime},
            {QStringLiteral("status"), VideoStatus::Queued}};
}

// Looks the video up through a bound :id parameter, so an id holding quotes reaches the query as a
// value. The result is an empty map unless exactly one row matches, and the tests read that as no
// such row.
QVariantMap onlyRow(const QString &videoId, const QStringList &columns)
{
    QVariantList rows;
    SelectVideos(QStringLiteral("where id = :id"), columns, rows, {{QStringLiteral(":id"), videoId}});
    return rows.size() == 1 ? rows.first().toMap() : QVariantMap();
}

void execute(const QString &statement)
{
    QSqlDatabase db = DefaultConnection();
    QVERIFY(OpenCurrentUserDatabase(db));
    QSqlQuery query(db);
    QVERIFY2(query.exec(statement), qPrintable(statement));
}
} // namespace

class TestRecords : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every slot, replacing the previous slot's environment and restoring the fixture
    // catalogue, so no slot sees rows another slot wrote.
    void init()
    {
        m_env.reset(new TestEnvironment);
        TestEnvironment::UseUser(QStringLiteral("recordsUser"));
        SaveClassList(fixtureCatalogue());
    }

    void savedFieldsFollowTheServersPairing()
    {
        QVariantList children;
        ClassChildren(QStringLiteral("4"), children);
        QCOMPARE(children.size(), 2);
        const QVariantMap first = children.first().toMap();
        // QVariantMap keys come out sorted, so this pins the exact set of six fields ClassChildren
        // returns for a class.
        QCOMPARE(first.keys(), (QStringList{"complete", "id", "level", "parentid", "title", "vid"}));
        QCOMPARE(first.value("id").toString(), QStringLiteral("5"));
        QCOMPARE(first.value("title").toString(), QStringLiteral("L1"));
        QCOMPARE(first.value("parentid").toString(), QStringLiteral("4"));
        QCOMPARE(first.value("level").toInt(), 5);
        // The completion flag comes back as the text "true", not as a bool.
        QCOMPARE(first.value("complete").toString(), QStringLiteral("true"));
        QCOMPARE(first.value("vid").toString(), QStringLiteral("v1"));
    }

    // Rows follow a script-style conversion of the level to a 32-bit integer. Text is trimmed, and
    // hex text is read, so "0x10" gives 16. Fractions are cut toward zero, and unreadable text,
    // null and a missing field give 0, while true gives 1. Values wrap modulo 2^32 into the signed
    // range: 4294967297 is 2^32 + 1 and gives 1, and 2147483648 lands on -2147483648.
    void levelUsesScriptNumberConversion_data()
    {
        QTest::addColumn<QJsonValue>("level");
        QTest::addColumn<int>("expected");
        QTest::newRow("text") << QJsonValue(QStringLiteral(" 7 ")) << 7;
        QTest::newRow("fraction") << QJsonValue(3.9) << 3;
        QTest::newRow("negative fraction") << QJsonValue(-1.5) << -1;
        QTest::newRow("not a number") << QJsonValue(QStringLiteral("abc")) << 0;
        QTest::newRow("wraps at 2^32") << QJsonValue(4294967297.0) << 1;
        QTest::newRow("above int range") << QJsonValue(2147483648.0) << int(-2147483648LL);
        QTest::newRow("hex text") << QJsonValue(QStringLiteral("0x10")) << 16;
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << 0;
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << 0;
        QTest::newRow("bool") << QJsonValue(true) << 1;
    }

    void levelUsesScriptNumberConversion()
    {
        QFETCH(QJsonValue, level);
        QFETCH(int, expected);
        // Starts from a level-0 node under parent 0, then removes Tp_Name to model a missing field
        // or overwrites it. Since the single-element save replaces the catalogue,
        // ClassChildren("0") must find exactly this node.
        QJsonObject element = node(77, QStringLiteral("X"), 0, 0);
        if (level.isUndefined())
            element.remove(QStringLiteral("Tp_Name"));
        else
            element.insert(QStringLiteral("Tp_Name"), level);
        SaveClassList(QJsonArray{element});
        QVariantList children;
        ClassChildren(QStringLiteral("0"), children);
        QCOMPARE(children.size(), 1);
        QCOMPARE(children.first().toMap().value("level").toInt(), expected);
    }

    // An array save replaces the fixture whole, leaving one top-level class. The object and
    // undefined-value saves that follow must leave that one class in place, so a reply that is not
    // an array never empties the catalogue.
    void catalogueIsReplacedWholeButNotByNonArrays()
    {
        SaveClassList(QJsonArray{node(50, QStringLiteral("Only"), 0, 1)});
        QVariantList top;
        ClassChildren(QStringLiteral("0"), top);
        QCOMPARE(top.size(), 1);
        SaveClassList(QJsonValue(QJsonObject{{QStringLiteral("TP_ID"), 1}}));
        SaveClassList(QJsonValue());
        top.clear();
        ClassChildren(QStringLiteral("0"), top);
        QCOMPARE(top.size(), 1);
    }

    void childrenAppendToExistingList()
    {
        QVariantList list{QStringLiteral("kept")};
        // An unknown id appends nothing. A known one appends after the caller's own entries, so
        // "kept" stays first and the two top-level classes A and E follow it.
        ClassChildren(QStringLiteral("no-such-class"), list);
        QCOMPARE(list, QVariantList{QStringLiteral("kept")});
        ClassChildren(QStringLiteral("0"), list);
        QCOMPARE(list.size(), 3);
        QCOMPARE(list.first().toString(), QStringLiteral("kept"));
    }

    void ancestorsRunFromTheTop()
    {
        QStringList ancestors;
        ClassAncestors(QStringLiteral("5"), ancestors);
        // The list runs from the root id "0" down to the direct parent and leaves out the class
        // itself: for L1 (5) that is 0, 1, 2, 3, 4. An unknown class gives nothing, not even the
        // root.
        QCOMPARE(ancestors, (QStringList{"0", "1", "2", "3", "4"}));
        ancestors.clear();
        ClassAncestors(QStringLiteral("unknown"), ancestors);
        QVERIFY(ancestors.isEmpty());
    }

    void unwatchedMarks()
    {
        // Nothing downloaded yet: every leaf counts as new.
        QVERIFY(HasUnwatchedLesson(QStringLiteral("5")));
        // Storing v1 with playtime 5 clears the mark on L1, while its sibling L2 keeps the parent
        // D marked.
        UpdateVideo(QStringLiteral("v1"), video(QStringLiteral("5"), 5), true);
        QVERIFY(!HasUnwatchedLesson(QStringLiteral("5")));
        QVERIFY(HasUnwatchedLesson(QStringLiteral("4"))); // L2 never downloaded
        UpdateVideo(QStringLiteral("v2"), video(QStringLiteral("6"), 0), true);
        QVERIFY(HasUnwatchedLesson(QStringLiteral("1"))); // v2 downloaded but at 0
        // An update without the insert flag raises the existing row to playtime 12, after which no
        // leaf under lesson A is unwatched; lesson E's leaf G is outside A and does not count.
        UpdateVideo(QStringLiteral("v2"), {{QStringLiteral("playtime"), 12}}, false);
        QVERIFY(!HasUnwatchedLesson(QStringLiteral("1")));
    }

    void cyclesEndTheWalks()
    {
        // x and y name each other as parent, so no upward walk reaches the root. The checks below
        // cap the ancestor list at three entries and the folder path of a video in x at two parts,
        // and they require each call to return.
        SaveClassList(QJsonArray{node(QStringLiteral("x"), QStringLiteral("X"), QStringLiteral("y"), 1),
                                 node(QStringLiteral("y"), QStringLiteral("Y"), QStringLiteral("x"), 1,
                                      QStringLiteral("vy"))});
        QStringList ancestors;
        ClassAncestors(QStringLiteral("x"), ancestors);
        QVERIFY(ancestors.size() <= 3);
        UpdateVideo(QStringLiteral("vc"), video(QStringLiteral("x"), 0), true);
        const QString path = VideoFolderPath(QStringLiteral("vc"));
        QVERIFY(!path.isEmpty());
        QVERIFY(path.split(QLatin1Char('/')).size() <= 2);
        // The cycle holds no leaf: there is nothing unwatched to find, and no endless recursion.
        QCOMPARE(HasUnwatchedLesson(QStringLiteral("x")), false);
    }

    void updateVideoInsertsOnlyWhenAsked()
    {
        // Without the insert flag, an unknown id stays absent.
        UpdateVideo(QStringLiteral("nv"), {{QStringLiteral("title"), QStringLiteral("T")}}, false);
        QVERIFY(onlyRow(QStringLiteral("nv"), {QStringLiteral("id")}).isEmpty());
        // With the insert flag, only the given columns are set. uploaded false is stored as the
        // text "false", the watch time as ISO text without milliseconds, and playtime stays NULL.
        // The key that names no column must neither stop the write nor harm the table, as the
        // reads after it show.
        UpdateVideo(QStringLiteral("nv"),
                    {{QStringLiteral("title"), QStringLiteral("T")},
                     {QStringLiteral("uploaded"), false},
                     {QStringLiteral("watchtime"), QDateTime(QDate(2015, 12, 1), QTime(10, 13, 28, 500))},
                     {QStringLiteral("title; drop table VideoList"), 1}},
                    true);
        const QVariantMap row = onlyRow(QStringLiteral("nv"), VideoColumns());
        QCOMPARE(row.value("title").toString(), QStringLiteral("T"));
        QCOMPARE(row.value("uploaded").toString(), QStringLiteral("false"));
        QCOMPARE(row.value("watchtime").toString(), QStringLiteral("2015-12-01T10:13:28"));
        QVERIFY(row.value("playtime").isNull());
        UpdateVideo(QStringLiteral("nv"), {{QStringLiteral("uploaded"), true}}, false);
        QVariantList pending;
        // Once nv has uploaded true, no row has uploaded other than 'true', so even a one-row
        // select returns nothing.
        SelectVideos(QStringLiteral("where uploaded<>'true' limit 1"), {QStringLiteral("id")}, pending);
        QVERIFY(pending.isEmpty());
    }

    void outsideIdsCannotInject_data()
    {
        QTest::addColumn<QString>("hostile");
        // Each id mixes quotes with SQL text that would match extra rows or delete them if it were
        // spliced into a statement.
        QTest::newRow("quote or") << QStringLiteral("x' or '1'='1");
        QTest::newRow("statement") << QStringLiteral("x'; delete from VideoList; --");
        QTest::newRow("comment") << QStringLiteral("v1' --");
    }

    void outsideIdsCannotInject()
    {
        QFETCH(QString, hostile);
        // One real row, v1, exists. Every call must treat the odd id as a plain value that finds
        // nothing, and CountVideos must still see that one video afterwards.
        UpdateVideo(QStringLiteral("v1"), video(QStringLiteral("5"), 3), true);
        QCOMPARE(VideoFolderPath(hostile), QString());
        QVERIFY(onlyRow(hostile, {QStringLiteral("id")}).isEmpty());
        QCOMPARE(CountVideosInClass(hostile, QString()), 0);
        int total = 0, finished = 0, unfinished = 0;
        CountVideos(total, finished, unfinished);
        QCOMPARE(total, 1);
    }

    void folderPathSkipsTheSecondLevel_data()
    {
        QTest::addColumn<QString>("classId");
        QTest::addColumn<QString>("expected");
        // The path joins class titles from the top lesson down to the video's class and skips the
        // level-2 class B. Class 3 gives A/C, class 5 gives A/C/D/L1, and class 2 or 1 gives only
        // A. A class missing from the catalogue gives an empty path.
        QTest::newRow("three levels") << "3" << "A/C";
        QTest::newRow("leaf") << "5" << "A/C/D/L1";
        QTest::newRow("second level") << "2" << "A";
        QTest::newRow("top") << "1" << "A";
        QTest::newRow("class not in catalogue") << "999" << "";
    }

    void folderPathSkipsTheSecondLevel()
    {
        QFETCH(QString, classId);
        QFETCH(QString, expected);
        UpdateVideo(QStringLiteral("pv"), video(classId, 0), true);
        QCOMPARE(VideoFolderPath(QStringLiteral("pv")), expected);
        // An id with no video row also gives an empty path.
        QCOMPARE(VideoFolderPath(QStringLiteral("no-such-video")), QString());
    }

    void folderPathNeverLeavesTheVideoFolder_data()
    {
        QTest::addColumn<QString>("title");
        // Titles that, joined into a relative path unchanged, would climb out of the folder, start
        // at the root, or add empty or dot parts.
        QTest::newRow("parent") << QStringLiteral("..");
        QTest::newRow("climb") << QStringLiteral("../../etc");
        QTest::newRow("absolute") << QStringLiteral("/etc");
        QTest::newRow("backslashes") << QStringLiteral("..\\..\\x");
        QTest::newRow("dot") << QStringLiteral(".");
        QTest::newRow("empty") << QString();
    }

    void folderPathNeverLeavesTheVideoFolder()
    {
        QFETCH(QString, title);
        // Lessons 1 and 3 both carry the row's title, and the level-2 class between them is
        // dropped from the path, so the title appears twice. Every part must be non-empty, must be
        // neither . nor .., and must hold no backslash. The path must not start with /, and
        // resolving it under /videos/ must stay below that folder.
        SaveClassList(QJsonArray{node(1, title, 0, 1), node(2, QStringLiteral("hidden"), 1, 2),
                                 node(3, title, 2, 3)});
        UpdateVideo(QStringLiteral("hv"), video(QStringLiteral("3"), 0), true);
        const QString path = VideoFolderPath(QStringLiteral("hv"));
        QVERIFY(!path.startsWith(QLatin1Char('/')));
        for (const QString &part : path.split(QLatin1Char('/'))) {
            QVERIFY2(!part.isEmpty() && part != QLatin1String("..") && part != QLatin1String("."), qPrintable(path));
            QVERIFY(!part.contains(QLatin1Char('\\')));
        }
        QCOMPARE(QDir::cleanPath(QStringLiteral("/videos/") + path).startsWith(QLatin1String("/videos/")), true);
    }

    void recentClassesChosenBeforeTheJoin()
    {
        // Six classes watched; the newest ("ghost") is not in the catalogue.
        const QStringList classes{"1", "3", "4", "5", "6", "ghost"};
        // Watch times step one day per class, so "ghost" is the newest and class 1 the oldest.
        for (int i = 0; i < classes.size(); ++i) {
            QVariantMap row = video(classes[i], 1);
            row.insert(QStringLiteral("watchtime"), QDateTime(QDate(2026, 1, 1 + i), QTime(8, 0)));
            UpdateVideo(QStringLiteral("r") + QString::number(i), row, true);
        }
        QVariantList recent;
        RecentClasses(recent);
        QStringList ids;
        for (const QVariant &entry : recent)
            ids.append(entry.toMap().value("id").toString());
        // The answer 6, 5, 4, 3 shows that the newest five classes are picked before the catalogue
        // join. ghost takes one of those five places and is then dropped by the join, so the
        // oldest, class 1, is not pulled in to fill the gap. The list runs newest first.
        QCOMPARE(ids, (QStringList{"6", "5", "4", "3"}));
        QCOMPARE(recent.first().toMap().value("title").toString(), QStringLiteral("L2"));
    }

    void counts()
    {
        // The outputs start at -1, so a result of 0, 0, 0 proves CountVideos writes all three on
        // an empty table.
        int total = -1, finished = -1, unfinished = -1;
        CountVideos(total, finished, unfinished);
        QCOMPARE(QList<int>({total, finished, unfinished}), QList<int>({0, 0, 0}));

        UpdateVideo(QStringLiteral("c1"), video(QStringLiteral("5"), 0), true);
        UpdateVideo(QStringLiteral("c2"), video(QStringLiteral("6"), 0), true);
        UpdateVideo(QStringLiteral("c3"), video(QStringLiteral("4"), 0), true);
        UpdateVideo(QStringLiteral("c4"), video(QStringLiteral("12"), 0), true);
        // With c1 marked Complete, the four videos count as total 4, finished 1 and unfinished 3.
        UpdateVideo(QStringLiteral("c1"), {{QStringLiteral("status"), VideoStatus::Complete}}, false);
        CountVideos(total, finished, unfinished);
        QCOMPARE(QList<int>({total, finished, unfinished}), QList<int>({4, 1, 3}));
        // Class 4 itself and its direct children 5 and 6.
        QCOMPARE(CountVideosInClass(QStringLiteral("4"), QString()), 3);
        // The second argument is an extra condition beginning with "and"; here it narrows class
        // 4's three videos to c1, the only Complete one.
        QCOMPARE(CountVideosInClass(QStringLiteral("4"), QStringLiteral("and status = %1").arg(VideoStatus::Complete)), 1);
        // Class 3 counts only its own videos and those of its direct children: c3 in class 4
        // counts, while c1 and c2 two levels down do not.
        QCOMPARE(CountVideosInClass(QStringLiteral("3"), QString()), 1);
    }

    void pauseAllVideos()
    {
        // p1 starts unpaused and waiting, while p2 is written with only a status. After
        // PauseAllVideos both rows must read pause 'true' and waiting 'false'.
        UpdateVideo(QStringLiteral("p1"), {{QStringLiteral("pause"), false}, {QStringLiteral("waiting"), true}}, true);
        UpdateVideo(QStringLiteral("p2"), {{QStringLiteral("status"), VideoStatus::RecordReceived}}, true);
        PauseAllVideos();
        QVariantList rows;
        SelectVideos(QStringLiteral("where pause = 'true' and waiting = 'false'"), {QStringLiteral("id")}, rows);
        QCOMPARE(rows.size(), 2);
    }

    // A batch pause or resume writes the same values to many rows in a few
    // statements: more ids than one statement takes, ids that are not
    // stored, hostile ids, and columns that do not exist.
    void alikeValuesOnManyRows()
    {
        QSqlDatabase db = DefaultConnection();
        QVERIFY(OpenCurrentUserDatabase(db));
        // The 2000 rows are written through WriteVideoRow on this connection inside one
        // transaction.
        QVERIFY(db.transaction());
        QStringList ids;
        for (int i = 0; i < 2000; ++i) {
            ids << QStringLiteral("b%1").arg(i);
            QVERIFY(WriteVideoRow(db, ids.last(),
                                  {{QStringLiteral("title"), QStringLiteral("T%1").arg(i)},
                                   {QStringLiteral("pause"), false},
                                   {QStringLiteral("waiting"), true}},
                                  true));
        }
        QVERIFY(db.commit());
        // Every third stored row, split across statements, with ids never stored between them.
        QStringList chosen;
        // chosen holds b0, b3 … b1998, which is 667 stored ids, each followed by an id never
        // stored, plus two ids with quotes: 1336 ids in all.
        for (int i = 0; i < ids.size(); i += 3)
            chosen << ids.at(i) << QStringLiteral("missing%1").arg(i);
        chosen << QStringLiteral("b1' or '1'='1") << QStringLiteral("b2'); delete from VideoList; --");
        QVERIFY(db.transaction());
        // The key that names no column must not block the write of the real columns or harm the
        // table.
        QVERIFY(WriteVideoRowsAlike(db, chosen,
                                    {{QStringLiteral("pause"), true},
                                     {QStringLiteral("waiting"), false},
                                     {QStringLiteral("downtime"), QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9, 500))},
                                     {QStringLiteral("no column; drop table VideoList"), 1}}));
        QVERIFY(db.commit());

        QVariantList rows;
        SelectVideos(QString(), {QStringLiteral("id"), QStringLiteral("pause"), QStringLiteral("waiting"),
                                 QStringLiteral("downtime"), QStringLiteral("title")},
                     rows);
        // All 2000 rows are still there, so no chosen id removed anything.
        QCOMPARE(rows.size(), ids.size());
        for (const QVariant &value : qAsConst(rows)) {
            const QVariantMap row = value.toMap();
            // The number is read from the id after its "b". Multiples of 3 must show pause true,
            // waiting false and the downtime without milliseconds. The other rows keep their
            // values and have no downtime, and no title changes.
            const int number = row.value(QStringLiteral("id")).toString().mid(1).toInt();
            const bool isChosen = number % 3 == 0;
            QCOMPARE(row.value(QStringLiteral("pause")).toString(),
                     isChosen ? QStringLiteral("true") : QStringLiteral("false"));
            QCOMPARE(row.value(QStringLiteral("waiting")).toString(),
                     isChosen ? QStringLiteral("false") : QStringLiteral("true"));
            QCOMPARE(row.value(QStringLiteral("downtime")).toString(),
                     isChosen ? QStringLiteral("2024-05-06T07:08:09") : QString());
            QCOMPARE(row.value(QStringLiteral("title")).toString(), QStringLiteral("T%1").arg(number));
        }
        // An empty id list still counts as success.
        QVERIFY(WriteVideoRowsAlike(db, {}, {{QStringLiteral("pause"), true}}));
    }

    void selectWithClassCarriesClassTitle()
    {
        UpdateVideo(QStringLiteral("w1"), video(QStringLiteral("5"), 0), true);
        QVariantList rows;
        // The where clause joins VideoList to ClassList itself; each row then carries the class
        // title as classtitle beside the requested columns.
        SelectVideosWithClass(QStringLiteral("where VideoList.classid = ClassList.id and VideoList.id = :id"),
                              {QStringLiteral("id"), QStringLiteral("title")}, rows,
                              {{QStringLiteral(":id"), QStringLiteral("w1")}});
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().toMap().value("classtitle").toString(), QStringLiteral("L1"));
        QCOMPARE(rows.first().toMap().value("id").toString(), QStringLiteral("w1"));
    }

private:
    QScopedPointer<TestEnvironment> m_env;
};

QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
