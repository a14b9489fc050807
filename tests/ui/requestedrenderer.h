#pragma once

// The viewer tests run once per renderer: two ctest registrations, one with CAMLOOM_TEST_RENDERER=software
// (offscreen) and one with CAMLOOM_TEST_RENDERER=opengl (on Xvfb). This says whether a window really draws
// with the renderer asked for, so that a silent fallback cannot pass as a run on the other one.
#include "renderersetup.h"

#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QString>

namespace camloom::test {

// Empty when the window draws as asked, or when nothing was asked.
inline QString rendererMismatch(QQuickWindow *window)
{
    const QString wanted = qEnvironmentVariable("CAMLOOM_TEST_RENDERER");
    if (wanted.isEmpty())
        return {};
    if (!window || !window->rendererInterface())
        return QStringLiteral("no renderer yet");
    const QString actual = RendererSetup::apiName(window->rendererInterface()->graphicsApi()).toLower();
    if (actual == wanted)
        return {};
    return QStringLiteral("asked for the %1 renderer, the window draws with %2").arg(wanted, actual);
}

} // namespace camloom::test
