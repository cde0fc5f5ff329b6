#include "player/movie/MovieSharedContext.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QOpenGLContext>
#include <QSurfaceFormat>

// Qt's own hook for the context it would make itself (QtGui exports it; the
// web engine of Qt's own sets it the same way).
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);

namespace {
QtMessageHandler g_previousHandler = nullptr;

void dropLateAttributeWarning(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("Attribute "))
        && message.endsWith(QLatin1String("must be set before QCoreApplication is created.")))
        return;
    g_previousHandler(type, context, message);
}
} // namespace

void MovieSharedContext::AllowLater()
{
    g_previousHandler = qInstallMessageHandler(dropLateAttributeWarning);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    qInstallMessageHandler(g_previousHandler);
}

void MovieSharedContext::Ensure()
{
    if (QOpenGLContext::globalShareContext())
        return;
    QElapsedTimer elapsed;
    elapsed.start();
    // Never deleted: the windows' contexts share with it until the end, and
    // after the application object the platform that made it is gone.
    auto *context = new QOpenGLContext;
    context->setFormat(QSurfaceFormat::defaultFormat());
    if (!context->create()) {
        // The pictures still play; a move to full screen restarts the picture.
        qDebug() << "MovieSharedContext: no shared OpenGL context could be made";
        delete context;
        return;
    }
    qt_gl_set_global_share_context(context);
    qDebug() << "MovieSharedContext: shared OpenGL context made in" << elapsed.elapsed() << "ms";
}
