#pragma once

#include <QString>
#include <QStringList>

namespace camloom::Redaction {

// Text with the secrets of any URL in it (user:password@, token=) and each of the given secrets as ***.
// What a child process says about an address it was given goes through this before it is logged or shown.
QString redact(QString text, const QStringList &secrets = {});

} // namespace camloom::Redaction
