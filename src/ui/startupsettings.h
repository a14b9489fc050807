#pragma once

class QObject;

namespace camloom {

class AppContainer;

// The settings and window steps of start-up.
namespace StartupSettings {

// Opens the settings boxes. When that fails (another Camloom holds them, the folder cannot be written)
// says why in one line on stderr and, with showDialog on a screen someone can see, in a small window,
// then returns the exit code to end with. When a file is in the way, the window offers to move it aside
// and start with default settings, and start-up goes on if the user takes that. Returns 0 when the
// settings are open.
int open(AppContainer &container, bool showDialog);

// Hands the root window to the window manager and, right after the current work of the event loop,
// starts the window service; success or failure goes to the log, and the app runs on either way.
void startWindowControl(AppContainer &container, QObject *rootObject);

} // namespace StartupSettings

} // namespace camloom
