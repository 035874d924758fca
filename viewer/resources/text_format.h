// text_format.h - the viewer's texts as Qt strings. Every text constant is
// UTF-8; formats are filled in the C locale, so a number reads the same
// whatever the user's locale.
#ifndef MAVO_VIEWER_TEXT_FORMAT_H
#define MAVO_VIEWER_TEXT_FORMAT_H

#include <QString>

#include "nn_text.h"

// A text constant as a QString.
inline QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// A printf format constant filled with args, as a QString (at most 255 bytes).
template <typename... Args>
QString formatText(const char *utf8Format, Args... args)
{
    char buffer[256];
    nnSnprintf(buffer, sizeof buffer, utf8Format, args...);
    return QString::fromUtf8(buffer);
}

#endif
