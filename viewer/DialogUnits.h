// DialogUnits.h - dialog-template units in pixels, for the main window and
// the create dialog alike.
#ifndef MAVO_VIEWER_DIALOGUNITS_H
#define MAVO_VIEWER_DIALOGUNITS_H

#include <QFont>
#include <QFontMetrics>
#include <QRect>
#include <QString>
#include <QtGlobal>

// A rectangle of a dialog template in dialog units: x, y, width, height.
struct DialogRect {
    int x, y, width, height;
};

// Dialog units follow the dialog font: a horizontal unit is a quarter of the
// average character width, a vertical unit an eighth of the character height.
class DialogUnits {
public:
    explicit DialogUnits(const QFont &font)
    {
        const QFontMetrics metrics(font);
        const int width = metrics.horizontalAdvance(
            QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
        m_baseX = qMax(1, (width / 26 + 1) / 2);
        m_baseY = qMax(1, metrics.height());
    }

    QRect toPixels(const DialogRect &r) const
    {
        return QRect(r.x * m_baseX / 4, r.y * m_baseY / 8, r.width * m_baseX / 4,
                     r.height * m_baseY / 8);
    }

private:
    int m_baseX;
    int m_baseY;
};

// The 9-point font of the dialog templates. Its Windows face is not there, so
// the platform's own user-interface face stands in for it.
inline QFont dialogTemplateFont(QFont font)
{
    font.setPointSize(9);
    return font;
}

#endif
