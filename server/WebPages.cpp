/*
 * Builds each page of the school's site as one complete HTML string. PageStart and PageEnd wrap
 * every body with a shared style sheet and a small script of bridge helpers, and text fields read
 * from the database pass through Escape before they enter markup. Render chooses one of four
 * student pages by name and gives it the caller's student record, the token and at most one query
 * value. Those pages first read from the school database, and sometimes write to it, then print.
 * The token is carried back into the notices' links and the notes' form so a page can call itself
 * again with the same credentials, while Help, GetPassword, Register and Refused are fixed pages
 * that need no database.
 */
#include "server/WebPages.h"

#include "server/MediaFactory.h"
#include "server/SchoolDatabase.h"
#include "server/TimeText.h"
#include "updater/HexText.h"

#include <ctime>
#include <map>
#include <sstream>
#include <vector>

namespace
{

// Style sheet placed inline in each page's head by PageStart, so no page makes a separate
// stylesheet request. The class names current, unread and done match what the page builders emit
// and what the page scripts set at run time.
const char kStyle[] = R"(
body{margin:0;padding:0;background:#0e1b1c;color:#cccccc;font-family:"Microsoft YaHei","Noto Sans CJK SC",sans-serif;font-size:14px;}
a{color:#67c048;text-decoration:none;}
a:hover{text-decoration:underline;}
.page{padding:16px 24px;}
h1{font-size:18px;color:#ffffff;margin:4px 0 14px 0;}
h2{font-size:15px;color:#ff8a00;margin:18px 0 8px 0;}
h3{font-size:14px;color:#ffffff;margin:12px 0 6px 0;}
.muted{color:#666666;}
.tabs{background:#1a2224;padding:0 24px;border-bottom:4px solid #ff8400;}
.tab{display:inline-block;padding:12px 18px;color:#999999;font-size:16px;font-weight:bold;cursor:pointer;}
.tab.current{color:#67c048;}
.chapter{background:#1a2224;margin:0 0 10px 0;padding:6px 12px;}
table{border-collapse:collapse;width:100%;}
td,th{padding:6px 8px;border-bottom:1px solid #25292b;text-align:left;}
th{color:#999999;font-weight:normal;}
.button{display:inline-block;padding:3px 12px;margin-left:6px;border-radius:2px;color:#ffffff;cursor:pointer;}
.download{background:#0f9d5c;}
.play{background:#ff8a00;}
.status{color:#999999;min-width:90px;display:inline-block;}
.status.done{color:#67c048;}
.notice{background:#1a2224;margin:0 0 10px 0;padding:10px 14px;}
.notice.unread .title{color:#ffffff;font-weight:bold;}
.badge{background:#f86e74;color:#ffffff;font-size:12px;padding:1px 6px;margin-left:6px;border-radius:8px;}
textarea{width:100%;height:60px;background:#1a2224;color:#cccccc;border:1px solid #444444;}
input[type=submit]{background:#0f9d5c;color:#ffffff;border:none;padding:5px 16px;margin-top:6px;cursor:pointer;}
)";

// Helpers every page script shares: the bridge is optional.
const char kBridgeScript[] = R"(
function hasBridge(){return typeof window.JsExtObj!=='undefined'&&window.JsExtObj!==null;}
function byId(id){return document.getElementById(id);}
function siteAddress(path){return window.location.protocol+'//'+window.location.host+path;}
function openOutside(path){if(hasBridge()){JsExtObj.OpenWindow(siteAddress(path));return false;}return true;}
function callPage(address){if(hasBridge()){JsExtObj.CallPage(address);}return false;}
)";

// Only the title is escaped; the style and script constants go in as they are. Every page string
// starts here and must end with PageEnd to close the body and html elements.
std::string PageStart(const std::string &title)
{
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + WebPages::Escape(title)
        + "</title><style>" + kStyle + "</style><script>" + kBridgeScript + "</script></head><body>\n";
}

std::string PageEnd() { return "</body></html>\n"; }

// Prints whole minutes without wrapping into hours: 125 gives "02:05" and 3725 gives "62:05".
std::string Duration(int seconds)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d", seconds / 60, seconds % 60);
    return buffer;
}

// Returns the text only when every character is an ASCII digit, otherwise an empty string. Empty
// input also comes back empty, so a caller that tests empty() accepts only strings of one or more
// digits: "12" passes, while "-1" and "3a" do not.
std::string Digits(const std::string &text)
{
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::string();
    }
    return text;
}

} // namespace

// Replaces the five characters that carry meaning in HTML text and quoted attributes with
// entities, so "a<b" becomes "a&lt;b". Every other byte is copied unchanged, so multi-byte UTF-8
// passes through, and both quote kinds are covered, so the result fits inside either kind of
// attribute quote.
std::string WebPages::Escape(const std::string &text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Keeps ASCII letters, digits and - _ . ~ and writes every other byte as '%' followed by its hex
// digits from HexText. A space becomes %20, and each byte of a multi-byte character is encoded on
// its own.
std::string WebPages::UrlEncode(const std::string &text)
{
    std::string out;
    for (char c : text) {
        // The byte is read as unsigned so that isalnum never receives a negative value for bytes
        // above 0x7F.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += HexText::FromBytes(&byte, 1, true);
        }
    }
    return out;
}

// Render has no refusal of its own: any name it does not match yields the users page. This test is
// therefore what separates the four known names from unknown ones.
bool WebPages::IsPage(const std::string &page)
{
    return page == "Home/index" || page == "Center/Notice" || page == "Center/Notes"
        || page == "Center/Users";
}

std::string WebPages::Render(const std::string &page, const RequestGuard::Outcome &caller,
    const std::string &token, const std::map<std::string, std::string> &query)
{
    // Looks up one query parameter and gives an empty string when it is absent; each page treats
    // an empty value as no action requested.
    const auto value = [&query](const char *name) {
        const auto found = query.find(name);
        return found == query.end() ? std::string() : found->second;
    };
    if (page == "Home/index")
        return Home(caller);
    if (page == "Center/Notice")
        return Notice(caller, token, value("read"));
    if (page == "Center/Notes")
        return Notes(caller, token, value("note"));
    // Reached by "Center/Users" and also by every name not matched above.
    return Users(caller);
}

std::string WebPages::Home(const RequestGuard::Outcome &caller)
{
    // Both lists live in local vectors for the whole call. The multimaps below hold pointers into
    // them, which stay valid because neither vector changes afterwards.
    const std::vector<ClassNode> classes = m_database.Classes();
    const std::vector<Video> videos = m_database.Videos();
    // Indexes class nodes by parent id. A multimap keeps entries with equal keys in insertion
    // order, so siblings appear in the order Classes returned them.
    std::multimap<std::string, const ClassNode *> children;
    for (const auto &node : classes)
        children.emplace(node.parentId, &node);
    // Videos grouped by class id. Only fifth-level nodes are ever looked up here, so a video filed
    // under any other node is not shown.
    std::multimap<std::string, const Video *> videosOfClass;
    for (const auto &video : videos)
        videosOfClass.emplace(video.classId, &video);
    const auto childrenOf = [&children](const std::string &id) {
        std::vector<const ClassNode *> list;
        const auto range = children.equal_range(id);
        for (auto it = range.first; it != range.second; ++it)
            list.push_back(it->second);
        return list;
    };

    std::ostringstream html;
    html << PageStart("课程中心");
    html << "<div class=\"tabs\">";
    // Nodes whose parent id is "0" form the top level. Each becomes one tab and one lesson block,
    // and only the first tab is marked current.
    const auto lessons = childrenOf("0");
    for (size_t i = 0; i < lessons.size(); ++i) {
        html << "<span class=\"tab" << (i == 0 ? " current" : "") << "\" data-lesson=\""
             << Escape(lessons[i]->id) << "\" onclick=\"showLesson(this)\">" << Escape(lessons[i]->title)
             << "</span>";
    }
    // The download-list link works only inside the client: callPage does nothing without the
    // bridge and always returns false, so the browser never follows the "#" link.
    html << "</div>\n<div class=\"page\">\n<p class=\"muted\">" << Escape(caller.student.name)
         << "，欢迎回来。点击“下载”把课件下载到本机，下载完成后点击“播放”观看。"
         << " <a id=\"reloadPage\" href=\"#\" onclick=\"return reloadCatalogue();\">刷新</a>"
         << " <a id=\"downloadList\" href=\"#\" onclick=\"return callPage('page:/user/download');\">下载列表</a>"
         << "</p>\n";
    // Every lesson block but the first starts hidden. showLesson in the page script switches
    // blocks using the id "lesson-" plus the lesson id, which also sits on the tab's data-lesson
    // attribute.
    for (size_t i = 0; i < lessons.size(); ++i) {
        const ClassNode *lesson = lessons[i];
        html << "<div class=\"lesson\" id=\"lesson-" << Escape(lesson->id) << "\""
             << (i == 0 ? "" : " style=\"display:none\"") << ">\n<h1>" << Escape(lesson->title)
             << (lesson->complete ? "" : " <span class=\"muted\">（更新中）</span>") << "</h1>\n";
        // The second level is an organisational year the student does not see.
        for (const ClassNode *hidden : childrenOf(lesson->id)) {
            for (const ClassNode *group : childrenOf(hidden->id)) {
                html << "<h2>" << Escape(group->title) << "</h2>\n";
                for (const ClassNode *sub : childrenOf(group->id)) {
                    html << "<h3>" << Escape(sub->title) << "</h3>\n";
                    // Each fifth-level node becomes one chapter table, which stays empty when it
                    // has no videos.
                    for (const ClassNode *leaf : childrenOf(sub->id)) {
                        html << "<div class=\"chapter\"><div class=\"muted\">" << Escape(leaf->title)
                             << "</div><table>\n";
                        const auto range = videosOfClass.equal_range(leaf->id);
                        for (auto it = range.first; it != range.second; ++it) {
                            const Video &video = *it->second;
                            // Each row carries the video id and title as data attributes that
                            // downloadVideo and playVideo read. Its status cell has the id
                            // "status-" plus the video id, so refreshStatus can find it, and it
                            // shows the not-downloaded text until the script replaces it.
                            html << "<tr class=\"video\" data-vid=\"" << Escape(video.id) << "\" data-name=\""
                                 << Escape(video.title) << "\"><td>" << Escape(video.title)
                                 << "</td><td class=\"muted\" width=\"60\">" << Duration(video.seconds)
                                 << "</td><td width=\"260\" align=\"right\"><span class=\"status\" "
                                    "id=\"status-"
                                 << Escape(video.id) << "\">未下载</span>"
                                 << "<span class=\"button download\" "
                                    "onclick=\"downloadVideo(this)\">下载</span>"
                                 << "<span class=\"button play\" "
                                    "onclick=\"playVideo(this)\">播放</span></td></tr>\n";
                        }
                        html << "</table></div>\n";
                    }
                }
            }
        }
        html << "</div>\n";
    }
    // The page script tracks the visible lesson. Inside the client it asks the bridge every second
    // for the download state of each row in that lesson only; in a browser the buttons just write
    // a notice into the row's status cell.
    html << "</div>\n<script>\n"
         << R"(
var currentLesson = null;
function reloadCatalogue(){if(hasBridge()){JsExtObj.CallPage('page:/lessons::reload_page');}else{window.location.reload();}return false;}
function rowOf(element){while(element&&element.tagName!=='TR'){element=element.parentNode;}return element;}
function downloadVideo(button){
  var row=rowOf(button);
  if(!hasBridge()){byId('status-'+row.getAttribute('data-vid')).innerHTML='请在客户端中下载';return;}
  JsExtObj.DownloadVideo(row.getAttribute('data-vid'),row.getAttribute('data-name'));
  refreshStatus();
}
function playVideo(button){
  var row=rowOf(button);
  if(!hasBridge()){byId('status-'+row.getAttribute('data-vid')).innerHTML='请在客户端中播放';return;}
  JsExtObj.PlayVideo(row.getAttribute('data-vid'));
  JsExtObj.CallPage('page:/player');
}
function statusText(info){
  if(!info||info.id===undefined||info.id===null){return {text:'未下载',done:false};}
  var status=Number(info.status),total=Number(info.totalsize),done=Number(info.downsize);
  if(status===6){return {text:'已下载',done:true};}
  if(status===1||status===3||status===5){return {text:'下载失败',done:false};}
  if(total>0){return {text:'已下载 '+Math.floor(done*100/total)+'%',done:false};}
  return {text:'准备下载',done:false};
}
function refreshStatus(){
  if(!hasBridge()){return;}
  var lesson=currentLesson||document.getElementsByClassName('lesson')[0];
  if(!lesson){return;}
  var rows=lesson.getElementsByTagName('tr');
  for(var i=0;i<rows.length;i++){
    var id=rows[i].getAttribute('data-vid');
    if(!id){continue;}
    var shown=statusText(JsExtObj.GetVideoInfo(id));
    var label=byId('status-'+id);
    label.innerHTML=shown.text;
    label.className=shown.done?'status done':'status';
  }
}
function showLesson(tab){
  var tabs=document.getElementsByClassName('tab');
  for(var i=0;i<tabs.length;i++){tabs[i].className='tab';}
  tab.className='tab current';
  var lessons=document.getElementsByClassName('lesson');
  for(var j=0;j<lessons.length;j++){lessons[j].style.display='none';}
  currentLesson=byId('lesson-'+tab.getAttribute('data-lesson'));
  currentLesson.style.display='block';
  refreshStatus();
}
refreshStatus();
setInterval(refreshStatus,1000);
)"
         << "</script>\n"
         << PageEnd();
    return html.str();
}

std::string WebPages::Notice(
    const RequestGuard::Outcome &caller, const std::string &token, const std::string &read)
{
    // The student's code keys every read and write of notice state.
    const std::string user = caller.student.code;
    // Marking happens before counting and listing, so the badge and the list already reflect the
    // click that loaded this page. read=all marks everything, a digit string marks that one
    // notice, and any other value, including empty, "-1" or "3a", changes nothing.
    if (read == "all")
        m_database.MarkAllNoticesRead(user);
    else if (!Digits(read).empty())
        m_database.MarkNoticeRead(user, std::atoi(read.c_str()));
    const int unread = m_database.UnreadNotices(user);
    // Each link back to this page repeats the URL-encoded token. The encoded form contains no
    // character that needs HTML escaping, and further parameters are joined with &amp;, which is &
    // written inside an attribute.
    const std::string self = "?token=" + UrlEncode(token);

    std::ostringstream html;
    html << PageStart("更新通知") << "<div class=\"page\">\n<h1>更新通知";
    if (unread > 0)
        html << "<span class=\"badge\">" << unread << "</span>";
    html << "</h1>\n";
    if (unread > 0)
        html << "<p><a href=\"" << self << "&amp;read=all\">全部标为已读</a></p>\n";
    const auto notices = m_database.Notices(user);
    if (notices.empty())
        html << "<p class=\"muted\">暂无通知。</p>\n";
    for (const auto &notice : notices) {
        html << "<div class=\"notice" << (notice.read ? "" : " unread") << "\"><div><span class=\"title\">"
             << Escape(notice.title) << "</span>" << (notice.read ? "" : "<span class=\"badge\">新</span>")
             << " <span class=\"muted\">" << Escape(notice.time) << "</span></div><p>" << Escape(notice.body)
             << "</p>";
        // Only unread notices get their own link, carrying read=<id>, which Digits accepts on the
        // next load.
        if (!notice.read)
            html << "<a href=\"" << self << "&amp;read=" << notice.id << "\">标为已读</a>";
        html << "</div>\n";
    }
    // Hands the unread count to the bridge on every load, so the client also learns the count
    // after marking.
    html << "</div>\n<script>\nvar unreadCount=" << unread
         << ";\nif(hasBridge()){JsExtObj.NotifyNews(unreadCount);}\n</script>\n"
         << PageEnd();
    return html.str();
}

std::string WebPages::Notes(
    const RequestGuard::Outcome &caller, const std::string &token, const std::string &newNote)
{
    const std::string user = caller.student.code;
    // A non-empty note is saved before the list is read, so it shows at once. It is stored with an
    // empty video id, cut to its first 2000 bytes and stamped with the current time.
    if (!newNote.empty())
        m_database.AddNote(
            user, std::string(), newNote.substr(0, 2000), TimeText::Format(std::time(nullptr)));
    // Maps video id to title so a note tied to a video can be labelled; a note whose video id
    // matches no video shows only its time.
    std::map<std::string, std::string> titles;
    for (const auto &video : m_database.Videos())
        titles[video.id] = video.title;

    std::ostringstream html;
    html << PageStart("我的笔记") << "<div class=\"page\">\n<h1>我的笔记</h1>\n";
    const auto notes = m_database.Notes(user);
    if (notes.empty())
        html << "<p class=\"muted\">还没有笔记。</p>\n";
    for (const auto &note : notes) {
        html << "<div class=\"notice\"><div class=\"muted\">" << Escape(note.time);
        const auto title = titles.find(note.videoId);
        if (title != titles.end())
            html << " · " << Escape(title->second);
        html << "</div><p>" << Escape(note.text) << "</p></div>\n";
    }
    // The form submits by GET to the same address with the token in a hidden field, so the note
    // comes back as the "note" parameter that Render passes in. Here the token is HTML-escaped,
    // not URL-encoded, because it goes into an attribute.
    html << "<h2>添加笔记</h2>\n<form method=\"get\" action=\"\"><input type=\"hidden\" name=\"token\" "
            "value=\""
         << Escape(token)
         << "\"><textarea name=\"note\"></textarea><br><input type=\"submit\" value=\"保存\"></form>\n"
         << "</div>\n"
         << PageEnd();
    return html.str();
}

std::string WebPages::Users(const RequestGuard::Outcome &caller)
{
    const Student &student = caller.student;
    // The watched count is the number of records; the latest-watch cell shows the first record
    // returned, or a dash when there is none.
    const auto records = m_database.WatchRecords(student.code);
    std::ostringstream html;
    // The client login name and saved password come from the bridge at run time, never from the
    // server, and are inserted as text nodes so any markup in them is shown as plain text. In a
    // browser the cells keep their placeholders.
    html << PageStart("个人信息") << "<div class=\"page\">\n<h1>个人信息</h1>\n<table>\n"
         << "<tr><th width=\"140\">姓名</th><td>" << Escape(student.name) << "</td></tr>\n"
         << "<tr><th>用户名</th><td id=\"userCode\">" << Escape(student.code) << "</td></tr>\n"
         << "<tr><th>客户端登录名</th><td id=\"clientUser\" class=\"muted\">（请在客户端中查看）</td></tr>\n"
         << "<tr><th>客户端保存的密码</th><td><span id=\"clientPassword\">******</span> <a id=\"showPassword\" "
            "href=\"#\" onclick=\"return showPassword();\">显示</a></td></tr>\n"
         << "<tr><th>手机号</th><td>" << Escape(student.mobile) << "</td></tr>\n"
         << "<tr><th>邮箱</th><td>" << Escape(student.email) << "</td></tr>\n"
         << "<tr><th>已观看课件</th><td>" << records.size() << " 个</td></tr>\n"
         << "<tr><th>最近观看</th><td>"
         << (records.empty() ? std::string("—")
                             : Escape(records.front().title + "（" + records.front().watchTime + "）"))
         << "</td></tr>\n</table>\n"
         << "<p class=\"muted\">修改密码请访问 <a id=\"forgetLink\" href=\"/GetPassword.aspx\" target=\"_blank\" "
            "onclick=\"return openOutside('/GetPassword.aspx');\">找回密码</a> 页面；使用问题请看 <a id=\"helpLink\" "
            "href=\"/Help.aspx\" target=\"_blank\" onclick=\"return openOutside('/Help.aspx');\">帮助中心</a>。</p>\n"
         << "</div>\n<script>\nif(hasBridge()){var name=JsExtObj.GetUserName();var cell=byId('clientUser');"
         << "cell.innerHTML='';cell.appendChild(document.createTextNode(name===undefined||name===null?'':"
            "String(name)));"
         << "cell.className='';}\n"
         << "function showPassword(){var shown=byId('clientPassword');if(!hasBridge()){shown.innerHTML='"
            "（请在客户端中查看）';return false;}var pwd=JsExtObj.GetPassword();shown.innerHTML='';"
            "shown.appendChild(document.createTextNode(pwd===undefined||pwd===null?'':String(pwd)));return false;}\n"
         << "</script>\n"
         << PageEnd();
    return html.str();
}

// Shown in place of a student page; only the message varies, and it is escaped.
std::string WebPages::Refused(const std::string &message)
{
    return PageStart("无法打开页面") + "<div class=\"page\"><h1>无法打开页面</h1><p>" + Escape(message)
        + "</p><p class=\"muted\">请重新登录客户端后再试。</p></div>" + PageEnd();
}

std::string WebPages::Help()
{
    return PageStart("帮助中心")
        + "<div class=\"page\"><h1>帮助中心</h1>"
          "<h2>如何下载课件？</h2><p>登录客户端后，在课程中心点击课件后的“下载”，下载进度可在“学员中心 → "
          "下载列表”中查看。</p>"
          "<h2>如何观看课件？</h2><p>下载完成后点击“播放”，客户端会记住每个课件的观看位置。</p>"
          "<h2>忘记密码怎么办？</h2><p>请访问 <a href=\"/GetPassword.aspx\">找回密码</a> 页面。</p></div>"
        + PageEnd();
}

std::string WebPages::GetPassword()
{
    // The form sends the mobile number back to this address as a GET parameter. This function
    // takes no input, so the page looks the same whatever is sent.
    return PageStart("找回密码")
        + "<div "
          "class=\"page\"><h1>找回密码</h1><p>请输入注册时填写的手机号，我们会把新密码以短信发送给您。</p>"
          "<form method=\"get\" action=\"/GetPassword.aspx\"><input name=\"mobile\" placeholder=\"手机号\"> "
          "<input type=\"submit\" value=\"发送\"></form>"
          "<p class=\"muted\">演示网校不发送短信；演示学员的密码在服务器启动时打印。</p></div>"
        + PageEnd();
}

std::string WebPages::Register()
{
    return PageStart("注册帐号")
        + "<div "
          "class=\"page\"><h1>注册帐号</"
          "h1><p>演示网校暂不开放注册，请使用服务器启动时打印的演示学员帐号登录。</p>"
          "<p><a href=\"/Help.aspx\">帮助中心</a></p></div>"
        + PageEnd();
}
