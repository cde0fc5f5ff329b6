#pragma once

// Start with the desktop session: an XDG autostart entry
// "$XDG_CONFIG_HOME/autostart/vantro.desktop" whose Exec is this program.
bool IsAutoStart();
void SetAutoStart(bool on);
