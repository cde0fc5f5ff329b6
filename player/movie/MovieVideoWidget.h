#pragma once

#include <QOpenGLWidget>

struct mpv_render_context;
class MpvCore;

// The picture: mpv's render API drawing into this widget's framebuffer.
class MovieVideoWidget : public QOpenGLWidget
{
    Q_OBJECT
public:
    MovieVideoWidget(MpvCore *core, QWidget *parent = nullptr);
    ~MovieVideoWidget() override;

    // Frees the renderer while the core still exists; the widget then stays
    // black. Called before the core goes.
    void ReleaseRenderer();
    // Makes the renderer now, even while the widget has never been shown
    // (another page in front, the window minimised): mpv's video output gives
    // up on the picture of a file loaded before it has one. False when no
    // OpenGL context can be made.
    bool PrepareRenderer();

signals:
    // A new video frame reached the screen.
    void frameShown();
    void doubleClicked();

protected:
    void initializeGL() override;
    void paintGL() override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private slots:
    void UpdateRequested();
    void ContextGoing();

private:
    void FreeRenderContext();
    bool IsOnScreen() const;
    void SkipFrame();

    MpvCore *m_core;
    mpv_render_context *m_render = nullptr;
    bool m_framePending = false;
    bool m_hadRenderer = false;
};
