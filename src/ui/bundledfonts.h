#pragma once

#include "camloomapp.h"

#include <QStringList>

namespace camloom {

// Adds the fonts shipped inside the App library (the dyslexia-friendly font) to the application's font
// database, so they work on machines that lack them. Returns the families added. Needs a
// QGuiApplication; calling it again adds nothing new.
CAMLOOM_APP_EXPORT QStringList loadBundledFonts();

} // namespace camloom
