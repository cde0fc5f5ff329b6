/*
 * Populate seeds a SchoolDatabase with a demo school inside one transaction, and uses two meta
 * keys to decide what to write. The "school" key holds the version of the base data, and the
 * "bigvideo" key holds the size in MiB of the optional large lesson. The base data comes from the
 * Lessons() table, which is walked depth-first into classes at levels 1 to 5 with consecutive sort
 * numbers; leaf videos are numbered from 10001 in walk order. Students, watch records, notices and
 * notes follow the catalogue. The large lesson is a separate five-level chain with fixed ids,
 * written or removed whenever the requested size differs from the stored one.
 */
#include "server/DemoSchool.h"

#include "server/SchoolDatabase.h"
#include "server/TimeText.h"

#include <ctime>
#include <vector>

namespace
{

// Stored under the "school" meta key; any other stored value makes Populate write the base school
// again.
const char kSchoolVersion[] = "1";

// One leaf class; each entry of videos becomes one video, and its title gets a "第N讲" prefix with
// its position in the leaf.
struct LeafSpec {
    const char *id;
    const char *title;
    std::vector<const char *> videos;
};

struct SubClassSpec {
    const char *id;
    const char *title;
    std::vector<LeafSpec> leaves;
};

struct GroupSpec {
    const char *id;
    const char *title;
    std::vector<SubClassSpec> subClasses;
};

// A top-level lesson plus the single level-2 class (hiddenId, hiddenTitle) between it and its
// groups; complete is copied onto every class of the lesson.
struct LessonSpec {
    const char *id;
    const char *title;
    const char *hiddenId;
    const char *hiddenTitle;
    bool complete;
    std::vector<GroupSpec> groups;
};

// Titles of a plausible medical school; the first sub-class holds more than
// two pages of videos (the client pages them ten at a time).
const std::vector<LessonSpec> &Lessons()
{
    // A function-local static, built on the first call and shared by every later call.
    static const std::vector<LessonSpec> lessons = {
        { "100", "临床执业医师", "110", "2024年度课程", true,
            { { "111", "基础医学",
                  { { "1111", "生理学",
                        { { "11111", "第一章 细胞的基本功能",
                              { "细胞膜的结构和物质转运功能", "细胞的信号转导", "细胞的电活动：静息电位",
                                  "细胞的电活动：动作电位", "兴奋在同一细胞上的传导",
                                  "神经-肌接头处的兴奋传递", "骨骼肌的收缩机制", "平滑肌的结构和生理特性",
                                  "本章重点回顾" } },
                            { "11112", "第二章 血液",
                                { "血液的组成和理化特性", "红细胞的生理", "白细胞的生理", "血小板的生理",
                                    "生理性止血", "血液凝固与抗凝", "纤维蛋白溶解", "血型与输血原则",
                                    "本章习题精讲" } },
                            { "11113", "第三章 血液循环",
                                { "心肌细胞的生物电现象", "心肌的生理特性", "心脏的泵血功能",
                                    "心输出量及其影响因素", "动脉血压", "静脉血压和静脉回心血量", "微循环",
                                    "心血管活动的神经调节", "心血管活动的体液调节" } } } },
                      { "1112", "病理学",
                          { { "11121", "第一章 细胞和组织的适应与损伤",
                              { "萎缩、肥大、增生与化生", "细胞水肿与脂肪变", "坏死的类型与结局",
                                  "凋亡与细胞老化" } } } } } },
                { "112", "临床医学",
                    { { "1121", "内科学",
                          { { "11211", "慢性阻塞性肺疾病", { "慢性阻塞性肺疾病的诊断与治疗" } },
                              { "11212", "原发性高血压", { "原发性高血压的分级与用药" } } } },
                        { "1122", "外科学", { { "11221", "无菌术", { "手术器械与物品的灭菌" } } } } } } } },
        { "200", "执业药师", "210", "2024年度课程", false,
            { { "211", "药学专业知识",
                { { "2111", "药理学",
                      { { "21111", "药物效应动力学", { "药物的基本作用", "药物的量效关系" } },
                          { "21112", "药物代谢动力学", { "药物的体内过程", "药动学参数及其意义" } } } },
                    { "2112", "药物分析", { { "21121", "药物的鉴别", { "化学鉴别法" } } } } } } } },
    };
    return lessons;
}

// The ids of the five classes PutBigLesson writes, in level order; Populate hands them to
// RemoveVideoAndClasses when the large lesson is switched off.
const char *kBigClassIds[] = { "900", "910", "911", "9111", "91111" };

// Writes the chain 900 → 910 → 911 → 9111 → 91111 under parent "0" with sort numbers 900–904, so
// it sorts after the 23 base classes; only the leaf names the video. The video keeps 20 seconds of
// content, and bigMiB carries the target size, e.g. mib 512 gives the title "大文件课件（512 MiB）".
void PutBigLesson(SchoolDatabase &database, long long mib)
{
    const std::string title = "大文件课件（" + std::to_string(mib) + " MiB）";
    database.PutClass({ "900", "0", "性能测试课程", 1, true, "", 900 });
    database.PutClass({ "910", "900", "2024年度课程", 2, true, "", 901 });
    database.PutClass({ "911", "910", "性能测试", 3, true, "", 902 });
    database.PutClass({ "9111", "911", "大文件下载", 4, true, "", 903 });
    database.PutClass({ "91111", "9111", "大文件课件", 5, true, DemoSchool::BigVideoId(), 904 });
    Video video;
    video.id = DemoSchool::BigVideoId();
    video.classId = "91111";
    video.title = title;
    video.num = 1;
    video.seconds = 20;
    video.updateTime = "2024-03-20 09:00:00";
    video.bigMiB = mib;
    database.PutVideo(video);
}

void PutBaseSchool(SchoolDatabase &database)
{
    database.PutStudent({ "zhangwei", "123456", "13800138001", "张伟", "zhangwei@example.com" });
    database.PutStudent({ "lina", "654321", "13900139002", "李娜", "lina@example.com" });
    database.PutStudent({ "wangfang", "888888", "13700137003", "王芳", "wangfang@example.com" });

    // sort is shared by all levels, so classes sort in depth-first order (1 to 23 for this table).
    // videoNumber runs across leaves, so ids are global: chapter one gets 10001–10009 and chapter
    // two gets 10010–10018.
    int sort = 0;
    int videoNumber = 10001;
    int dayOffset = 0;
    for (const auto &lesson : Lessons()) {
        database.PutClass({ lesson.id, "0", lesson.title, 1, lesson.complete, "", ++sort });
        database.PutClass({ lesson.hiddenId, lesson.id, lesson.hiddenTitle, 2, lesson.complete, "", ++sort });
        for (const auto &group : lesson.groups) {
            database.PutClass({ group.id, lesson.hiddenId, group.title, 3, lesson.complete, "", ++sort });
            for (const auto &sub : group.subClasses) {
                database.PutClass({ sub.id, group.id, sub.title, 4, lesson.complete, "", ++sort });
                for (const auto &leaf : sub.leaves) {
                    // The leaf points at the id its first video will get, read before the inner
                    // loop advances videoNumber.
                    const std::string firstVideo = std::to_string(videoNumber);
                    database.PutClass(
                        { leaf.id, sub.id, leaf.title, 5, lesson.complete, firstVideo, ++sort });
                    int num = 0;
                    for (const char *title : leaf.videos) {
                        // Lengths fall in 12–30 seconds: for 10001, 10001*7 % 19 = 11 gives 23
                        // seconds.
                        Video video;
                        video.id = std::to_string(videoNumber);
                        video.classId = leaf.id;
                        video.num = ++num;
                        video.title = "第" + std::to_string(num) + "讲 " + title;
                        // Lengths vary a little so that lists and progress bars differ.
                        video.seconds = 12 + (videoNumber * 7) % 19;
                        // dayOffset counts every video, so dates cycle through days 1–28; video
                        // 10029 wraps back to day 1. The hour is 8 plus num mod 10, so the third
                        // video of a leaf is stamped 11:30.
                        const int day = 1 + (dayOffset++ % 28);
                        char stamp[32];
                        std::snprintf(stamp, sizeof stamp, "2024-03-%02d %02d:30:00", day, 8 + num % 10);
                        video.updateTime = stamp;
                        database.PutVideo(video);
                        ++videoNumber;
                    }
                }
            }
        }
    }

    // Seeded times are relative to the current clock, so the history and notices look recent; the
    // IfMissing calls keep rows that already exist.
    const std::time_t now = std::time(nullptr);
    // A history for the first student: today, yesterday and earlier this month.
    database.PutWatchRecordIfMissing("zhangwei", "10001", TimeText::Format(now - 10 * 60), 6);
    // Given the numbering above, 10010 is the first video of chapter two and 10028 is the first
    // video of the pathology chapter.
    database.PutWatchRecordIfMissing("zhangwei", "10010", TimeText::Format(now - 26 * 3600), 14);
    database.PutWatchRecordIfMissing("zhangwei", "10028", TimeText::Format(now - 12 * 86400), 3);

    // Notice ids are fixed at 1–3; only notice 1 is marked read for zhangwei, which leaves two
    // notices unread.
    database.PutNotice(1, "2024年度课程已全部上线",
        "临床执业医师2024年度课程的生理学、病理学章节已全部上线，请及时下载学习。",
        TimeText::Format(now - 3 * 86400));
    database.PutNotice(2, "客户端更新提示", "新版客户端优化了下载速度和播放体验，登录时会自动提示更新。",
        TimeText::Format(now - 2 * 86400));
    database.PutNotice(3, "模拟考试安排", "第一次阶段模拟考试将于本月最后一个周六上午九点开始，请提前复习。",
        TimeText::Format(now - 3600));
    database.MarkNoticeRead("zhangwei", 1);

    // Notes 1 and 2 attach to the same videos as the first two watch records.
    database.PutNoteIfMissing(1, "zhangwei", "10001",
        "细胞膜物质转运：单纯扩散、易化扩散、主动转运、入胞和出胞。", TimeText::Format(now - 2 * 86400));
    database.PutNoteIfMissing(2, "zhangwei", "10010", "红细胞生成需要铁和蛋白质，成熟需要维生素B12和叶酸。",
        TimeText::Format(now - 86400));
}

} // namespace

