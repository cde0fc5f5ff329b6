#pragma once

#include <QLatin1String>
#include <QString>

// Every name under which the client keeps a value: the application values
// (in memory), the shared store (all students on this machine) and the user
// store (the signed-in student). The texts are written into the stores'
// files and read back by older and newer clients alike, and the pages read
// some of them through the script bridge: never change a text, only add.
namespace ValueNames {

// QLatin1String's constructor from a bare pointer counts with strlen, which
// only GCC accepts in a constant expression; the length of a literal is known.
template <int N>
constexpr QLatin1String Name(const char (&text)[N])
{
    return QLatin1String(text, N - 1);
}

// Application values; "userName" and "password" are also kept in the user
// store, "password" in the shared store when the student asks to be
// remembered.
constexpr QLatin1String kUserName = Name("userName");
constexpr QLatin1String kPassword = Name("password");
constexpr QLatin1String kUserPhone = Name("userPhone");
constexpr QLatin1String kUserNotice = Name("userNotice");
constexpr QLatin1String kOnlineMode = Name("onlineMode");
constexpr QLatin1String kLoginData = Name("loginData");
constexpr QLatin1String kIsLogin = Name("islogin");
constexpr QLatin1String kVideoPath = Name("videoPath");
// A file named on the command line that cannot be played (missing, or a name
// that is not UTF-8): the main window says so instead of playing.
constexpr QLatin1String kUnreadableVideoPath = Name("videoPathUnreadable");
constexpr QLatin1String kRelogin = Name("relogin");
constexpr QLatin1String kHistoryList = Name("historyList");

// The settings: application values while a student is signed in, saved
// under the same names in the user store (SettingNames() lists them in their
// fixed order).
constexpr QLatin1String kStayOnTop = Name("settings_stayontop");
constexpr QLatin1String kNotifyMe = Name("settings_notifyme");
constexpr QLatin1String kMinOnClose = Name("settings_minonclose");
constexpr QLatin1String kRememberProgress = Name("settings_remenberprogress");
constexpr QLatin1String kCachePath = Name("settings_cachepath");
constexpr QLatin1String kSpeedLimit = Name("settings_speedlimit");
constexpr QLatin1String kDownloadSpeed = Name("settings_downloadspeed");
constexpr QLatin1String kUploadSpeed = Name("settings_uploadspeed");
constexpr QLatin1String kHotKeyPlayPause = Name("settings_playpause");
constexpr QLatin1String kHotKeyStop = Name("settings_stop");
constexpr QLatin1String kHotKeyForward = Name("settings_ff");
constexpr QLatin1String kHotKeyBackward = Name("settings_fb");
constexpr QLatin1String kHotKeyForward30 = Name("settings_ff30");
constexpr QLatin1String kHotKeyBackward30 = Name("settings_fb30");
// The study tools' hot keys, saved like the six above (StudyHotKeyNames()).
constexpr QLatin1String kHotKeyNote = Name("settings_note");
constexpr QLatin1String kHotKeyLoopA = Name("settings_loopa");
constexpr QLatin1String kHotKeyLoopB = Name("settings_loopb");

// Our own setting beside them (not one of SettingNames()): how many of the
// next lessons of a class to download when one of it is played (0: none).
constexpr QLatin1String kFetchAheadLessons = Name("settings_fetchahead");
// Also ours: the most the video folder may hold, in bytes (0: no limit);
// watched lessons make room when it is over.
constexpr QLatin1String kVideoQuota = Name("settings_videoquota");

// Shared store.
constexpr QLatin1String kLastLoginUser = Name("lastLoginUser");
constexpr QLatin1String kRememberPassword = Name("remenberPwd");
constexpr QLatin1String kAutoLogin = Name("autoLogin");
// "%phone%_" + phone number → the user name registered with that phone.
inline QString PhoneKey(const QString &phone)
{
    return QLatin1String("%phone%_") + phone;
}

// User store, written by the download page.
constexpr QLatin1String kCurrentSubClass = Name("currentSubClass");
constexpr QLatin1String kCurrentDownloadTab = Name("currentDownloadTab");

// User store, written by the download engine: the lessons it queued ahead of
// the student (they yield their slots to the student's own downloads).
constexpr QLatin1String kFetchAheadVideos = Name("fetchAheadVideos");

// User store, written by the download engine: the watched lessons it removed
// to keep the video folder within its quota, newest first.
constexpr QLatin1String kTidiedLessons = Name("tidiedLessons");

// User store, written by the movie: the student's playback speed.
constexpr QLatin1String kMovieSpeed = Name("movie_speed");

} // namespace ValueNames
