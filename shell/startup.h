// Start-up and shutdown in their fixed order.
#pragma once

#include <string>

// 1 when everything essential was created; 0 otherwise, with what failed in StartupFailure().
int Startup();
const std::string& StartupFailure();
int Shutdown();
