#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

struct Student {
    std::string code;
    std::string password;
    std::string mobile;
    std::string name;
    std::string email;
};

struct ClassNode {
    std::string id;
    std::string parentId;
    std::string title;
    int level = 0;
    bool complete = false;
    std::string videoId; // set on leaf classes
    int sort = 0;
};

struct Video {
    std::string id;
    std::string classId;
    std::string title;
    int num = 0;
    int seconds = 0;
    std::string updateTime; // "yyyy-MM-dd hh:mm:ss"
    long long bigMiB = 0; // non-zero for the benchmark lesson
};

struct WatchRecord {
    std::string videoId;
    std::string title;
    std::string watchTime; // "yyyy-MM-dd hh:mm:ss"
    int videoSeconds = 0;
    int playSeconds = 0;
};

struct Notice {
    int id = 0;
    std::string title;
    std::string body;
    std::string time;
    bool read = false;
};

struct Note {
    int id = 0;
    std::string videoId;
    std::string text;
    std::string time;
};

// The school's own records in one SQLite file: students, the catalogue, the
// videos, watch records, notices and notes. Every call is serialised; values
// from requests are always bound, never pasted into statements.
class SchoolDatabase
{
public:
    SchoolDatabase() = default;
    ~SchoolDatabase();
    SchoolDatabase(const SchoolDatabase &) = delete;
    SchoolDatabase &operator=(const SchoolDatabase &) = delete;

    bool Open(const std::string &path, std::string &error);

    std::string Meta(const std::string &key);
    void SetMeta(const std::string &key, const std::string &value);

    // Generator side.
    bool Begin();
    bool Commit();
    void Rollback();
    void PutStudent(const Student &student);
    void PutClass(const ClassNode &node);
    void PutVideo(const Video &video);
    void RemoveVideoAndClasses(const std::string &videoId, const std::vector<std::string> &classIds);
    void PutWatchRecordIfMissing(
        const std::string &user, const std::string &videoId, const std::string &watchTime, int playSeconds);
    void PutNotice(int id, const std::string &title, const std::string &body, const std::string &time);
    void MarkNoticeRead(const std::string &user, int noticeId);
    void PutNoteIfMissing(int id, const std::string &user, const std::string &videoId,
        const std::string &text, const std::string &time);

    // Request side.
    std::vector<Student> Students();
    // The student whose user code or mobile number is `user`.
    std::optional<Student> FindStudent(const std::string &user);
    std::vector<ClassNode> Classes();
    std::vector<Video> Videos();
    std::optional<Video> FindVideo(const std::string &videoId);
    std::vector<WatchRecord> WatchRecords(const std::string &user);
    // Returns 0 when the student never watched the video.
    int PlaySeconds(const std::string &user, const std::string &videoId);
    std::string WatchTime(const std::string &user, const std::string &videoId);
    // Keeps the most recent record of a video: an older watch time than the
    // stored one (a late upload from another machine) changes nothing.
    bool StoreWatchRecord(
        const std::string &user, const std::string &videoId, const std::string &watchTime, int playSeconds);
    std::vector<Notice> Notices(const std::string &user);
    int UnreadNotices(const std::string &user);
    void MarkAllNoticesRead(const std::string &user);
    std::vector<Note> Notes(const std::string &user);
    bool AddNote(const std::string &user, const std::string &videoId, const std::string &text,
        const std::string &time);

private:
    bool Execute(const char *sql);

    std::recursive_mutex m_mutex;
    sqlite3 *m_db = nullptr;
};
