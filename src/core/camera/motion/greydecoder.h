#pragma once

#include "motiondetector.h"

#include <QByteArray>

namespace camloom {

// Decodes a JPEG straight into a small grey picture: only the brightness, at the largest of libjpeg's
// reduced scales (1/8 to 1) that keeps it at most maxWidth wide. At 1/8 libjpeg uses each block's average
// alone, so a 1280-wide frame costs a small part of a full decode and already comes out 160 wide.
namespace GreyDecoder {

constexpr int DefaultWidth = 160;

// A null picture for bytes that are no readable JPEG.
GreyPicture decode(const QByteArray &jpeg, int maxWidth = DefaultWidth);

} // namespace GreyDecoder

} // namespace camloom
