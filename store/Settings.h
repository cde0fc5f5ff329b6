#pragma once

#include <QStringList>

#include <functional>

// The fourteen "settings_" names in their fixed order.
const QStringList &SettingNames();

// Sets the application values to the defaults.
void InitDefaultSettings();
// Application values from the user store, for the names it holds.
void LoadSettings();
// Creates the video folder (falling back to the cache folder), stores every
// setting in the user store and, with the limit on, hands the speed limits to
// the download engine.
void SaveSettings();

// The download engine registers here to receive the limits in bytes per
// second (upload, download) whenever settings with the limit on are saved.
using SpeedLimitHandler = std::function<void(int uploadBytesPerSecond, int downloadBytesPerSecond)>;
void SetSpeedLimitHandler(SpeedLimitHandler handler);
