#pragma once

// The OpenGL context every picture's context shares with, so that the picture
// keeps its context when it moves into its full-screen window. Qt makes it
// with the application object when Qt::AA_ShareOpenGLContexts is set before
// that: 50-300 ms of a start whose first screen shows no picture (software
// OpenGL under Xvfb is the slow end). The program sets the attribute after
// the application object instead (AllowLater), and the movie makes the
// context before its first picture (Ensure).
class MovieSharedContext
{
public:
    // Right after the application object: the attribute on, without Qt's
    // warning that it comes late (the late attribute only means that Qt
    // makes no context itself).
    static void AllowLater();

    // Makes the shared context unless it exists (the attribute was set before
    // the application object, or an earlier call). GUI thread, before the first
    // OpenGL widget of any window is made: a window's context shares with it
    // only when it exists as the window's first OpenGL widget starts.
    static void Ensure();
};
