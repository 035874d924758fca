// text_format.h - the viewer's texts as Qt strings in the current language.
// Every text constant is UTF-8 and Japanese, the source text of its
// translation (context "mavo"); a text without a translation in the language
// installed comes back as it is. Formats are translated first and then filled
// in the C locale, so a number reads the same whatever the user's locale.
#ifndef MAVO_VIEWER_TEXT_FORMAT_H
#define MAVO_VIEWER_TEXT_FORMAT_H

#include <QCoreApplication>
#include <QString>

#include "nn_text.h"

// The translation context of every viewer text.
inline constexpr char kTextContext[] = "mavo";

// A text constant in the current language.
inline QString text(const char *utf8)
{
    return QCoreApplication::translate(kTextContext, utf8);
}

// A printf format constant in the current language, filled with args (at
// most 255 bytes).
template <typename... Args>
QString formatText(const char *utf8Format, Args... args)
{
    const QByteArray format = text(utf8Format).toUtf8();
    char buffer[256];
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
#endif
    nnSnprintf(buffer, sizeof buffer, format.constData(), args...);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
    return QString::fromUtf8(buffer);
}

#endif
