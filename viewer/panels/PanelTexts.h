// PanelTexts.h - the texts of the side panels, Japanese source texts of
// their translations (context "mavo"), shown through text() / formatText().
#ifndef MAVO_VIEWER_PANELS_PANELTEXTS_H
#define MAVO_VIEWER_PANELS_PANELTEXTS_H

#include <QtGlobal>

// The contribution panel: its title (also its View entry) and its hint.
inline constexpr char kTextPanelWhyTitle[] = QT_TRANSLATE_NOOP("mavo", "この値の理由");
inline constexpr char kTextPanelWhyMenu[] = QT_TRANSLATE_NOOP("mavo", "この値の理由(&W)");
inline constexpr char kTextPanelWhyHint[] = QT_TRANSLATE_NOOP("mavo", "中間層か出力層のノードを選ぶと、その和の内訳が出ます");
// Node names: filled with the node's number within its layer, from 1.
inline constexpr char kFormatPanelInputNode[] = QT_TRANSLATE_NOOP("mavo", "入力 %u");
inline constexpr char kFormatPanelHiddenNode[] = QT_TRANSLATE_NOOP("mavo", "中間 %u");
inline constexpr char kFormatPanelOutputNode[] = QT_TRANSLATE_NOOP("mavo", "出力 %u");
// The figures of the node: the threshold, the sum (every digit) and the activation.
inline constexpr char kFormatPanelThreshold[] = QT_TRANSLATE_NOOP("mavo", "閾値: %.17g");
inline constexpr char kFormatPanelSum[] = QT_TRANSLATE_NOOP("mavo", "和: %.17g");
inline constexpr char kFormatPanelActivation[] = QT_TRANSLATE_NOOP("mavo", "出力値: %.17g");
// Shown when the products no longer add up to the sum: the weights have
// changed since the last forward pass (a training step changes them after it).
inline constexpr char kFormatPanelStale[] = QT_TRANSLATE_NOOP("mavo", "今の重みでは和は %.17g (最後の順伝播の後に重みが変わりました)");
// Headings of the two bar charts.
inline constexpr char kTextPanelTerms[] = QT_TRANSLATE_NOOP("mavo", "和の内訳 (活性値 × 重み、大きい順)");
inline constexpr char kTextPanelSensitivity[] = QT_TRANSLATE_NOOP("mavo", "入力への感度 (偏微分、大きい順)");
// The threshold's bar among the products.
inline constexpr char kTextPanelThresholdBar[] = QT_TRANSLATE_NOOP("mavo", "閾値");

// The View entry that highlights the links whose weights changed most at the
// last progress call.
inline constexpr char kTextViewWeightChanges[] = QT_TRANSLATE_NOOP("mavo", "重みの変化を強調(&C)");

#endif // MAVO_VIEWER_PANELS_PANELTEXTS_H
