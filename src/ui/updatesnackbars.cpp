/*
 * Routes the prompter's snack bars to the window's controller, looked up afresh for each bar, with
 * the duration passed as a plain count.
 */
#include "updatesnackbars.h"

#include "snackbarcontroller.h"
#include "updates/updateprompter.h"

namespace camloom {

void showUpdateSnackBarsInWindow(UpdatePrompter *prompter)
{
    prompter->setSnackBarSink([](const UpdatePrompter::SnackBar &bar) {
        SnackBarController::instance()->showWithAction(bar.text, int(bar.duration.count()), bar.actionText,
                                                       bar.persistent, bar.action);
    });
}

} // namespace camloom
