#include "app/DatabaseResetNotice.h"
#include "app/GlobalApp.h"
#include "app/ShellServices.h"
#include "app/SingleInstance.h"
#include "app/Startup.h"
#include "app/StartupResources.h"
#include "app/UpdaterLibrary.h"
#include "core/AppLog.h"
#include "core/AppPaths.h"
#include "core/AppValues.h"
#include "core/StartupProfile.h"
#include "download/DownloadQueue.h"
#include "download/FetchAhead.h"
#include "download/QuotaTidier.h"
#include "downloadview/DownloadPage.h"
#include "history/HistoryPage.h"
#include "platform/CrashReport.h"
#include "player/PlayerPage.h"
#include "player/movie/MovieSharedContext.h"
#include "shell/LoginDialog.h"
#include "shell/MainWidget.h"
#include "shell/MainWidgetPointer.h"
#include "shell/TopPageFactory.h"
#include "store/Settings.h"
#include "store/ValueNames.h"
#include "web/WebPageMakers.h"

#include <QDebug>
#include <QDesktopWidget>
#include <QFile>
#include <QPointer>
#include <QScopedPointer>
#include <QTimer>
#include <QTranslator>
#include <QWidget>

#include <clocale>
#include <cstdio>

namespace {
// With --profile-startup: once the main window has painted for the first
// time, the start-up's marks are printed and the program ends.
class FirstPaintReport : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_done) {
            m_done = true;
            QTimer::singleShot(0, [] {
                StartupProfile::Mark("main window painted");
                std::fputs(qPrintable(StartupProfile::Report()), stdout);
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_done = false;
};
} // namespace

int main(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--profile-startup") == 0)
            StartupProfile::Enable();
    }
    GlobalApp app(argc, argv);
    // The movie's picture keeps its OpenGL context when it moves into its
    // full-screen window; the shared context is made with the first picture,
    // not here, where it would hold back the start.
    MovieSharedContext::AllowLater();
    StartupProfile::Mark("application object");
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeAll(QStringLiteral("--profile-startup"));
    // The player library refuses to start under a locale whose decimal point is not ".".
    std::setlocale(LC_NUMERIC, "C");

    InstallCrashReportWriter();
    InstallDebugLogIfPresent();

    const QString candidatePath = CandidatePathFromArguments(arguments);
    // A file name is bytes; one that is not in the locale's encoding has no
    // faithful text form and is named to the student, never opened.
    const QByteArray candidateBytes = argc == 2 ? QByteArray(argv[1]) : QByteArray();
    const bool representable = QFile::encodeName(candidatePath) == candidateBytes;
    if (representable && FileExists(candidatePath)) {
        SetAppValue(ValueNames::kVideoPath, candidatePath);
    } else if (!candidatePath.isEmpty()) {
        qDebug() << "the file of the command line cannot be read:" << candidatePath;
        SetAppValue(ValueNames::kUnreadableVideoPath, candidatePath);
    }

    QScopedPointer<SingleInstance> instance(new SingleInstance);
    if (!instance->Claim()) {
        SingleInstance::SendHandOverDatagram(
            representable ? SingleInstance::HandOverDatagram(candidatePath) : candidateBytes,
            instance->RunningClientPort());
        return 0;
    }

    QApplication::setQuitOnLastWindowClosed(true);
    StartupProfile::Mark("single instance claimed");

    QScopedPointer<QTranslator> translator(new QTranslator);
    if (!LoadTranslation(*translator))
        return 1;
    if (!LoadStyleSheet(app))
        return 1;
    ApplyGlobalWebSettings();
    if (!EnsureDataFolder())
        return 1;
    StartupProfile::Mark("translation, style sheet, data folder");

    if (UpdaterLibrary::Load())
        UpdaterLibrary::StartWatcher();
    StartupProfile::Mark("updater library loaded and watching");

    SetAppValue(ValueNames::kRelogin, false);
    // The one link from saved settings to the download engine: with the limit
    // on, every save (the first at login) hands the limits to the process-wide
    // queue, which is made on first use. The store itself never sees the queue.
    SetSpeedLimitSink([](int uploadBytesPerSecond, int downloadBytesPerSecond) {
        DownloadQueue::Instance()->SetSpeedLimit(uploadBytesPerSecond, downloadBytesPerSecond);
    });

    // The login dialog opens the shared database and a login the user's: a
    // damaged file found on the way is replaced, and the student is told.
    DatabaseResetNotice databaseResetNotice;

    WriteLog(QString());
    // The login dialog runs here, modally; a rejected login ends with code 0.
    QScopedPointer<LoginDialog> loginDialog(new LoginDialog);
    if (loginDialog->exec() == QDialog::Rejected)
        return 0;
    StartupProfile::Mark("login dialog closed");
    // The download engine runs from the login on, with the student's settings
    // loaded: downloads the last run left unfinished resume now, and pages
    // queue new ones through it.
    DownloadQueue::Instance();
    StartupProfile::Mark("download engine started");

    WriteLog(QString());
    SetWebPageMakers();
    // The top-level pages are made by their own folders: they hand their
    // makers to TopPageFactory before this point (placeholders until then).
    TopPageFactory::SetMaker(QStringLiteral("download"), [](QWidget *parent) { return new DownloadPage(parent); });
    TopPageFactory::SetMaker(QStringLiteral("history"), [](QWidget *parent) { return new HistoryPage(parent); });
    // The lessons after the one playing are fetched behind the student's own.
    auto *fetchAhead = new FetchAhead(DownloadQueue::Instance(), DownloadQueue::Instance());
    // Watched lessons make room when the video folder is over its quota: at
    // start-up, after each finished download and when the settings change.
    auto *tidier = new QuotaTidier(DownloadQueue::Instance(), DownloadQueue::Instance());
    tidier->TidySoon();
    SetSettingsSavedSink([tidier = QPointer<QuotaTidier>(tidier)] {
        if (tidier)
            tidier->TidySoon();
    });
    TopPageFactory::SetMaker(QStringLiteral("player"), [fetchAhead, tidier](QWidget *parent) {
        auto *page = new PlayerPage(parent);
        QObject::connect(page, &PlayerPage::lessonStarted, fetchAhead, &FetchAhead::LessonStarted);
        QObject::connect(page, &PlayerPage::lessonStarted, tidier, &QuotaTidier::LessonStarted);
        return page;
    });
    ProvideShellServices();
    QScopedPointer<MainWidget> mainWidget(new MainWidget);
    StartupProfile::Mark("main window made");
    FirstPaintReport firstPaint;
    if (StartupProfile::IsEnabled())
        mainWidget->installEventFilter(&firstPaint);
    WriteLog(QString());
    SetMainWidget(mainWidget.data());
    mainWidget->show();
    const QRect desktop = QApplication::desktop()->screenGeometry(mainWidget.data());
    mainWidget->move((desktop.width() - mainWidget->width()) / 2, (desktop.height() - mainWidget->height()) / 2);
    // The login's notice, still up for its second, stays in front of the window.
    if (QWidget *notice = loginDialog->SuccessNotice()) {
        notice->move(mainWidget->geometry().center() - QPoint(notice->width() / 2, notice->height() / 2));
        notice->raise();
    }
    WriteLog(QString());
    StartupProfile::Mark("main window shown");

    const int exitCode = app.exec();

    SetMainWidget(nullptr);
    mainWidget.reset();
    loginDialog.reset();
    translator.reset();
    instance->Release();
    instance.reset();

    if (AppValue(ValueNames::kRelogin).toBool())
        StartProgramAgain();

    RemoveDebugLog();
    return exitCode;
}
