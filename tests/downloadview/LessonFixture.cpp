/*
 * Writes a fixed class tree and 28 video records for the current user through the store's own save
 * calls. node() builds one class row in the JSON shape that SaveClassList reads. Video() builds a
 * record whose dates, sizes and flags follow from its index and status. putLeaf writes a leaf's
 * videos, with every third one finished and every even one played. Store() saves the tree before
 * any video, and VideoIds() lists the same ids in the same order.
 */
#include "LessonFixture.h"

#include "store/ClassRecords.h"
#include "store/VideoRecords.h"

#include <QJsonObject>

namespace LessonFixture {

namespace {
// The title goes under "TP_TYPE" and the level under "Tp_Name". Every node is marked complete, and
// only leaf nodes are given a vid, which is the id of their first video.
QJsonObject node(const QString &id, const QString &title, const QString &parent, int level,
                 const QString &vid = QString())
{
    return QJsonObject{{QStringLiteral("TP_ID"), id},       {QStringLiteral("TP_TYPE"), title},
                       {QStringLiteral("FTP_ID"), parent},  {QStringLiteral("Tp_Name"), level},
                       {QStringLiteral("TP_IsComplete"), true}, {QStringLiteral("Vid"), vid}};
}

// The index is padded to two digits: class "41" with index 3 gives "v41-03".
QString videoId(const QString &classId, int index)
{
    return QStringLiteral("v%1-%2").arg(classId).arg(index, 2, 10, QLatin1Char('0'));
}
} // namespace

// The id holds both a single and a double quote. Tests store it as a class, a video's classid and
// a remembered sub-class, then compare it back unchanged.
QString QuotedClass()
{
    return QStringLiteral("7' or '1'='1\"");
}

// Every date comes from the index. Index 4 gives an update on January 4, an add on January 27 (31
// - 4), and a watch on February 4 only when playtime is above 0. A status-6 record has downsize
// 1000 out of 1000 and is not paused. Any other status has downsize 10 * index and is paused.
QVariantMap Video(const QString &classId, int index, int status, int playtime)
{
    return {{QStringLiteral("title"), QStringLiteral("第%1讲 %2").arg(index).arg(classId)},
            {QStringLiteral("num"), index},
            {QStringLiteral("classid"), classId},
            {QStringLiteral("updatetime"), QStringLiteral("2024-01-%1T08:00:00").arg(index, 2, 10, QLatin1Char('0'))},
            {QStringLiteral("downtime"), QStringLiteral("2024-01-%1T09:00:00").arg(31 - index, 2, 10, QLatin1Char('0'))},
            {QStringLiteral("watchtime"),
             playtime > 0 ? QStringLiteral("2024-02-%1T10:00:00").arg(index, 2, 10, QLatin1Char('0')) : QString()},
            {QStringLiteral("playtime"), playtime},
            {QStringLiteral("videotime"), 100},
            {QStringLiteral("status"), status},
            {QStringLiteral("downsize"), status == 6 ? 1000 : 10 * index},
            {QStringLiteral("totalsize"), 1000},
            {QStringLiteral("pause"), status != 6},
            {QStringLiteral("waiting"), false}};
}

void PutVideo(const QString &videoId, const QVariantMap &properties)
{
    UpdateVideo(videoId, properties, true);
}

namespace {
// Videos at indexes divisible by 3 get status 6, and even indexes get playtime 10 * index. For
// leaf "41" with 15 videos, 3, 6, 9, 12 and 15 are finished; for "42" with 10 videos, 3, 6 and 9
// are.
void putLeaf(const QString &classId, int count)
{
    for (int index = 1; index <= count; ++index) {
        const int status = index % 3 == 0 ? 6 : 0;
        PutVideo(videoId(classId, index), Video(classId, index, status, index % 2 == 0 ? 10 * index : 0));
    }
}
} // namespace

// The two lessons have parent "0". The quoted class sits beside "4" under "3" and has no leaf of
// its own, so its two videos name it directly as their classid.
void Store()
{
    SaveClassList(QJsonArray{
        node(QStringLiteral("1"), QStringLiteral("内科学"), QStringLiteral("0"), 1),
        node(QStringLiteral("2"), QStringLiteral("2024年度课程"), QStringLiteral("1"), 2),
        node(QStringLiteral("3"), QStringLiteral("呼吸系统"), QStringLiteral("2"), 3),
        node(QStringLiteral("4"), QStringLiteral("慢阻肺"), QStringLiteral("3"), 4),
        node(QStringLiteral("41"), QStringLiteral("第一章 诊断"), QStringLiteral("4"), 5, videoId("41", 1)),
        node(QStringLiteral("42"), QStringLiteral("第二章 治疗"), QStringLiteral("4"), 5, videoId("42", 1)),
        node(QuotedClass(), QStringLiteral("引号'课程\""), QStringLiteral("3"), 4),
        node(QStringLiteral("8"), QStringLiteral("外科学"), QStringLiteral("0"), 1),
        node(QStringLiteral("81"), QStringLiteral("2024年度课程"), QStringLiteral("8"), 2),
        node(QStringLiteral("82"), QStringLiteral("无菌术"), QStringLiteral("81"), 3),
        node(QStringLiteral("83"), QStringLiteral("手术器械"), QStringLiteral("82"), 4),
        node(QStringLiteral("831"), QStringLiteral("灭菌"), QStringLiteral("83"), 5, videoId("831", 1)),
    });
    putLeaf(QStringLiteral("41"), 15);
    putLeaf(QStringLiteral("42"), 10);
    // vq-1 is finished and vq-2 is not; neither has been played. Together with the leaves this
    // gives 9 finished records out of 28 (5 + 3 + 1).
    PutVideo(QStringLiteral("vq-1"), Video(QuotedClass(), 1, 6, 0));
    PutVideo(QStringLiteral("vq-2"), Video(QuotedClass(), 2, 0, 0));
    putLeaf(QStringLiteral("831"), 1);
}

// This list has to match Store() in both counts and order: 15 from leaf 41, 10 from leaf 42, the
// two quoted-class videos, then v831-01.
QStringList VideoIds()
{
    QStringList ids;
    for (int index = 1; index <= 15; ++index)
        ids << videoId(QStringLiteral("41"), index);
    for (int index = 1; index <= 10; ++index)
        ids << videoId(QStringLiteral("42"), index);
    ids << QStringLiteral("vq-1") << QStringLiteral("vq-2") << videoId(QStringLiteral("831"), 1);
    return ids;
}

} // namespace LessonFixture
