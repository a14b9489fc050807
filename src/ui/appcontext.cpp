/*
 * Keeps one process-wide pointer, not owned, which is null until set.
 */
#include "appcontext.h"

namespace camloom::AppContext {

namespace {
AppContainer *current = nullptr;
}

AppContainer *container()
{
    return current;
}

void setContainer(AppContainer *container)
{
    current = container;
}

} // namespace camloom::AppContext
