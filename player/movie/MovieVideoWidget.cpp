#include "player/movie/MovieVideoWidget.h"

#include "player/movie/MpvCore.h"

#include <QDebug>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QTimer>
#include <QWindow>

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

bool MovieVideoWidget::PrepareRenderer()
{
    if (m_render)
        return true;
    if (!m_core || !m_core->IsValid())
        return false;
    // Grabbing the framebuffer makes the widget's OpenGL context (and so the
    // renderer, in initializeGL) without the widget being on screen.
    grabFramebuffer();
    if (!m_render)
        qDebug() << "Movie: no renderer could be made; the video will have no picture";
    return m_render != nullptr;
}

void MovieVideoWidget::ContextGoing()
{
    FreeRenderContext();
    // A hidden widget gets no new context until it is shown again; a video
    // loaded meanwhile needs one.
    if (m_core)
        QTimer::singleShot(0, this, [this] {
            if (m_core && !m_render && !isVisible())
                PrepareRenderer();
        });
}

void MovieVideoWidget::initializeGL()
{
    if (!m_core || !m_core->IsValid() || m_render)
        return;
    // A context that goes away (the widget moved to another window without
    // shared contexts) takes the renderer with it.
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &MovieVideoWidget::ContextGoing,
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
    if (!(mpv_render_context_update(m_render) & MPV_RENDER_UPDATE_FRAME))
        return;
    if (IsOnScreen()) {
        m_framePending = true;
        update();
    } else {
        SkipFrame();
    }
}

bool MovieVideoWidget::IsOnScreen() const
{
    const QWindow *handle = window()->windowHandle();
    return isVisible() && handle && handle->isExposed();
}

void MovieVideoWidget::SkipFrame()
{
    // No paint comes for a picture nobody sees, and mpv waits for each frame
    // to be rendered before it shows the next: without this a lesson behind
    // another page would crawl along at a few frames a second.
    makeCurrent();
    mpv_opengl_fbo fbo {};
    fbo.fbo = int(defaultFramebufferObject());
    fbo.w = qMax(1, width());
    fbo.h = qMax(1, height());
    int skip = 1;
    mpv_render_param params[] = {
        { MPV_RENDER_PARAM_OPENGL_FBO, &fbo },
        { MPV_RENDER_PARAM_SKIP_RENDERING, &skip },
        { MPV_RENDER_PARAM_INVALID, nullptr },
    };
    mpv_render_context_render(m_render, params);
    doneCurrent();
}

void MovieVideoWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit doubleClicked();
    QOpenGLWidget::mouseDoubleClickEvent(event);
}
