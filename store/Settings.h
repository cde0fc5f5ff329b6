#pragma once

#include <QStringList>

#include <functional>

// The fourteen "settings_" names in their fixed order.
const QStringList &SettingNames();

// The hot keys of the study tools (note, loop A, loop B), kept beside the
// fourteen by the same load and save.
const QStringList &StudyHotKeyNames();

// Sets the application values to the defaults.
void InitDefaultSettings();
// Application values from the user store, for the names it holds.
void LoadSettings();
// Creates the video folder (falling back to the cache folder), stores every
// setting in the user store and, with the limit on, hands the speed limits to
// the speed-limit sink.
void SaveSettings();

// Where SaveSettings sends the limits in bytes per second (upload, download)
// when the limit is on. The store knows nothing of the download engine: the
// program's start-up (app/main.cpp) sets the one sink, which forwards to the
// process-wide download queue, before the login dialog first saves. Setting
// it again replaces the previous sink; an empty one hands nothing over.
using SpeedLimitSink = std::function<void(int uploadBytesPerSecond, int downloadBytesPerSecond)>;
void SetSpeedLimitSink(SpeedLimitSink sink);

// Called at the end of every SaveSettings. The program's start-up sets it so
// that the download engine acts on settings it watches itself (the video
// folder's quota); an empty one does nothing.
using SettingsSavedSink = std::function<void()>;
void SetSettingsSavedSink(SettingsSavedSink sink);
