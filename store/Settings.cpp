#include "store/Settings.h"

#include "core/AppPaths.h"
#include "core/AppValues.h"
#include "platform/Drives.h"
#include "store/UserStore.h"

#include <QDebug>
#include <QPoint>

namespace {
SpeedLimitHandler &speedLimitHandler()
{
    static SpeedLimitHandler handler;
    return handler;
}

// A hot key is a point: x the modifier mask, y the key code.
QPoint hotKey(Qt::KeyboardModifiers modifiers, Qt::Key key)
{
    return QPoint(int(modifiers), int(key));
}
} // namespace

const QStringList &SettingNames()
{
    static const QStringList names = {
        QStringLiteral("settings_stayontop"),   QStringLiteral("settings_notifyme"),
        QStringLiteral("settings_minonclose"),  QStringLiteral("settings_remenberprogress"),
        QStringLiteral("settings_cachepath"),   QStringLiteral("settings_speedlimit"),
        QStringLiteral("settings_downloadspeed"), QStringLiteral("settings_uploadspeed"),
        QStringLiteral("settings_playpause"),   QStringLiteral("settings_stop"),
        QStringLiteral("settings_ff"),          QStringLiteral("settings_fb"),
        QStringLiteral("settings_ff30"),        QStringLiteral("settings_fb30"),
    };
    return names;
}

void InitDefaultSettings()
{
    SetAppValue(QStringLiteral("settings_stayontop"), true);
    SetAppValue(QStringLiteral("settings_notifyme"), true);
    SetAppValue(QStringLiteral("settings_minonclose"), true);
    SetAppValue(QStringLiteral("settings_remenberprogress"), true);
    SetAppValue(QStringLiteral("settings_cachepath"), LargestFixedDrive() + QStringLiteral("vantrovideo"));
    SetAppValue(QStringLiteral("settings_speedlimit"), false);
    SetAppValue(QStringLiteral("settings_downloadspeed"), 1024);
    SetAppValue(QStringLiteral("settings_uploadspeed"), 1024);
    SetAppValue(QStringLiteral("settings_playpause"), hotKey(Qt::NoModifier, Qt::Key_Space));
    SetAppValue(QStringLiteral("settings_stop"), hotKey(Qt::ControlModifier, Qt::Key_S));
    SetAppValue(QStringLiteral("settings_ff"), hotKey(Qt::NoModifier, Qt::Key_Right));
    SetAppValue(QStringLiteral("settings_fb"), hotKey(Qt::NoModifier, Qt::Key_Left));
    SetAppValue(QStringLiteral("settings_ff30"), hotKey(Qt::ControlModifier, Qt::Key_Right));
    SetAppValue(QStringLiteral("settings_fb30"), hotKey(Qt::ControlModifier, Qt::Key_Left));
}

void LoadSettings()
{
    for (const QString &name : SettingNames()) {
        if (HasUserValue(name))
            SetAppValue(name, UserValue(name));
    }
}

void SaveSettings()
{
    const QString videoFolder = AppValue(QStringLiteral("settings_cachepath")).toString();
    if (!FileExists(videoFolder)) {
        MakePath(videoFolder);
        if (!FileExists(videoFolder)) {
            // The cache folder is created on the way, so downloads have somewhere to go.
            const QString fallback = CacheFilePath(QString());
            qDebug() << "SaveSettings: cannot create video folder" << videoFolder << "using" << fallback;
            SetAppValue(QStringLiteral("settings_cachepath"), fallback);
        }
    }
    for (const QString &name : SettingNames())
        SetUserValue(name, AppValue(name));

    if (AppValue(QStringLiteral("settings_speedlimit")).toBool() && speedLimitHandler()) {
        speedLimitHandler()(AppValue(QStringLiteral("settings_uploadspeed")).toInt() * 1024,
                            AppValue(QStringLiteral("settings_downloadspeed")).toInt() * 1024);
    }
}

void SetSpeedLimitHandler(SpeedLimitHandler handler)
{
    speedLimitHandler() = std::move(handler);
}
