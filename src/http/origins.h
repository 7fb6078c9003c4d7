// The page origins the engine accepts. The desktop shell serves the embedded UI
// under the first three; the shell and the engine's guard and CORS layer share
// this one list. The engine's own origin (a page it serves itself, or a client
// that names it) is trusted at the address it really listens on, under both
// loopback names: when TESSALOOP_ENGINE_ADDR moves it off its usual port, the
// port it left may belong to another program and is no longer trusted.
#pragma once

#include <array>
#include <string_view>


namespace http {

inline constexpr std::string_view kShellScheme = "tessaloop";
inline constexpr std::string_view kShellHost = "tessaloop.localhost";

inline constexpr std::array<std::string_view, 5> kAllowedOrigins = {
    "tessaloop://localhost",
    "http://tessaloop.localhost",
    "https://tessaloop.localhost",
    "http://localhost:5173",
    "http://127.0.0.1:5173",
};

// Whether `origin` is a listed origin or the engine's own at `own_port`
// ("http://127.0.0.1:PORT", "http://localhost:PORT", "http://[::1]:PORT").
bool trusted_origin(std::string_view origin, unsigned short own_port);

}  // namespace http
