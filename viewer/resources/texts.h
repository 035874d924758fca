// texts.h - every user-visible text of the viewer, once, as a named constant.
//
// The strings are UTF-8 (the source character set); turn them into a QString
// with QString::fromUtf8. Printf formats are filled with nnSnprintf so the
// decimal point is always a full stop, whatever the user's locale.
#ifndef MAVO_VIEWER_TEXTS_H
#define MAVO_VIEWER_TEXTS_H

// ---- main window (template 129) ----
inline constexpr char kTextCaption[] = "mavo";
inline constexpr char kTextAbout[] = "mavo バージョン 1.0";

// ---- menu 130: the three pop-ups and the About item of the menu bar ----
inline constexpr char kTextMenuFile[] = "ファイル(&F)";
inline constexpr char kTextMenuEvaluate[] = "評価(&E)";
inline constexpr char kTextMenuTraining[] = "学習(&T)";
inline constexpr char kTextMenuAbout[] = "バージョン情報(&A)...";

// ---- menu 130: the entries of the pop-ups ----
inline constexpr char kTextMenuFileNew[] = "新規作成(&C)...";
inline constexpr char kTextMenuFileLoad[] = "ファイルから読込(&L)...";
inline constexpr char kTextMenuFileSave[] = "ファイルに保存(S)...";
inline constexpr char kTextMenuFileImportCsv[] = "CSVファイルからインポート(&I)...";
inline constexpr char kTextMenuFileExportCsv[] = "CSVファイルにエクスポート(&E)...";
inline constexpr char kTextMenuFileSaveCTable[] = "C言語テーブルを保存(&G)...";
inline constexpr char kTextMenuFileExit[] = "アプリケーションを終了(X)";
inline constexpr char kTextMenuEvaluateFile[] = "ファイルを評価(&F)...";
inline constexpr char kTextMenuTrainFromFile[] = "ファイルから学習(&F)...";
inline constexpr char kTextMenuTrainRandomize[] = "学習内容を乱数で初期化(&I)...";

// ---- diagram (printf formats, filled with nnSnprintf) ----
// A weight label and the value of an input node.
inline constexpr char kFormatValue[] = "%5.2g";
// First line of a hidden or output node: its threshold ("閾値" is threshold).
inline constexpr char kFormatThreshold[] = "閾値:%5.2g";
// Second line of a hidden or output node: the weighted sum, then the activation.
inline constexpr char kFormatSumActivation[] = "%5.2g → %5.2g";
// The value put into the in-place edit box: six digits after the point.
inline constexpr char kFormatEditValue[] = "%f";
// The fixed-pitch face of the diagram font; it carries the Japanese glyphs.
inline constexpr char kDiagramFontFace[] = "Noto Sans Mono CJK JP";

// ---- create-network dialog (template 131) ----
inline constexpr char kTextCreateCaption[] = "ニューラルネットの作成";
inline constexpr char kTextCreateOk[] = "OK";
inline constexpr char kTextCreateCancel[] = "キャンセル";
inline constexpr char kTextCreateInput[] = "入力層";
inline constexpr char kTextCreateHidden[] = "中間層";
inline constexpr char kTextCreateOutput[] = "出力層";
inline constexpr char kTextInputLayerZero[] = "入力層に 1 以上を指定してください";
inline constexpr char kTextHiddenLayerZero[] = "中間層に 1 以上を指定してください";
inline constexpr char kTextOutputLayerZero[] = "出力層に 1 以上を指定してください";
// Our prompt for a field that is not an unsigned whole number.
inline constexpr char kTextUnsignedPrompt[] = "0 以上の整数を入力してください";
inline constexpr char kTextCreateFailed[] = "作成できませんでした";

// ---- file dialogs: filters in the "description|pattern||" notation ----
inline constexpr char kFilterParameters[] = "ニューラルネット・パラメータ(*.mvo)|*.mvo||";
inline constexpr char kFilterCsvParameters[] = "ニューラルネット・パラメータ(*.csv)|*.csv||";
inline constexpr char kFilterCTable[] = "C言語ソース(*.c)|*.c||";
inline constexpr char kFilterEvaluationData[] = "評価データ(*.csv)|*.csv||";
inline constexpr char kFilterResultData[] = "結果データ(*.csv)|*.csv||";
inline constexpr char kFilterTrainingData[] = "教育データ(*.csv)|*.csv||";

// Default extensions and the names the save dialogs propose.
inline constexpr char kExtParameters[] = ".mvo";
inline constexpr char kExtCsv[] = ".csv";
inline constexpr char kExtCTable[] = ".c";
inline constexpr char kInitialNameParameters[] = "temp.mvo";
inline constexpr char kInitialNameCsv[] = "temp.csv";
inline constexpr char kInitialNameCTable[] = "temp.c";

// ---- failure messages of the commands ----
inline constexpr char kTextLoadFailed[] = "読み込めませんでした";
inline constexpr char kTextSaveFailed[] = "保存できませんでした";
inline constexpr char kTextImportFailed[] = "インポートできませんでした";
inline constexpr char kTextExportFailed[] = "エクスポートできませんでした";
inline constexpr char kTextCTableFailed[] = "テーブルが保存できませんでした";
inline constexpr char kTextEvaluateFailed[] = "評価できませんでした";
inline constexpr char kTextTrainFailed[] = "学習できませんでした";

// ---- training report ----
// Filled with the epoch count and kTextTrainCompleted or kTextTrainStopped.
inline constexpr char kFormatTrainReport[] = "%d 回で学習を%sしました";
inline constexpr char kTextTrainCompleted[] = "完了";
inline constexpr char kTextTrainStopped[] = "中止";

// ---- the window that watches a training run ----
inline constexpr char kTextProgressCaption[] = "学習の経過";
// Filled with the epochs trained so far.
inline constexpr char kFormatProgressEpochs[] = "学習回数: %d 回";
// Filled with the epochs per second since the run began.
inline constexpr char kFormatProgressRate[] = "速さ: 毎秒 %.0f 回";
// Filled with the hours, minutes and seconds since the run began.
inline constexpr char kFormatProgressElapsed[] = "経過時間: %d:%02d:%02d";
// Filled with the largest output error of the last tolerance test.
inline constexpr char kFormatProgressLargestError[] = "最大誤差: %.6g";
// Filled with the failing patterns and all patterns of the last test.
inline constexpr char kFormatProgressFailed[] = "不合格のパターン: %u / %u";
// Followed by the failing patterns of each output, in output order.
inline constexpr char kTextProgressPerOutput[] = "出力ごとの不合格:";
// Stands for the outputs that the line has no room for.
inline constexpr char kTextProgressMore[] = "…";
// Titles of the two plots, of the largest error and of the failing patterns.
inline constexpr char kTextProgressPlotError[] = "最大誤差 (対数目盛)";
inline constexpr char kTextProgressPlotFailed[] = "不合格のパターン数";
// Axis labels of the plots: a power of ten, a count, an epoch count.
inline constexpr char kFormatPlotDecade[] = "1e%d";
inline constexpr char kFormatPlotCount[] = "%u";
inline constexpr char kFormatPlotEpochs[] = "%d 回";
// The button that stops the run, as a right-button press on the diagram does.
inline constexpr char kTextProgressStop[] = "中止";

#endif // MAVO_VIEWER_TEXTS_H
