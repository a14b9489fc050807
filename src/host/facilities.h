#pragma once

namespace camloom {

class PlatformRegistry;

// Registers the platform facilities the App library uses, in the order the window manager needs them:
// screen information, URL launcher, window manager.
void registerPlatformFacilities(PlatformRegistry &registry);

} // namespace camloom
