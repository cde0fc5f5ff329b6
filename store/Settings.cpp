/*
 * Holds the settings as application values and moves them to and from the user store.
 * InitDefaultSettings writes the defaults, LoadSettings overlays what the user store holds, and
 * SaveSettings writes everything back in one call and then calls the two sinks that start-up
 * registers. The sinks live in function-local statics, so they exist on first use and are shared
 * by every caller.
 */
#include "store/Settings.h"

#include "core/AppPaths.h"
#include "core/AppValues.h"
#include "platform/Drives.h"
#include "store/UserStore.h"
#include "store/ValueNames.h"

#include <QDebug>
#include <QPoint>

namespace {
SpeedLimitSink &speedLimitSink()
{
    static SpeedLimitSink sink;
    return sink;
}

std::function<void()> &settingsSavedSink()
{
    static std::function<void()> sink;
    return sink;
}

// A hot key is a point: x the modifier mask, y the key code.
QPoint hotKey(Qt::KeyboardModifiers modifiers, Qt::Key key)
{
    // Ctrl+B becomes QPoint(0x04000000, 0x42), the Qt values of ControlModifier and Key_B.
    return QPoint(int(modifiers), int(key));
}
} // namespace

const QStringList &SettingNames()
{
    static const QStringList names = {
        ValueNames::kStayOnTop,       ValueNames::kNotifyMe,       ValueNames::kMinOnClose,
        ValueNames::kRememberProgress, ValueNames::kCachePath,     ValueNames::kSpeedLimit,
        ValueNames::kDownloadSpeed,   ValueNames::kUploadSpeed,    ValueNames::kHotKeyPlayPause,
        ValueNames::kHotKeyStop,      ValueNames::kHotKeyForward,  ValueNames::kHotKeyBackward,
        ValueNames::kHotKeyForward30, ValueNames::kHotKeyBackward30,
    };
    return names;
}

const QStringList &StudyHotKeyNames()
{
    static const QStringList names = {ValueNames::kHotKeyNote, ValueNames::kHotKeyLoopA, ValueNames::kHotKeyLoopB};
    return names;
}

void InitDefaultSettings()
{
    SetAppValue(ValueNames::kStayOnTop, true);
    SetAppValue(ValueNames::kNotifyMe, true);
    SetAppValue(ValueNames::kMinOnClose, true);
    SetAppValue(ValueNames::kRememberProgress, true);
    SetAppValue(ValueNames::kCachePath, LargestFixedDrive() + QStringLiteral("vantrovideo"));
    SetAppValue(ValueNames::kSpeedLimit, false);
    // Kilobytes per second: SaveSettings multiplies by 1024, so the default reaches the sink as
    // 1048576 bytes per second.
    SetAppValue(ValueNames::kDownloadSpeed, 1024);
    SetAppValue(ValueNames::kUploadSpeed, 1024);
    SetAppValue(ValueNames::kHotKeyPlayPause, hotKey(Qt::NoModifier, Qt::Key_Space));
    SetAppValue(ValueNames::kHotKeyStop, hotKey(Qt::ControlModifier, Qt::Key_S));
    SetAppValue(ValueNames::kHotKeyForward, hotKey(Qt::NoModifier, Qt::Key_Right));
    SetAppValue(ValueNames::kHotKeyBackward, hotKey(Qt::NoModifier, Qt::Key_Left));
    SetAppValue(ValueNames::kHotKeyForward30, hotKey(Qt::ControlModifier, Qt::Key_Right));
    SetAppValue(ValueNames::kHotKeyBackward30, hotKey(Qt::ControlModifier, Qt::Key_Left));
    SetAppValue(ValueNames::kHotKeyNote, hotKey(Qt::ControlModifier, Qt::Key_B));
    SetAppValue(ValueNames::kHotKeyLoopA, hotKey(Qt::ControlModifier, Qt::Key_BracketLeft));
    SetAppValue(ValueNames::kHotKeyLoopB, hotKey(Qt::ControlModifier, Qt::Key_BracketRight));
    SetAppValue(ValueNames::kFetchAheadLessons, 2);
    SetAppValue(ValueNames::kVideoQuota, 0);
}

void LoadSettings()
{
    // A name the user store lacks keeps its current application value.
    for (const QString &name : SettingNames() + StudyHotKeyNames()
                                   + QStringList{ValueNames::kFetchAheadLessons, ValueNames::kVideoQuota}) {
        if (HasUserValue(name))
            SetAppValue(name, UserValue(name));
    }
}

void SaveSettings()
{
    const QString videoFolder = AppValue(ValueNames::kCachePath).toString();
    if (!FileExists(videoFolder)) {
        MakePath(videoFolder);
        if (!FileExists(videoFolder)) {
            // The cache folder is created on the way, so downloads have somewhere to go.
            const QString fallback = CacheFilePath(QString());
            qDebug() << "SaveSettings: cannot create video folder" << videoFolder << "using" << fallback;
            // The fallback replaces the application value, so it is the path stored below.
            SetAppValue(ValueNames::kCachePath, fallback);
        }
    }
    QList<QPair<QString, QVariant>> values;
    for (const QString &name : SettingNames() + StudyHotKeyNames())
        values.append({name, AppValue(name)});
    // The two extra settings are written only when they hold a value, so a stored value is not
    // replaced by an invalid one.
    if (AppValue(ValueNames::kFetchAheadLessons).isValid())
        values.append({ValueNames::kFetchAheadLessons, AppValue(ValueNames::kFetchAheadLessons)});
    if (AppValue(ValueNames::kVideoQuota).isValid())
        values.append({ValueNames::kVideoQuota, AppValue(ValueNames::kVideoQuota)});
    SetUserValues(values);

    if (AppValue(ValueNames::kSpeedLimit).toBool()) {
        // With the defaults the sink receives 1048576 for upload and for download.
        if (speedLimitSink())
            speedLimitSink()(AppValue(ValueNames::kUploadSpeed).toInt() * 1024,
                             AppValue(ValueNames::kDownloadSpeed).toInt() * 1024);
        else
            qDebug() << "SaveSettings: no speed-limit sink is set; the limits reach the engine when it starts";
    }
    // Runs after the values are stored, whether or not the speed limit is on.
    if (settingsSavedSink())
        settingsSavedSink()();
}

void SetSettingsSavedSink(SettingsSavedSink sink)
{
    settingsSavedSink() = std::move(sink);
}

void SetSpeedLimitSink(SpeedLimitSink sink)
{
    // Logs only when one non-empty sink replaces another; clearing the sink is silent.
    if (speedLimitSink() && sink)
        qDebug() << "SetSpeedLimitSink: replacing the previous sink";
    speedLimitSink() = std::move(sink);
}
