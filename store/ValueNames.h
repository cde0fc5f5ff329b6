#pragma once

#include <QLatin1String>
#include <QString>

// Every name under which the client keeps a value: the application values
// (in memory), the shared store (all students on this machine) and the user
// store (the signed-in student). The texts are written into the stores'
// files and read back by older and newer clients alike, and the pages read
// some of them through the script bridge: never change a text, only add.
namespace ValueNames {

// Application values; "userName" and "password" are also kept in the user
// store, "password" in the shared store when the student asks to be
// remembered.
constexpr QLatin1String kUserName("userName");
constexpr QLatin1String kPassword("password");
constexpr QLatin1String kUserPhone("userPhone");
constexpr QLatin1String kUserNotice("userNotice");
constexpr QLatin1String kOnlineMode("onlineMode");
constexpr QLatin1String kLoginData("loginData");
constexpr QLatin1String kIsLogin("islogin");
constexpr QLatin1String kVideoPath("videoPath");
constexpr QLatin1String kRelogin("relogin");
constexpr QLatin1String kHistoryList("historyList");

// The settings: application values while a student is signed in, saved
// under the same names in the user store (SettingNames() lists them in their
// fixed order).
constexpr QLatin1String kStayOnTop("settings_stayontop");
constexpr QLatin1String kNotifyMe("settings_notifyme");
constexpr QLatin1String kMinOnClose("settings_minonclose");
constexpr QLatin1String kRememberProgress("settings_remenberprogress");
constexpr QLatin1String kCachePath("settings_cachepath");
constexpr QLatin1String kSpeedLimit("settings_speedlimit");
constexpr QLatin1String kDownloadSpeed("settings_downloadspeed");
constexpr QLatin1String kUploadSpeed("settings_uploadspeed");
constexpr QLatin1String kHotKeyPlayPause("settings_playpause");
constexpr QLatin1String kHotKeyStop("settings_stop");
constexpr QLatin1String kHotKeyForward("settings_ff");
constexpr QLatin1String kHotKeyBackward("settings_fb");
constexpr QLatin1String kHotKeyForward30("settings_ff30");
constexpr QLatin1String kHotKeyBackward30("settings_fb30");

// Shared store.
constexpr QLatin1String kLastLoginUser("lastLoginUser");
constexpr QLatin1String kRememberPassword("remenberPwd");
constexpr QLatin1String kAutoLogin("autoLogin");
// "%phone%_" + phone number → the user name registered with that phone.
inline QString PhoneKey(const QString &phone)
{
    return QLatin1String("%phone%_") + phone;
}

// User store, written by the download page.
constexpr QLatin1String kCurrentSubClass("currentSubClass");
constexpr QLatin1String kCurrentDownloadTab("currentDownloadTab");

// User store, written by the movie: the student's playback speed.
constexpr QLatin1String kMovieSpeed("movie_speed");

} // namespace ValueNames
