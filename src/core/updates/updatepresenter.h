#pragma once

#include "updateinfo.h"

namespace camloom {

// How a check shows what it found: the window's snack bar after the start-up check, a dialog after a
// manual one.
class UpdatePresenter
{
public:
    virtual ~UpdatePresenter() = default;

    virtual void showUpdateSnackBar(const UpdateInfo &info) = 0;
    virtual void showUpdateDialog(const UpdateInfo &info) = 0;
};

} // namespace camloom
