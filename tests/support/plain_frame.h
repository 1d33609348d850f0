// The peer of the frame benchmarks: a plain program's frame on the same display, a window with a GL
// context that clears and swaps and nothing else.
#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/gl/gl.h"
#include "platform/window/app_window.h"

namespace zr::test {

// Frames per second of a width x height window cleared and swapped for seconds after warmUp
// seconds; driver: the SDL driver the window got.
// finish: wait for the GL to finish each frame (an offscreen surface's swap does not make the
// renderer draw what it was given; a window's does).
// copy: clear a frame buffer of the window's size instead, and copy it into the window turned upside
// down, as the engine's Present does with an identity ramp: the limit of a frame kept off screen.
inline double PlainClearAndSwap(double seconds, bool finish, std::string* driver, bool copy = false,
                                int width = 800, int height = 600, double warmUp = 1.0) {
    using Clock = std::chrono::steady_clock;
    platform::WindowSettings settings;
    settings.title = u"plain";
    settings.width = width;
    settings.height = height;
    std::string error;
    std::unique_ptr<platform::AppWindow> window = platform::AppWindow::Create(settings, &error);
    if (!window || !window->CreateGlContext(&error)) {
        std::fprintf(stderr, "plain: %s\n", error.c_str());
        return 0;
    }
    window->Show();
    *driver = window->VideoDriver();
    glViewport(0, 0, width, height);
    GLuint frameTexture = 0, frameDepth = 0, frameBuffer = 0;
    if (copy) {
        glGenTextures(1, &frameTexture);
        glBindTexture(GL_TEXTURE_2D, frameTexture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glGenRenderbuffers(1, &frameDepth);
        glBindRenderbuffer(GL_RENDERBUFFER, frameDepth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
        glGenFramebuffers(1, &frameBuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, frameTexture, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, frameDepth);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    int frames = 0;
    const auto start = Clock::now();
    auto counted = start;
    for (;;) {
        glClearColor(0.1f, 0.2f, 0.3f, 1.0f);
        if (copy) {
            glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, frameBuffer);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            glBlitFramebuffer(0, 0, width, height, 0, height, width, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
        } else {
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        }
        window->SwapBuffers();
        if (finish) glFinish();
        window->PumpEvents();
        const auto now = Clock::now();
        const double t = std::chrono::duration<double>(now - start).count();
        if (t < warmUp) {
            counted = now;
            continue;
        }
        ++frames;
        if (t >= warmUp + seconds) break;
    }
    const double fps = frames / std::chrono::duration<double>(Clock::now() - counted).count();
    if (copy) {
        glDeleteFramebuffers(1, &frameBuffer);
        glDeleteRenderbuffers(1, &frameDepth);
        glDeleteTextures(1, &frameTexture);
    }
    window->DestroyGlContext();
    return fps;
}

}  // namespace zr::test
