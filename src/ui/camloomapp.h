#pragma once

#include <QtCore/qglobal.h>

#if defined(CAMLOOM_APP_LIBRARY)
#define CAMLOOM_APP_EXPORT Q_DECL_EXPORT
#else
#define CAMLOOM_APP_EXPORT Q_DECL_IMPORT
#endif

class QCoreApplication;
class QGuiApplication;

namespace camloom {

struct AppOptions;
class PlatformRegistry;

// The App library's entries. The host creates the application object and calls exactly one of them.
CAMLOOM_APP_EXPORT int runConsole(QCoreApplication &app, const AppOptions &options);
// The window entry uses the host's registered facilities where there are any; without a registry (or for a
// facility that failed to register) it uses the built-in Qt ones.
CAMLOOM_APP_EXPORT int runWindow(QGuiApplication &app, const AppOptions &options,
                                 PlatformRegistry *platform = nullptr);

// Qt aborts with a core dump when it cannot reach a display; say so in one line and exit 2 instead.
CAMLOOM_APP_EXPORT void exitCleanlyWithoutDisplay();

} // namespace camloom
