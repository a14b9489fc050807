#pragma once

namespace camloom {

class UpdatePrompter;

// Shows the update check's snack bars (the start-up announcement, "No updates available.") through the
// window's snack bar host.
void showUpdateSnackBarsInWindow(UpdatePrompter *prompter);

} // namespace camloom
