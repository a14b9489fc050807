#pragma once

#include <QString>

namespace camloom {

// The user's documents folder, where settings ("Camloom") and recordings ("Camloom/recordings") live.
// CAMLOOM_DOCUMENTS_DIR overrides it (tests and portable set-ups). Empty when the platform names none.
QString documentsFolder();

} // namespace camloom
