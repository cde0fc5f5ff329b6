#pragma once

#include <QWebPage>

// The document of a school page's view. The engine reports a load that a
// newer one cut short as a failed load too (at once, from inside the call
// that starts the newer one); only a real failure of the main frame's
// document (refused, unreachable, timed out) goes through the error page
// extension first. This page notes that, so that its view can tell the two.
class LoadFailureWatch : public QWebPage
{
    Q_OBJECT
public:
    explicit LoadFailureWatch(QObject *parent = nullptr);

    // The main frame's current load ended in a real failure (cleared when a
    // new load starts).
    bool MainFrameFailed() const { return m_mainFrameFailed; }

    bool supportsExtension(Extension extension) const override;
    bool extension(Extension extension, const ExtensionOption *option = nullptr,
                   ExtensionReturn *output = nullptr) override;

private:
    bool m_mainFrameFailed = false;
};
