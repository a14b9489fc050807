#include "consolecommands.h"

#include "appcontainer.h"
#include "camera/cameraservice.h"

namespace camloom::ConsoleCommands {

QCoro::Task<int> listDevices(AppContainer &container, QTextStream &out)
{
    // The same enumeration the window runs, placeholders included, so a script sees what a user would.
    const QList<CameraDevice> devices = co_await container.cameras()->enumerateDevices();
    for (const CameraDevice &device : devices)
        out << device.id << '\t' << device.name << '\n';
    out.flush();
    co_return 0;
}

} // namespace camloom::ConsoleCommands
