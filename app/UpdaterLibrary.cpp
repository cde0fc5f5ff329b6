#include "app/UpdaterLibrary.h"

#include "core/AppPaths.h"
#include "app/PackageUpdateNotice.h"
#include "shell/MainWidgetPointer.h"
#include "app/UpdatePrompt.h"
#include "updater/UpkeeperApi.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLibrary>
#include <QMetaObject>
#include <QThread>
#include <QWidget>

#include <atomic>
#include <mutex>

namespace {

struct LoadState {
    bool tried = false;
    bool loaded = false;
    QLibrary *library = nullptr; // never unloaded: the watcher thread runs its code
};

LoadState &State()
{
    static LoadState state;
    return state;
}

// Once the event loop is over nobody would answer a blocking question.
std::atomic<bool> g_closing{false};

QFunctionPointer Resolve(const char *name)
{
    if (!UpdaterLibrary::IsLoaded())
        return nullptr;
    QFunctionPointer function = State().library->resolve(name);
    if (!function)
        qDebug() << "updater library has no export" << name;
    return function;
}

// The application object the watcher thread may post to. Cleared on the GUI
// thread when the application starts to go away, under the same lock the
// watcher posts under, so a post never reaches a destroyed object.
std::mutex g_applicationMutex;
QCoreApplication *g_application = nullptr;

void ForgetApplication()
{
    std::lock_guard<std::mutex> lock(g_applicationMutex);
    g_application = nullptr;
}

void RememberApplication()
{
    std::lock_guard<std::mutex> lock(g_applicationMutex);
    if (g_application || !QCoreApplication::instance())
        return;
    g_application = QCoreApplication::instance();
    qAddPostRoutine(&ForgetApplication);
}

// Called on the watcher thread. The main window may be destroyed and made
// again on the GUI thread at any moment (log-out, quit), so the window is
// looked up only there, when the notice is delivered.
void QueueNotice(const QString &info)
{
    std::lock_guard<std::mutex> lock(g_applicationMutex);
    if (!g_application) {
        qDebug() << "update notice dropped: the client is closing";
        return;
    }
    QMetaObject::invokeMethod(
        g_application,
        [info] {
            QWidget *mainWidget = MainWidgetInstance();
            if (!mainWidget)
                return;
            if (!QMetaObject::invokeMethod(mainWidget, "NotifyNewVersion", Qt::DirectConnection,
                                           Q_ARG(QString, info)))
                qDebug() << "main window did not take NotifyNewVersion";
        },
        Qt::QueuedConnection);
}

// Called on the watcher thread for a copy the package manager installed. A
// manual check's wait dialog closes as for an offer (an empty text), and the
// notice says what to do instead of asking.
void QueuePackageNotice(int version)
{
    std::lock_guard<std::mutex> lock(g_applicationMutex);
    if (!g_application) {
        qDebug() << "package update notice dropped: the client is closing";
        return;
    }
    QMetaObject::invokeMethod(
        g_application,
        [version] {
            if (QWidget *mainWidget = MainWidgetInstance()) {
                if (!QMetaObject::invokeMethod(mainWidget, "NotifyNewVersion", Qt::DirectConnection,
                                               Q_ARG(QString, QString())))
                    qDebug() << "main window did not take NotifyNewVersion";
            }
            PackageUpdateNotice::Show(version);
        },
        Qt::QueuedConnection);
}

int AnnouncedVersion()
{
    auto announced = reinterpret_cast<DLUpdateAnnouncedVersionFunction>(Resolve("DLUpdateAnnouncedVersion"));
    return announced ? announced() : 0;
}

// The watcher calls from its own thread: the question is shown on the GUI
// thread and this thread waits for the answer.
bool AskOnGuiThread()
{
    QCoreApplication *application = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_applicationMutex);
        application = g_application;
    }
    if (!application || g_closing) {
        qDebug() << "update question not asked: the client is closing";
        return false;
    }
    if (QThread::currentThread() == application->thread())
        return UpdatePrompt::Ask();
    bool answer = false;
    if (!QMetaObject::invokeMethod(application, [] { return UpdatePrompt::Ask(); }, Qt::BlockingQueuedConnection,
                                   &answer)) {
        qDebug() << "update question could not reach the GUI thread";
        return false;
    }
    return answer;
}

} // namespace

extern "C" {
static bool UpdateNotification(int code)
{
    qDebug() << "update notification" << code;
    switch (code) {
    case 0:
        QueueNotice(QString());
        return AskOnGuiThread();
    case 2:
        QueueNotice(QStringLiteral("您当前使用的是最新版本。"));
        return false;
    case 3:
        QueuePackageNotice(AnnouncedVersion());
        return false;
    default:
        return false;
    }
}
}

bool UpdaterLibrary::Load()
{
    LoadState &state = State();
    if (state.tried)
        return state.loaded;
    state.tried = true;
    const QString path = AppFilePath(QStringLiteral("libupkeeper.so"));
    state.library = new QLibrary(path);
    state.loaded = state.library->load();
    if (!state.loaded)
        qDebug() << "updater library not loaded:" << state.library->errorString();
    return state.loaded;
}

bool UpdaterLibrary::IsLoaded()
{
    return State().loaded;
}

void UpdaterLibrary::StartWatcher()
{
    auto start = reinterpret_cast<DLUpdateStartWatcherFunction>(Resolve("DLUpdateStartWatcher"));
    if (!start)
        return;
    if (QCoreApplication *application = QCoreApplication::instance())
        QObject::connect(application, &QCoreApplication::aboutToQuit, [] { g_closing = true; });
    RememberApplication();
    start(&UpdateNotification);
}

UpkeeperNotifyFunction UpdaterLibrary::NotificationFunction()
{
    RememberApplication();
    return &UpdateNotification;
}

int UpdaterLibrary::UpdateNow()
{
    auto updateNow = reinterpret_cast<DLUpdateNowFunction>(Resolve("DLUpdateNow"));
    if (!updateNow)
        return -1;
    return updateNow();
}
