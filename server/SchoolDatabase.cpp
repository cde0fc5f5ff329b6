/*
 * Keeps the school's records in SQLite through one connection guarded by a recursive mutex. Each
 * public method locks the mutex, prepares a Statement, binds values by index and steps it, so the
 * statement is finalised before the lock is released. Open must succeed first, because it sets
 * m_db and creates the tables. Begin takes the mutex and holds it until Commit or Rollback, so Put
 * calls on the same thread run inside one transaction while other threads wait. Failures are
 * printed to stderr; most writers ignore them, and readers see them as no rows.
 */
#include "server/SchoolDatabase.h"

#include <sqlite3.h>

#include <cstdio>

namespace
{

// One prepared statement, finalised on scope exit.
class Statement
{
public:
    // On a failed prepare m_statement stays null, and every later Bind, Next and Run does nothing
    // or returns false, so a bad statement reads as an empty result.
    Statement(sqlite3 *db, const char *sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "database: cannot prepare \"%s\": %s\n", sql, sqlite3_errmsg(db));
            m_statement = nullptr;
        }
    }
    // sqlite3_finalize on a null statement is a no-op, so a failed prepare needs no special case.
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool ok() const { return m_statement != nullptr; }

    Statement &Bind(int index, const std::string &value)
    {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the bound string may be a temporary
        // that ends before the step; parameter indices start at 1.
        if (m_statement)
            sqlite3_bind_text(
                m_statement, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement &Bind(int index, long long value)
    {
        if (m_statement)
            sqlite3_bind_int64(m_statement, index, value);
        return *this;
    }
    // The int is widened to 64 bits so that one binding routine serves both types.
    Statement &Bind(int index, int value) { return Bind(index, static_cast<long long>(value)); }

    // True while a row is available.
    bool Next()
    {
        if (!m_statement)
            return false;
        const int rc = sqlite3_step(m_statement);
        // An error ends a caller's loop just as the last row does. Callers cannot tell a failure
        // from no rows; only stderr shows it.
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            std::fprintf(
                stderr, "database: step failed: %s\n", sqlite3_errmsg(sqlite3_db_handle(m_statement)));
        return rc == SQLITE_ROW;
    }
    // Runs a statement that returns no rows.
    bool Run()
    {
        if (!m_statement)
            return false;
        const int rc = sqlite3_step(m_statement);
        // A returned row also counts as success, so a statement that happens to yield data still
        // reports true.
        if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
            std::fprintf(
                stderr, "database: statement failed: %s\n", sqlite3_errmsg(sqlite3_db_handle(m_statement)));
            return false;
        }
        return true;
    }

    std::string Text(int column) const
    {
        // The text is fetched before its byte count so that the count describes the converted
        // text; a NULL column gives an empty string.
        const unsigned char *text = sqlite3_column_text(m_statement, column);
        const int size = sqlite3_column_bytes(m_statement, column);
        return text ? std::string(reinterpret_cast<const char *>(text), static_cast<size_t>(size))
                    : std::string();
    }
    long long Int(int column) const { return sqlite3_column_int64(m_statement, column); }

private:
    sqlite3_stmt *m_statement = nullptr;
};

// Each table is created only when absent, so reopening an existing file keeps its rows. watch and
// notice_reads are keyed by pairs, which the insert-or-ignore and upsert writers rely on, and
// notes.vid may be NULL.
const char kSchema[] = R"(
create table if not exists meta(key text primary key, value text);
create table if not exists students(code text primary key, password text not null, mobile text unique,
    name text, email text);
create table if not exists classes(id text primary key, parent text not null, title text not null,
    level integer not null, complete integer not null, vid text not null default '', sort integer not null);
create table if not exists videos(id text primary key, classid text not null, title text not null,
    num integer not null, seconds integer not null, updatetime text not null, bigmib integer not null default 0);
create table if not exists watch(student text not null, vid text not null, watchtime text not null,
    playtime integer not null, primary key(student, vid));
create table if not exists notices(id integer primary key, title text not null, body text not null,
    time text not null);
create table if not exists notice_reads(student text not null, notice integer not null,
    primary key(student, notice));
create table if not exists notes(id integer primary key autoincrement, student text not null, vid text,
    text text not null, time text not null);
)";

} // namespace

SchoolDatabase::~SchoolDatabase()
{
    // Closes the handle even when Open failed, because sqlite3_open_v2 can leave one behind.
    if (m_db)
        sqlite3_close(m_db);
}

