#include "app/appoptions.h"
#include "camloomapp.h"
#include "facilities.h"
#include "platform/platformregistry.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QStringList>

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const camloom::AppOptions options = camloom::AppOptions::parse(arguments);

    if (!options.needsWindow()) {
        QCoreApplication app(argc, argv);
        return camloom::runConsole(app, options);
    }
    camloom::exitCleanlyWithoutDisplay();
    QGuiApplication app(argc, argv);
    camloom::PlatformRegistry platform;
    camloom::registerPlatformFacilities(platform);
    return camloom::runWindow(app, options, &platform);
}
