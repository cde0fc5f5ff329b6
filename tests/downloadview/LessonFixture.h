#pragma once

#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// A small school for the download views, stored through the real record
// operations of the current user:
//   lesson "1" 内科学 → "2" (not shown) → group "3" 呼吸系统
//       → sub-class "4" 慢阻肺 → leaves "41" (15 videos v41-01..15) and "42" (10 videos v42-01..10)
//       → sub-class QuotedClass() (2 videos of its own)
//   lesson "8" 外科学 → "81" → group "82" 无菌术 → sub-class "83" → leaf "831" (1 video v831-01)
// Video k of a leaf was updated on day k of January, added on day 31 - k and
// watched (for the even ones) on day k of February; every third is on the
// disk (status 6), the others paused downloads.
namespace LessonFixture {

QString QuotedClass();
void Store();
// Every video of the fixture, in the order Store() writes them.
QStringList VideoIds();
// A video record with the columns the queue writes.
QVariantMap Video(const QString &classId, int index, int status, int playtime);
void PutVideo(const QString &videoId, const QVariantMap &properties);

} // namespace LessonFixture