bool SchoolDatabase::Open(const std::string &path, std::string &error)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // FULLMUTEX makes SQLite serialise the connection itself; the class mutex still keeps each
    // whole statement in order.
    if (sqlite3_open_v2(
            path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr)
        != SQLITE_OK) {
        // m_db is null here only when SQLite could not allocate a handle.
        error = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        return false;
    }
    // Waits up to 5000 ms for a lock held by another connection to the same file before a step
    // fails as busy.
    sqlite3_busy_timeout(m_db, 5000);
    Execute("pragma journal_mode=wal");
    // sqlite3_exec runs the whole multi-statement schema text in one call.
    if (!Execute(kSchema)) {
        error = sqlite3_errmsg(m_db);
        return false;
    }
    return true;
}

// Takes no lock of its own. It is called from Open, Begin, Commit and Rollback, which already hold
// the mutex, and the printed SQL is cut to its first 60 characters.
bool SchoolDatabase::Execute(const char *sql)
{
    char *message = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::fprintf(stderr, "database: \"%.60s\" failed: %s\n", sql, message ? message : "?");
        sqlite3_free(message);
        return false;
    }
    return true;
}

std::string SchoolDatabase::Meta(const std::string &key)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Statement query(m_db, "select value from meta where key = ?");
    query.Bind(1, key);
    // An absent key gives an empty string, which the server's atoi calls turn into 0.
    return query.Next() ? query.Text(0) : std::string();
}

void SchoolDatabase::SetMeta(const std::string &key, const std::string &value)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // insert or replace keeps exactly one row per key.
    Statement query(m_db, "insert or replace into meta(key, value) values(?, ?)");
    query.Bind(1, key).Bind(2, value).Run();
}

bool SchoolDatabase::Begin()
{
    // On success the lock is left held; the matching Commit or Rollback on this same thread
    // releases it.
    m_mutex.lock();
    if (!Execute("begin")) {
        m_mutex.unlock();
        return false;
    }
    return true;
}

bool SchoolDatabase::Commit()
{
    // A failed commit is rolled back so the connection is not left inside a transaction, and the
    // mutex is released either way.
    const bool ok = Execute("commit");
    if (!ok)
        Execute("rollback");
    m_mutex.unlock();
    return ok;
}

void SchoolDatabase::Rollback()
{
    Execute("rollback");
    m_mutex.unlock();
}

void SchoolDatabase::PutStudent(const Student &student)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Replacing by code also deletes any other row with the same mobile, since mobile is unique
    // and REPLACE removes rows that conflict.
    Statement query(
        m_db, "insert or replace into students(code, password, mobile, name, email) values(?,?,?,?,?)");
    query.Bind(1, student.code).Bind(2, student.password).Bind(3, student.mobile).Bind(4, student.name);
    query.Bind(5, student.email).Run();
}

void SchoolDatabase::PutClass(const ClassNode &node)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Statement query(m_db,
        "insert or replace into classes(id, parent, title, level, complete, vid, sort) "
        "values(?,?,?,?,?,?,?)");
    query.Bind(1, node.id).Bind(2, node.parentId).Bind(3, node.title).Bind(4, node.level);
    // complete is stored as 1 or 0, and Classes turns any non-zero value back into true.
    query.Bind(5, node.complete ? 1 : 0).Bind(6, node.videoId).Bind(7, node.sort).Run();
}

void SchoolDatabase::PutVideo(const Video &video)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Statement query(m_db,
        "insert or replace into videos(id, classid, title, num, seconds, updatetime, bigmib) "
        "values(?,?,?,?,?,?,?)");
    query.Bind(1, video.id).Bind(2, video.classId).Bind(3, video.title).Bind(4, video.num);
    query.Bind(5, video.seconds).Bind(6, video.updateTime).Bind(7, video.bigMiB).Run();
}

void SchoolDatabase::RemoveVideoAndClasses(
    const std::string &videoId, const std::vector<std::string> &classIds)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Each delete is its own statement, so unless the caller holds Begin, a failure part way
    // leaves the earlier deletes in place. Watch rows for the video are kept, and the join in
    // WatchRecords hides them.
    Statement video(m_db, "delete from videos where id = ?");
    video.Bind(1, videoId).Run();
    for (const auto &id : classIds) {
        Statement node(m_db, "delete from classes where id = ?");
        node.Bind(1, id).Run();
    }
}

