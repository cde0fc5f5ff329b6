#pragma once

#include <QObject>
#include <QUrl>

class QWebFrame;
class QWebPage;

// The script object hands out the student's password and starts downloads,
// so only the school's own pages may see it: documents whose scheme, host and
// port are those of the school server's base address, and the embedded
// offline page. Every frame of a view is checked on its own, so a foreign
// frame inside a school page, or a school view that navigated elsewhere,
// gets nothing.
class BridgeOrigin : public QObject
{
    Q_OBJECT
public:
    // Watches the child frames the page creates from now on; the page's main
    // frame is the page class's own business (it calls Expose itself).
    explicit BridgeOrigin(QWebPage *page);

    static bool IsTrusted(const QUrl &url);
    // Adds the script object to the frame when its document may have it.
    static void Expose(QWebFrame *frame);

private slots:
    void FrameCreated(QWebFrame *frame);
};
