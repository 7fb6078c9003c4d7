// The page origins the engine accepts. The desktop shell serves the embedded UI
// under the first three; the shell and the engine's guard and CORS layer share
// this one list.
#pragma once

#include <array>
#include <string_view>

namespace http {

inline constexpr std::string_view kShellScheme = "tessaloop";
inline constexpr std::string_view kShellHost = "tessaloop.localhost";

inline constexpr std::array<std::string_view, 7> kAllowedOrigins = {
    "tessaloop://localhost",
    "http://tessaloop.localhost",
    "https://tessaloop.localhost",
    "http://localhost:5173",
    "http://127.0.0.1:5173",
    "http://localhost:8001",
    "http://127.0.0.1:8001",
};

}  // namespace http
