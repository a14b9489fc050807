#pragma once

namespace camloom {

class AppContainer;

// The one container of this run, for the QML singletons' create() functions, which the engine calls
// without arguments of ours.
namespace AppContext {

AppContainer *container();
void setContainer(AppContainer *container);

} // namespace AppContext

} // namespace camloom
