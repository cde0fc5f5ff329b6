#include "player/movie/MovieVideoWidget.h"

#include "player/movie/MpvCore.h"

#include <QDebug>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <mpv/client.h>
#include <mpv/render_gl.h>

namespace {

void *ProcAddress(void *, const char *name)
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void *>(context->getProcAddress(QByteArray(name))) : nullptr;
}

void RenderUpdate(void *widget)
{
    // On one of mpv's threads.
    QMetaObject::invokeMethod(static_cast<QObject *>(widget), "UpdateRequested", Qt::QueuedConnection);
}

} // namespace

MovieVideoWidget::MovieVideoWidget(MpvCore *core, QWidget *parent)
    : QOpenGLWidget(parent)
    , m_core(core)
{
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
}

MovieVideoWidget::~MovieVideoWidget()
{
    ReleaseRenderer();
}

void MovieVideoWidget::ReleaseRenderer()
{
    FreeRenderContext();
    m_core = nullptr;
}

void MovieVideoWidget::FreeRenderContext()
{
    if (!m_render)
        return;
    makeCurrent();
    mpv_render_context_set_update_callback(m_render, nullptr, nullptr);
    mpv_render_context_free(m_render);
    m_render = nullptr;
    doneCurrent();
}

void MovieVideoWidget::initializeGL()
{
    if (!m_core || !m_core->IsValid() || m_render)
        return;
    // A context that goes away (the widget moved to another window without
    // shared contexts) takes the renderer with it.
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &MovieVideoWidget::FreeRenderContext,
        Qt::UniqueConnection);
    mpv_opengl_init_params glParams {};
    glParams.get_proc_address = ProcAddress;
    int advanced = 0;
    mpv_render_param params[] = {
        { MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(MPV_RENDER_API_TYPE_OPENGL) },
        { MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &glParams },
        { MPV_RENDER_PARAM_ADVANCED_CONTROL, &advanced },
        { MPV_RENDER_PARAM_INVALID, nullptr },
    };
    const int result = mpv_render_context_create(&m_render, m_core->Handle(), params);
    if (result < 0) {
        qDebug() << "Movie: no renderer:" << mpv_error_string(result);
        m_render = nullptr;
        return;
    }
    mpv_render_context_set_update_callback(m_render, RenderUpdate, this);
    if (m_hadRenderer) {
        // The old renderer took the video track with it (the widget moved to
        // another window without shared contexts): select it again.
        qDebug() << "Movie: renderer recreated; selecting the video again";
        m_core->Command({ QStringLiteral("set"), QStringLiteral("vid"), QStringLiteral("no") });
        m_core->Command({ QStringLiteral("set"), QStringLiteral("vid"), QStringLiteral("auto") });
    }
    m_hadRenderer = true;
}

void MovieVideoWidget::paintGL()
{
    if (!m_render) {
        QOpenGLContext::currentContext()->functions()->glClearColor(0, 0, 0, 1);
        QOpenGLContext::currentContext()->functions()->glClear(GL_COLOR_BUFFER_BIT);
        return;
    }
    const qreal ratio = devicePixelRatioF();
    mpv_opengl_fbo fbo {};
    fbo.fbo = int(defaultFramebufferObject());
    fbo.w = int(width() * ratio);
    fbo.h = int(height() * ratio);
    int flip = 1;
    mpv_render_param params[] = {
        { MPV_RENDER_PARAM_OPENGL_FBO, &fbo },
        { MPV_RENDER_PARAM_FLIP_Y, &flip },
        { MPV_RENDER_PARAM_INVALID, nullptr },
    };
    mpv_render_context_render(m_render, params);
    if (m_framePending) {
        m_framePending = false;
        emit frameShown();
    }
}

void MovieVideoWidget::UpdateRequested()
{
    if (!m_render)
        return;
    if (mpv_render_context_update(m_render) & MPV_RENDER_UPDATE_FRAME) {
        m_framePending = true;
        update();
    }
}

void MovieVideoWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit doubleClicked();
    QOpenGLWidget::mouseDoubleClickEvent(event);
}
