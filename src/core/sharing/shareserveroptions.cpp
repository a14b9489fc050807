/*
 * Takes the default options and replaces the port only when the environment variable parses as 0
 * to 65535.
 */
#include "shareserveroptions.h"

namespace camloom {

ShareServerOptions ShareServerOptions::forApp()
{
    ShareServerOptions options;
    bool ok = false;
    const int port = qEnvironmentVariableIntValue("CAMLOOM_SHARE_PORT", &ok);
    if (ok && port >= 0 && port <= 65535)
        options.port = port;
    return options;
}

} // namespace camloom
