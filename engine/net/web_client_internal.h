// Internal to engine/net: what the native and the browser clients share.
#pragma once

#include <string>

namespace kelvo::net {

// "HTTP/1.1 404 Not Found" from the status line received, with the standard phrase where the
// server sent none.
std::string StatusText(const std::string& statusLine, long status);
// A time-out in whole milliseconds, at least 1.
long Milliseconds(float seconds);

}  // namespace kelvo::net
