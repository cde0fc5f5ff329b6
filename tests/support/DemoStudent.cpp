/*
 * Signs the demo student in as an online login would: server address in the environment,
 * credentials, default settings with the video folder, then the class tree fetched and saved.
 */
#include "tests/support/DemoStudent.h"

#include "core/AppValues.h"
#include "store/ClassRecords.h"
#include "store/Settings.h"
#include "store/UserStore.h"
#include "store/ValueNames.h"
#include "tests/support/ClientCall.h"
#include "tests/support/DemoServer.h"
#include "tests/support/TestEnvironment.h"

#include <QJsonValue>

bool SignInDemoStudent(const DemoServer &server, const QString &videoFolder)
{
    qputenv("VANTRO_SERVER", server.baseUrl().toUtf8());
    TestEnvironment::UseUser(server.student().code);
    SetAppValue(ValueNames::kPassword, server.student().password);
    InitDefaultSettings();
    SetAppValue(ValueNames::kCachePath, videoFolder);
    SetUserValue(ValueNames::kCachePath, videoFolder);
    const QJsonValue classes = ClientCall(server.baseUrl(), QStringLiteral("GetClassList")).value(QStringLiteral("Data"));
    // A reply with no array under Data leaves the class list unsaved.
    if (!classes.isArray())
        return false;
    SaveClassList(classes);
    return true;
}
