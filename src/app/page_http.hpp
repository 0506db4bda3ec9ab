#pragma once
// One page request over HTTP, behind which each platform puts its own client.
#include <atomic>
#include <string>

#include "app/reglages_web.hpp"

namespace kv {

// Sends one GET for the URL on a connection of its own (no connection, cookie or
// credential shared with any other request), redirects not followed, and reads the
// whole body, which is discarded. True only when the final answer has a status from
// 200 to 299, carries no Location header, was preceded by no interim status other than
// 100, and its body arrived complete. Every failure, time limits included, is false;
// nothing is thrown. When `abandon` is given and becomes true, the request is given up
// (false) within about a second.
bool RequetePageReussie(const std::string& url, const ReglagesWeb& reglages,
                        const std::atomic<bool>* abandon = nullptr) noexcept;

}  // namespace kv