// Returns true without touching the database when both meta values already match. Otherwise the
// needed changes and both meta values are written between Begin and Commit, and error is set only
// when one of those two calls fails.
bool DemoSchool::Populate(SchoolDatabase &database, long long bigVideoMiB, std::string &error)
{
    // A stored value other than kSchoolVersion, as in a new database, means the base school is
    // written.
    const bool fresh = database.Meta("school") != kSchoolVersion;
    const std::string bigNow = std::to_string(bigVideoMiB);
    // Compared as text, so a stored "512" with bigVideoMiB 1024 rewrites the lesson; 0 or a
    // negative size leads to removal.
    const bool bigChanges = database.Meta("bigvideo") != bigNow;
    if (!fresh && !bigChanges)
        return true;
    if (!database.Begin()) {
        error = "cannot start a transaction";
        return false;
    }
    if (fresh)
        PutBaseSchool(database);
    if (bigChanges) {
        if (bigVideoMiB > 0)
            PutBigLesson(database, bigVideoMiB);
        else
            database.RemoveVideoAndClasses(
                BigVideoId(), std::vector<std::string>(std::begin(kBigClassIds), std::end(kBigClassIds)));
    }
    // Both keys are written even when only one part changed, so the next run sees both as current.
    database.SetMeta("school", kSchoolVersion);
    database.SetMeta("bigvideo", bigNow);
    if (!database.Commit()) {
        error = "cannot store the demo school";
        return false;
    }
    return true;
}
