// The program's diagnostics on standard error. They go through Qt's logging
// category "zarvo.loader", so QT_LOGGING_RULES turns them up or down:
// warnings show by default, "zarvo.loader.info=true" adds the path of the
// library that loaded, "zarvo.loader*=false" silences them all.
#pragma once

#include <string>

// Why the device library did not load (a warning).
void LogLoaderWarning(const std::string& text);
// What the loader did when all went well (information, off by default).
void LogLoaderInfo(const std::string& text);
