#pragma once

#include <QString>

#include <string_view>

namespace camloom {

// The share's access credential: 128 random bits from the system's secure generator, written as
// base64url without padding (22 characters), so it can ride in a URL and a cookie unescaped.
namespace ShareToken {

constexpr int Bytes = 16;
constexpr int Length = 22;

QString generate();

// A stored token is used only when it still has the strength of a generated one; anything else
// (edited by hand, truncated) is replaced.
bool isUsable(const QString &token);

// Compares without an early exit, so the time taken does not tell how much of a guess was right.
bool matches(std::string_view given, std::string_view expected);

} // namespace ShareToken

} // namespace camloom
