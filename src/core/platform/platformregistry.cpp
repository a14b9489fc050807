/*
 * Holds the platform facilities by unique pointer and runs the callbacks that install them.
 * registerFacility() passes the registry itself to a callback, which can hand over an object
 * through a setter. An exception ends there as false, so the caller can go on to the next
 * facility.
 */
#include "platformregistry.h"

#include "screeninfo.h"
#include "urllauncher.h"
#include "windowmanager.h"

#include <cstdio>
#include <exception>

namespace camloom {

PlatformRegistry::PlatformRegistry() = default;
// Defined here, where the facility types are complete: unique_ptr needs the full type to delete,
// and the header only forward-declares them.
PlatformRegistry::~PlatformRegistry() = default;

bool PlatformRegistry::registerFacility(const QString &name,
                                        const std::function<void(PlatformRegistry &)> &registration)
{
    QString error;
    try {
        registration(*this);
        // Reached only when the callback returned, so a name whose callback threw isn't listed.
        m_registered.append(name);
        return true;
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("unknown error");
    }
    std::fprintf(stdout, "Error registering %s: %s. The app may not work as expected.\n", qPrintable(name),
                 qPrintable(error));
    std::fflush(stdout);
    return false;
}

void PlatformRegistry::setScreenInfo(std::unique_ptr<ScreenInfo> screenInfo)
{
    m_screenInfo = std::move(screenInfo);
}

void PlatformRegistry::setUrlLauncher(std::unique_ptr<UrlLauncher> urlLauncher)
{
    m_urlLauncher = std::move(urlLauncher);
}

void PlatformRegistry::setWindowManager(std::unique_ptr<WindowManager> windowManager)
{
    m_windowManager = std::move(windowManager);
}

} // namespace camloom
