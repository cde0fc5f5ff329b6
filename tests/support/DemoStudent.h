#pragma once

#include <QString>

class DemoServer;

// Makes the demo school's student the client's current user, as after an
// online login: the school's address, the credentials, default settings with
// `videoFolder` as the video folder, and the school's class tree stored.
// False when the school gave no class tree.
bool SignInDemoStudent(const DemoServer &server, const QString &videoFolder);
