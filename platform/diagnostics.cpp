/*
 * Converts loader messages from UTF-8 to QString and logs them without the quotes Qt would put
 * around strings.
 */
#include "platform/diagnostics.h"

#include <QLoggingCategory>
#include <QString>

namespace {
Q_LOGGING_CATEGORY(loaderCategory, "zarvo.loader", QtWarningMsg)
}

void LogLoaderWarning(const std::string& text) {
    qCWarning(loaderCategory).noquote() << QString::fromStdString(text);
}

void LogLoaderInfo(const std::string& text) { qCInfo(loaderCategory).noquote() << QString::fromStdString(text); }