void SchoolDatabase::PutWatchRecordIfMissing(
    const std::string &user, const std::string &videoId, const std::string &watchTime, int playSeconds)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // insert or ignore leaves an existing (student, vid) row as it is, so running the generator
    // again keeps progress already stored.
    Statement query(m_db, "insert or ignore into watch(student, vid, watchtime, playtime) values(?,?,?,?)");
    query.Bind(1, user).Bind(2, videoId).Bind(3, watchTime).Bind(4, playSeconds).Run();
}

void SchoolDatabase::PutNotice(
    int id, const std::string &title, const std::string &body, const std::string &time)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // The id comes from the caller, so running this again replaces the same notice instead of
    // adding another.
    Statement query(m_db, "insert or replace into notices(id, title, body, time) values(?,?,?,?)");
    query.Bind(1, id).Bind(2, title).Bind(3, body).Bind(4, time).Run();
}

void SchoolDatabase::MarkNoticeRead(const std::string &user, int noticeId)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // A second mark for the same student and notice is ignored.
    Statement query(m_db, "insert or ignore into notice_reads(student, notice) values(?,?)");
    query.Bind(1, user).Bind(2, noticeId).Run();
}

void SchoolDatabase::PutNoteIfMissing(int id, const std::string &user, const std::string &videoId,
    const std::string &text, const std::string &time)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Because the id is fixed, running this again is harmless: a note whose id already exists is
    // kept unchanged.
    Statement query(m_db, "insert or ignore into notes(id, student, vid, text, time) values(?,?,?,?,?)");
    query.Bind(1, id).Bind(2, user).Bind(3, videoId).Bind(4, text).Bind(5, time).Run();
}

std::vector<Student> SchoolDatabase::Students()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::vector<Student> students;
    // Ordering by rowid gives the same student order on every call.
    Statement query(m_db, "select code, password, mobile, name, email from students order by rowid");
    while (query.Next())
        students.push_back({ query.Text(0), query.Text(1), query.Text(2), query.Text(3), query.Text(4) });
    return students;
}

std::optional<Student> SchoolDatabase::FindStudent(const std::string &user)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // An empty user is refused before the query: an empty mobile is stored as empty text, not
    // NULL, and would otherwise match.
    if (user.empty())
        return std::nullopt;
    // The user code wins over a mobile number that happens to look the same.
    Statement query(m_db,
        "select code, password, mobile, name, email from students where code = ?1 or mobile = ?1 "
        "order by (code = ?1) desc limit 1");
    // ?1 is bound once and used three times. Example: if "1001" is one student's code and another
    // student's mobile, the code match sorts first (1 before 0).
    query.Bind(1, user);
    if (!query.Next())
        return std::nullopt;
    return Student { query.Text(0), query.Text(1), query.Text(2), query.Text(3), query.Text(4) };
}

std::vector<ClassNode> SchoolDatabase::Classes()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::vector<ClassNode> nodes;
    Statement query(
        m_db, "select id, parent, title, level, complete, vid, sort from classes order by sort, id");
    while (query.Next()) {
        ClassNode node;
        node.id = query.Text(0);
        node.parentId = query.Text(1);
        node.title = query.Text(2);
        node.level = static_cast<int>(query.Int(3));
        node.complete = query.Int(4) != 0;
        node.videoId = query.Text(5);
        node.sort = static_cast<int>(query.Int(6));
        nodes.push_back(node);
    }
    return nodes;
}

namespace
{
// The column order must match the select lists in Videos and FindVideo: id, classid, title, num,
// seconds, updatetime, bigmib.
Video ReadVideo(const Statement &query)
{
    Video video;
    video.id = query.Text(0);
    video.classId = query.Text(1);
    video.title = query.Text(2);
    video.num = static_cast<int>(query.Int(3));
    video.seconds = static_cast<int>(query.Int(4));
    video.updateTime = query.Text(5);
    // bigMiB keeps the full 64-bit value, while the other integers are narrowed to int.
    video.bigMiB = query.Int(6);
    return video;
}
} // namespace

std::vector<Video> SchoolDatabase::Videos()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::vector<Video> videos;
    Statement query(
        m_db, "select id, classid, title, num, seconds, updatetime, bigmib from videos order by id");
    while (query.Next())
        videos.push_back(ReadVideo(query));
    return videos;
}

std::optional<Video> SchoolDatabase::FindVideo(const std::string &videoId)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Statement query(
        m_db, "select id, classid, title, num, seconds, updatetime, bigmib from videos where id = ?");
    query.Bind(1, videoId);
    if (!query.Next())
        return std::nullopt;
    return ReadVideo(query);
}

