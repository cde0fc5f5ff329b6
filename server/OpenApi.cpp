/*
 * Turns each named action of the programming interface into a JSON reply wrapped in an envelope of
 * Code, Message and optionally Data. Handle dispatches on the action name to one method per
 * action. Those methods take the caller's student from the guard's outcome, query the school
 * database and ask the media factory for the addresses of pictures, seed files and videos.
 * GetVideo first has the media factory make the video and its seed file, so a seed address is
 * handed out only once those files exist. Failures are envelopes too, with a Code such as "400",
 * "404" or "500".
 */
#include "server/OpenApi.h"

#include "server/MediaFactory.h"
#include "server/SchoolDatabase.h"
#include "server/TimeText.h"

Json OpenApi::Envelope(const std::string &code, const std::string &message)
{
    Json reply = Json::object();
    reply["Code"] = code;
    reply["Message"] = message;
    return reply;
}

// Data is added after Code and Message; the two-argument form is used for replies that carry only
// a message.
Json OpenApi::Envelope(const std::string &code, const std::string &message, Json data)
{
    Json reply = Envelope(code, message);
    reply["Data"] = std::move(data);
    return reply;
}

Json OpenApi::Handle(const std::string &action, const RequestGuard::Outcome &caller)
{
    // Names are compared exactly, case included; any action not matched below gets a "404"
    // envelope that names it.
    if (action == "UserLogin")
        return UserLogin(caller);
    if (action == "GetClassList")
        return GetClassList();
    if (action == "GetVideoRecord")
        return GetVideoRecord(caller);
    if (action == "UpdateVideoRecord")
        return UpdateVideoRecord(caller);
    if (action == "GetVideo")
        return GetVideo(caller);
    return Envelope("404", "未知的接口：" + action);
}

Json OpenApi::UserLogin(const RequestGuard::Outcome &caller)
{
    const Student &student = caller.student;
    Json data = Json::object();
    data["USER_CODE"] = student.code;
    data["MOBPHONE"] = student.mobile;
    data["Notice"] = m_database.UnreadNotices(student.code);
    data["USER_NAME"] = student.name;
    data["EMAIL"] = student.email;
    return Envelope("200", "登录成功", data);
}

Json OpenApi::GetClassList()
{
    Json list = Json::array();
    for (const ClassNode &node : m_database.Classes()) {
        Json item = Json::object();
        item["TP_ID"] = node.id;
        item["TP_TYPE"] = node.title;
        item["FTP_ID"] = node.parentId;
        item["Tp_Name"] = node.level;
        item["TP_IsComplete"] = node.complete;
        item["Vid"] = node.videoId;
        list.push_back(item);
    }
    return Envelope("200", "获取课程目录成功", list);
}

Json OpenApi::GetVideoRecord(const RequestGuard::Outcome &caller)
{
    Json list = Json::array();
    // Only the calling student's records are listed, each with a picture address built from the
    // video's identifier.
    for (const WatchRecord &record : m_database.WatchRecords(caller.student.code)) {
        Json item = Json::object();
        item["Id"] = record.videoId;
        item["Name"] = record.title;
        item["PicUrl"] = m_media.PictureUrl(record.videoId);
        item["WatchTime"] = record.watchTime;
        item["VideoTime"] = record.videoSeconds;
        item["PayTime"] = record.playSeconds;
        list.push_back(item);
    }
    return Envelope("200", "获取观看记录成功", list);
}

Json OpenApi::UpdateVideoRecord(const RequestGuard::Outcome &caller)
{
    // All three parameters must be present before any is read; the first missing one, in this
    // order, is named in the reply.
    for (const char *name : { "vid", "watchtime", "time" }) {
        if (!caller.Has(name))
            return Envelope("400", std::string("缺少参数：") + name);
    }
    const std::string videoId = caller.Value("vid");
    if (!m_database.FindVideo(videoId))
        return Envelope("404", "课件不存在：" + videoId);
    std::time_t watched = 0;
    const std::string watchTime = caller.Value("watchtime");
    if (!TimeText::Parse(watchTime, watched))
        return Envelope("400", "观看时间格式错误：" + watchTime);
    const std::string position = caller.Value("time");
    // One to nine ASCII digits only, so std::stoi below can neither throw nor overflow an int (at
    // most 999999999): "120" passes, while "", "-5" and "1e3" are refused.
    bool digits = !position.empty() && position.size() <= 9;
    for (char c : position)
        digits = digits && c >= '0' && c <= '9';
    if (!digits)
        return Envelope("400", "观看进度格式错误：" + position);
    // Stored with a blank, whichever separator the client used.
    if (!m_database.StoreWatchRecord(
            caller.student.code, videoId, TimeText::Format(watched), std::stoi(position)))
        return Envelope("500", "保存观看记录失败");
    return Envelope("200", "保存观看记录成功");
}

Json OpenApi::GetVideo(const RequestGuard::Outcome &caller)
{
    if (!caller.Has("vid"))
        return Envelope("400", "缺少参数：vid");
    const std::string videoId = caller.Value("vid");
    const auto video = m_database.FindVideo(videoId);
    if (!video)
        return Envelope("404", "课件不存在：" + videoId);
    // This may make the video at once or wait for the background thread to finish it, so the call
    // can take as long as one video's generation.
    if (!m_media.EnsureVideo(*video))
        return Envelope("500", "课件文件暂时无法提供，请稍后重试");
    Json data = Json::object();
    data["Id"] = video->id;
    data["Classid"] = video->classId;
    data["Name"] = video->title;
    data["Num"] = video->num;
    // PayTime is the caller's own stored position in this video.
    data["PayTime"] = m_database.PlaySeconds(caller.student.code, video->id);
    data["Url"] = m_media.SeedUrl(video->id);
    // The client stores these two as date-times, which it keeps in ISO form.
    data["UpdateTime"] = TimeText::ToIso(video->updateTime);
    const std::string watched = m_database.WatchTime(caller.student.code, video->id);
    // A student who has never watched this video gets a null WatchTime rather than an empty
    // string.
    data["WatchTime"] = watched.empty() ? Json() : Json(TimeText::ToIso(watched));
    data["VideoTime"] = video->seconds;
    data["PicUrl"] = m_media.PictureUrl(video->id);
    data["VideoUrl"] = m_media.VideoUrl(video->id);
    return Envelope("200", "获取课件成功", data);
}
