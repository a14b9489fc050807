#include "app/appoptions.h"
#include "app/memorypolicy.h"
#include "camera/network/networkaddress.h"
#include "camloomapp.h"
#include "facilities.h"
#include "platform/platformregistry.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QStringList>

#include <cstring>

int main(int argc, char *argv[])
{
    camloom::MemoryPolicy::apply();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const camloom::AppOptions options = camloom::AppOptions::parse(arguments);
    // Any local user can read a process's arguments: a password given to --add-camera is covered up at
    // once ("-" reads the address from standard input and never shows it at all).
    if (options.mode == camloom::AppOptions::Mode::AddCamera) {
        for (int i = 1; i < argc; ++i) {
            if (arguments.at(i) != options.cameraAddress)
                continue;
            // Its own secrets too: a password with a quote in it is not seen by the pattern alone.
            const camloom::NetworkAddress parsed = camloom::NetworkAddress::parse(arguments.at(i));
            const QByteArray shown =
                camloom::NetworkAddress::redact(arguments.at(i), parsed.secrets()).toLocal8Bit();
            const size_t length = std::strlen(argv[i]);
            std::memset(argv[i], ' ', length);
            std::memcpy(argv[i], shown.constData(), std::min(length, size_t(shown.size())));
        }
    }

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
