// Texts between the framework layer (UTF-8 in std::string) and Qt (QString).
#pragma once

#include <QString>
#include <QStringDecoder>
#include <string>
#include <string_view>

// Every character is kept, a leading U+FEFF (byte order mark) too:
// QString::fromUtf8 drops that one, so a text that starts with it, as a text
// pasted from a file may, would read back without it. Invalid bytes become
// U+FFFD.
inline QString QStringFromUtf8(std::string_view text) {
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
}

inline std::string Utf8FromQString(const QString& text) { return text.toStdString(); }
