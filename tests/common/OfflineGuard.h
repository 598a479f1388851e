#pragma once

// The closed loopback port every test program's web client starts at (OfflineGuard.cpp); tests
// that point the client at their own service put it back here.
inline constexpr const char* offlineServiceBase = "http://127.0.0.1:9/";
