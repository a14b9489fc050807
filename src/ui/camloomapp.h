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

// The App library's entries. The host creates the application object and calls exactly one of them.
CAMLOOM_APP_EXPORT int runConsole(QCoreApplication &app, const AppOptions &options);
CAMLOOM_APP_EXPORT int runWindow(QGuiApplication &app, const AppOptions &options);

// Qt aborts with a core dump when it cannot reach a display; say so in one line and exit 2 instead.
CAMLOOM_APP_EXPORT void exitCleanlyWithoutDisplay();

} // namespace camloom
