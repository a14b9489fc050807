/*
 * Hands the registry three named callbacks, each of which, when it is called, creates the Qt
 * implementation of one facility and moves it into the registry it was given, which then owns it
 * through a unique_ptr.
 */
#include "facilities.h"

#include "platform/platformregistry.h"
#include "platform/qtwindowmanager.h"
#include "platform/screeninfo.h"
#include "platform/urllauncher.h"

namespace camloom {

void registerPlatformFacilities(PlatformRegistry &registry)
{
    registry.registerFacility(QStringLiteral("screen information"),
                              [](PlatformRegistry &r) { r.setScreenInfo(std::make_unique<QtScreenInfo>()); });
    registry.registerFacility(QStringLiteral("URL launcher"), [](PlatformRegistry &r) {
        r.setUrlLauncher(std::make_unique<QtUrlLauncher>());
    });
    registry.registerFacility(QStringLiteral("window manager"), [](PlatformRegistry &r) {
        r.setWindowManager(std::make_unique<QtWindowManager>());
    });
}

} // namespace camloom
