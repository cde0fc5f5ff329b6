// Page addresses come from the pages' scripts (served by the school) and from
// the tray: any text is walked through the registered pages, and the queued
// calls it causes are delivered before the next input.
#include "shell/MainWidgetPointer.h"
#include "core/PageRegistry.h"
#include "fuzz/QuietLog.h"
#include "shell/PageRouter.h"
#include "shell/PlaceholderPage.h"

#include <QApplication>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: the offscreen platform leaves its screen behind when
    // the application ends, which would read as a leak of this target.
    new QApplication(*argc, *argv);
    QuietLog();
    auto *window = new PlaceholderPage(QStringLiteral("main"));
    SetMainWidget(window);
    for (const char *name : {"lessons", "player", "user", "download", "history", "setting"}) {
        auto *page = new PlaceholderPage(QString::fromLatin1(name), window);
        RegisterPage(page->PageName(), page);
    }
    // A registered object that is not a page, and one that is gone.
    RegisterPage(QStringLiteral("plain"), new QObject(window));
    auto *gone = new PlaceholderPage(QStringLiteral("gone"), window);
    RegisterPage(QStringLiteral("gone"), gone);
    delete gone;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    PageRouter::Route(QString::fromUtf8(reinterpret_cast<const char *>(data), int(size)));
    QCoreApplication::processEvents();
    return 0;
}
