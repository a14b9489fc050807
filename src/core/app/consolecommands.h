#pragma once

#include <qcoro/qcorotask.h>

#include <QTextStream>

namespace camloom {

class AppContainer;

// Commands that run without a window; each returns the process's exit code.
namespace ConsoleCommands {

QCoro::Task<int> listDevices(AppContainer &container, QTextStream &out);

} // namespace ConsoleCommands

} // namespace camloom