std::vector<WatchRecord> SchoolDatabase::WatchRecords(const std::string &user)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::vector<WatchRecord> records;
    // The inner join drops watch rows whose video no longer exists. The fixed-width time text
    // sorts in time order, so desc puts the newest first, with vid breaking ties.
    Statement query(m_db,
        "select watch.vid, videos.title, watch.watchtime, videos.seconds, watch.playtime "
        "from watch join videos on videos.id = watch.vid where watch.student = ? "
        "order by watch.watchtime desc, watch.vid");
    query.Bind(1, user);
    while (query.Next()) {
        WatchRecord record;
        record.videoId = query.Text(0);
        record.title = query.Text(1);
        record.watchTime = query.Text(2);
        record.videoSeconds = static_cast<int>(query.Int(3));
        record.playSeconds = static_cast<int>(query.Int(4));
        records.push_back(record);
    }
    return records;
}

int SchoolDatabase::PlaySeconds(const std::string &user, const std::string &videoId)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Statement query(m_db, "select playtime from watch where student = ? and vid = ?");
    query.Bind(1, user).Bind(2, videoId);
    // A failed query also gives 0, which cannot be told apart from never watched.
    return query.Next() ? static_cast<int>(query.Int(0)) : 0;
}

std::string SchoolDatabase::WatchTime(const std::string &user, const std::string &videoId)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Statement query(m_db, "select watchtime from watch where student = ? and vid = ?");
    query.Bind(1, user).Bind(2, videoId);
    // Empty when there is no record for the pair.
    return query.Next() ? query.Text(0) : std::string();
}

bool SchoolDatabase::StoreWatchRecord(
    const std::string &user, const std::string &videoId, const std::string &watchTime, int playSeconds)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // A single upsert inserts a new pair, or updates an existing one only when the incoming
    // watchtime is not earlier as text. Equal times overwrite playtime, and a skipped update still
    // makes Run return true.
    Statement query(m_db,
        "insert into watch(student, vid, watchtime, playtime) values(?1,?2,?3,?4) "
        "on conflict(student, vid) do update set watchtime = excluded.watchtime, "
        "playtime = excluded.playtime where excluded.watchtime >= watch.watchtime");
    query.Bind(1, user).Bind(2, videoId).Bind(3, watchTime).Bind(4, playSeconds);
    return query.Run();
}

std::vector<Notice> SchoolDatabase::Notices(const std::string &user)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::vector<Notice> notices;
    Statement query(m_db,
        "select notices.id, title, body, time, notice_reads.notice is not null from notices "
        "left join notice_reads on notice_reads.notice = notices.id and notice_reads.student = ? "
        "order by time desc, notices.id desc");
    query.Bind(1, user);
    while (query.Next()) {
        Notice notice;
        notice.id = static_cast<int>(query.Int(0));
        notice.title = query.Text(1);
        notice.body = query.Text(2);
        notice.time = query.Text(3);
        notice.read = query.Int(4) != 0;
        notices.push_back(notice);
    }
    return notices;
}

int SchoolDatabase::UnreadNotices(const std::string &user)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Statement query(m_db,
        "select count(*) from notices where id not in "
        "(select notice from notice_reads where student = ?)");
    query.Bind(1, user);
    return query.Next() ? static_cast<int>(query.Int(0)) : 0;
}

void SchoolDatabase::MarkAllNoticesRead(const std::string &user)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // One insert-select adds a read row for every current notice and ignores pairs that already
    // exist. Notices added later stay unread.
    Statement query(m_db, "insert or ignore into notice_reads(student, notice) select ?, id from notices");
    query.Bind(1, user).Run();
}

std::vector<Note> SchoolDatabase::Notes(const std::string &user)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::vector<Note> notes;
    Statement query(m_db,
        "select id, ifnull(vid, ''), text, time from notes where student = ? "
        "order by time desc, id desc");
    query.Bind(1, user);
    while (query.Next())
        notes.push_back({ static_cast<int>(query.Int(0)), query.Text(1), query.Text(2), query.Text(3) });
    return notes;
}

bool SchoolDatabase::AddNote(
    const std::string &user, const std::string &videoId, const std::string &text, const std::string &time)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // autoincrement gives an id above any used so far, including fixed ids written by
    // PutNoteIfMissing.
    Statement query(m_db, "insert into notes(student, vid, text, time) values(?,?,?,?)");
    query.Bind(1, user).Bind(2, videoId).Bind(3, text).Bind(4, time);
    return query.Run();
}
