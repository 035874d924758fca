// texts.h - every user-visible text of the viewer, once, as a named constant.
//
// The strings are UTF-8 (the source character set) and Japanese: they are the
// source texts of the translations in viewer/i18n/ (context "mavo"). Turn one
// into the QString of the current language with text() or formatText() of
// text_format.h, never with QString::fromUtf8, or it stays Japanese. Printf
// formats are filled with nnSnprintf so the decimal point is always a full
// stop, whatever the user's locale.
#ifndef MAVO_VIEWER_TEXTS_H
#define MAVO_VIEWER_TEXTS_H

#include <QtGlobal>

// ---- main window (template 129) ----
inline constexpr char kTextCaption[] = "mavo";
inline constexpr char kTextAbout[] = QT_TRANSLATE_NOOP("mavo", "mavo バージョン 1.0");

// ---- menu 130: the three pop-ups and the About item of the menu bar ----
inline constexpr char kTextMenuFile[] = QT_TRANSLATE_NOOP("mavo", "ファイル(&F)");
inline constexpr char kTextMenuEvaluate[] = QT_TRANSLATE_NOOP("mavo", "評価(&E)");
inline constexpr char kTextMenuTraining[] = QT_TRANSLATE_NOOP("mavo", "学習(&T)");
inline constexpr char kTextMenuAbout[] = QT_TRANSLATE_NOOP("mavo", "バージョン情報(&A)...");

// ---- menu 130: the entries of the pop-ups ----
inline constexpr char kTextMenuFileNew[] = QT_TRANSLATE_NOOP("mavo", "新規作成(&C)...");
inline constexpr char kTextMenuFileLoad[] = QT_TRANSLATE_NOOP("mavo", "ファイルから読込(&L)...");
inline constexpr char kTextMenuFileSave[] = QT_TRANSLATE_NOOP("mavo", "ファイルに保存(&S)...");
inline constexpr char kTextMenuFileImportCsv[] = QT_TRANSLATE_NOOP("mavo", "CSVファイルからインポート(&I)...");
inline constexpr char kTextMenuFileExportCsv[] = QT_TRANSLATE_NOOP("mavo", "CSVファイルにエクスポート(&E)...");
inline constexpr char kTextMenuFileSaveCTable[] = QT_TRANSLATE_NOOP("mavo", "C言語テーブルを保存(&G)...");
// Beyond menu 130: the C table with test vectors after it, and its dialog.
inline constexpr char kTextMenuFileSaveCTableTests[] = QT_TRANSLATE_NOOP("mavo", "テスト付きC言語テーブルを保存(&T)...");
inline constexpr char kTextCTableTestsTitle[] = QT_TRANSLATE_NOOP("mavo", "テスト付きC言語テーブル");
inline constexpr char kTextCTableTestsCount[] = QT_TRANSLATE_NOOP("mavo", "テストベクトルの数(&N):");
inline constexpr char kTextCTableTestsSpread[] = QT_TRANSLATE_NOOP("mavo", "入力は 0 から 1 に散らした値(&S)");
inline constexpr char kTextCTableTestsFromFile[] = QT_TRANSLATE_NOOP("mavo", "入力はデータファイルの先頭のパターン(&D):");
inline constexpr char kTextCTableTestsBrowse[] = QT_TRANSLATE_NOOP("mavo", "参照(&B)...");
inline constexpr char kTextMenuFileExit[] = QT_TRANSLATE_NOOP("mavo", "アプリケーションを終了(&X)");
inline constexpr char kTextMenuEvaluateFile[] = QT_TRANSLATE_NOOP("mavo", "ファイルを評価(&F)...");
inline constexpr char kTextMenuTrainFromFile[] = QT_TRANSLATE_NOOP("mavo", "ファイルから学習(&F)...");
inline constexpr char kTextMenuTrainRandomize[] = QT_TRANSLATE_NOOP("mavo", "学習内容を乱数で初期化(&I)...");

// ---- the Edit and View menus ----
inline constexpr char kTextMenuEdit[] = QT_TRANSLATE_NOOP("mavo", "編集(&D)");
inline constexpr char kTextMenuEditUndo[] = QT_TRANSLATE_NOOP("mavo", "元に戻す(&U)");
inline constexpr char kTextMenuView[] = QT_TRANSLATE_NOOP("mavo", "表示(&V)");
inline constexpr char kTextMenuViewLinksAll[] = QT_TRANSLATE_NOOP("mavo", "すべてのリンクを描く(&A)");
inline constexpr char kTextMenuViewLinksFaint[] = QT_TRANSLATE_NOOP("mavo", "選択外のリンクを薄く描く(&F)");
inline constexpr char kTextMenuViewLinksSelected[] = QT_TRANSLATE_NOOP("mavo", "選択したノードのリンクだけ描く(&S)");
// What Undo takes back, by the command that changed the network.
inline constexpr char kTextChangeNew[] = QT_TRANSLATE_NOOP("mavo", "新規作成");
inline constexpr char kTextChangeLoad[] = QT_TRANSLATE_NOOP("mavo", "読込");
inline constexpr char kTextChangeImport[] = QT_TRANSLATE_NOOP("mavo", "インポート");
inline constexpr char kTextChangeRandomize[] = QT_TRANSLATE_NOOP("mavo", "乱数で初期化");
inline constexpr char kTextChangeTraining[] = QT_TRANSLATE_NOOP("mavo", "学習");
inline constexpr char kTextChangeValue[] = QT_TRANSLATE_NOOP("mavo", "値の編集");

// ---- the window title and the questions before work is lost ----
// %1 is the file name (without its folder).
inline constexpr char kFormatTitleFile[] = QT_TRANSLATE_NOOP("mavo", "%1 — mavo");
inline constexpr char kFormatTitleModified[] = QT_TRANSLATE_NOOP("mavo", "%1* — mavo");
// The name of a changed network that has no file yet.
inline constexpr char kTextUntitled[] = QT_TRANSLATE_NOOP("mavo", "名称未設定");
// Save / Discard / Cancel; %1 is the file name, or kTextUntitled.
inline constexpr char kFormatAskSave[] = QT_TRANSLATE_NOOP("mavo", "「%1」の変更を保存しますか?");
// OK / Cancel before new random values replace a changed network.
inline constexpr char kTextAskRandomize[] =
    QT_TRANSLATE_NOOP("mavo", "学習した値が乱数で置き換えられます。よろしいですか?");

// ---- diagram (printf formats, filled with nnSnprintf) ----
// A weight label and the value of an input node.
inline constexpr char kFormatValue[] = "%5.2g";
// First line of a hidden or output node: its threshold ("閾値" is threshold).
inline constexpr char kFormatThreshold[] = QT_TRANSLATE_NOOP("mavo", "閾値:%5.2g");
// Second line of a hidden or output node: the weighted sum, then the activation.
inline constexpr char kFormatSumActivation[] = QT_TRANSLATE_NOOP("mavo", "%5.2g → %5.2g");
// Beside the edit box when its text is not wholly a number: %1 the text, %2
// the number it is read as.
inline constexpr char kFormatInputNotice[] = QT_TRANSLATE_NOOP("mavo", "'%1' は %2 と読まれます");
// The value put into the in-place edit box: six digits after the point.
inline constexpr char kFormatEditValue[] = "%f";
// The fixed-pitch face of the diagram font; it carries the Japanese glyphs.
inline constexpr char kDiagramFontFace[] = "Noto Sans Mono CJK JP";

// ---- create-network dialog (template 131) ----
inline constexpr char kTextCreateCaption[] = QT_TRANSLATE_NOOP("mavo", "ニューラルネットの作成");
inline constexpr char kTextCreateOk[] = QT_TRANSLATE_NOOP("mavo", "OK");
inline constexpr char kTextCreateCancel[] = QT_TRANSLATE_NOOP("mavo", "キャンセル");
inline constexpr char kTextCreateInput[] = QT_TRANSLATE_NOOP("mavo", "入力層");
inline constexpr char kTextCreateHidden[] = QT_TRANSLATE_NOOP("mavo", "中間層");
inline constexpr char kTextCreateOutput[] = QT_TRANSLATE_NOOP("mavo", "出力層");
inline constexpr char kTextInputLayerZero[] = QT_TRANSLATE_NOOP("mavo", "入力層に 1 以上を指定してください");
inline constexpr char kTextHiddenLayerZero[] = QT_TRANSLATE_NOOP("mavo", "中間層に 1 以上を指定してください");
inline constexpr char kTextOutputLayerZero[] = QT_TRANSLATE_NOOP("mavo", "出力層に 1 以上を指定してください");
// Our prompt for a field that is not an unsigned whole number.
inline constexpr char kTextUnsignedPrompt[] = QT_TRANSLATE_NOOP("mavo", "0 以上の整数を入力してください");
inline constexpr char kTextCreateFailed[] = QT_TRANSLATE_NOOP("mavo", "作成できませんでした");

// ---- file dialogs: filters in the "description|pattern||" notation ----
inline constexpr char kFilterParameters[] = QT_TRANSLATE_NOOP("mavo", "ニューラルネット・パラメータ(*.mvo)|*.mvo||");
inline constexpr char kFilterCsvParameters[] = QT_TRANSLATE_NOOP("mavo", "ニューラルネット・パラメータ(*.csv)|*.csv||");
inline constexpr char kFilterCTable[] = QT_TRANSLATE_NOOP("mavo", "C言語ソース(*.c)|*.c||");
inline constexpr char kFilterEvaluationData[] = QT_TRANSLATE_NOOP("mavo", "評価データ(*.csv)|*.csv||");
inline constexpr char kFilterResultData[] = QT_TRANSLATE_NOOP("mavo", "結果データ(*.csv)|*.csv||");
inline constexpr char kFilterTrainingData[] = QT_TRANSLATE_NOOP("mavo", "教育データ(*.csv)|*.csv||");

// Default extensions and the names the save dialogs propose.
inline constexpr char kExtParameters[] = ".mvo";
inline constexpr char kExtCsv[] = ".csv";
inline constexpr char kExtCTable[] = ".c";
inline constexpr char kInitialNameParameters[] = QT_TRANSLATE_NOOP("mavo", "temp.mvo");
inline constexpr char kInitialNameCsv[] = QT_TRANSLATE_NOOP("mavo", "temp.csv");
inline constexpr char kInitialNameCTable[] = QT_TRANSLATE_NOOP("mavo", "temp.c");

// ---- failure messages of the commands ----
inline constexpr char kTextLoadFailed[] = QT_TRANSLATE_NOOP("mavo", "読み込めませんでした");
inline constexpr char kTextSaveFailed[] = QT_TRANSLATE_NOOP("mavo", "保存できませんでした");
inline constexpr char kTextImportFailed[] = QT_TRANSLATE_NOOP("mavo", "インポートできませんでした");
inline constexpr char kTextExportFailed[] = QT_TRANSLATE_NOOP("mavo", "エクスポートできませんでした");
inline constexpr char kTextCTableFailed[] = QT_TRANSLATE_NOOP("mavo", "テーブルが保存できませんでした");
inline constexpr char kTextCTableTestsReadFailed[] = QT_TRANSLATE_NOOP("mavo", "テストの入力が読めませんでした");
inline constexpr char kTextEvaluateFailed[] = QT_TRANSLATE_NOOP("mavo", "評価できませんでした");
inline constexpr char kTextTrainFailed[] = QT_TRANSLATE_NOOP("mavo", "学習できませんでした");

// ---- why a reader refused a file: the second line of a failure box ----
// %1, %2, ... are the numbers of the reason, in the order of nn_report.h.
inline constexpr char kTextReasonNoFile[] = QT_TRANSLATE_NOOP("mavo", "ファイルが指定されていません");
inline constexpr char kFormatReasonCannotOpen[] = QT_TRANSLATE_NOOP("mavo", "開けません: %1");
inline constexpr char kFormatReasonCannotRead[] = QT_TRANSLATE_NOOP("mavo", "読めません: %1");
inline constexpr char kFormatReasonCannotWrite[] = QT_TRANSLATE_NOOP("mavo", "書き込めません: %1");
inline constexpr char kTextReasonOutOfMemory[] = QT_TRANSLATE_NOOP("mavo", "メモリが足りません");
inline constexpr char kTextReasonEmpty[] = QT_TRANSLATE_NOOP("mavo", "ファイルが空です: 見出しの行がありません");
inline constexpr char kFormatReasonLineTooLong[] = QT_TRANSLATE_NOOP("mavo", "行が %1 バイトより長く、ここに要る行の長さを超えています");
inline constexpr char kFormatReasonShortHeader[] = QT_TRANSLATE_NOOP("mavo", "見出しの値が %1 個です。%2 個必要です");
inline constexpr char kFormatReasonCountZero[] = QT_TRANSLATE_NOOP("mavo", "%1の数が 0 です");
inline constexpr char kFormatReasonCountTooLarge[] = QT_TRANSLATE_NOOP("mavo", "%1 (%2): %3 を超えています");
inline constexpr char kFormatReasonInputs[] = QT_TRANSLATE_NOOP("mavo", "ネットワークの入力は %1 個ですが、ファイルでは %2 個です");
inline constexpr char kFormatReasonOutputs[] = QT_TRANSLATE_NOOP("mavo", "ネットワークの出力は %1 個ですが、ファイルでは %2 個です");
inline constexpr char kFormatReasonTableTooLarge[] = QT_TRANSLATE_NOOP("mavo", "%2 個の値の %1 パターンは表として大きすぎます");
inline constexpr char kTextReasonTolerancesMissing[] = QT_TRANSLATE_NOOP("mavo", "許容誤差の行がありません: ファイルが見出しで終わっています");
inline constexpr char kFormatReasonShortTolerances[] = QT_TRANSLATE_NOOP("mavo", "許容誤差の値が %1 個です。出力ごとに 1 個、%2 個必要です");
inline constexpr char kFormatReasonPatternMissing[] = QT_TRANSLATE_NOOP("mavo", "パターン %1 がありません: 予告された %3 個のうち %2 個でファイルが終わっています");
inline constexpr char kFormatReasonShortPattern[] = QT_TRANSLATE_NOOP("mavo", "パターン %1 の値が %2 個です。%3 個必要です");
inline constexpr char kTextReasonBadMagic[] = QT_TRANSLATE_NOOP("mavo", "パラメータファイルではありません (MAVO の印がありません)");
inline constexpr char kFormatReasonCutOff[] = QT_TRANSLATE_NOOP("mavo", "途中で切れています: %1 バイト必要ですが、%2 バイトしかありません");
inline constexpr char kFormatReasonTooManyNodes[] = QT_TRANSLATE_NOOP("mavo", "ノードが %1 個になり、4294967295 を超えます");
inline constexpr char kFormatReasonTooManyWeights[] = QT_TRANSLATE_NOOP("mavo", "重みが %1 個になり、4294967295 を超えます");
inline constexpr char kFormatReasonImageTooLarge[] = QT_TRANSLATE_NOOP("mavo", "大きさ %2, %3, %4 のパラメータは %1 バイトになり、4294967295 を超えます");
inline constexpr char kFormatReasonLineMissing[] = QT_TRANSLATE_NOOP("mavo", "%1の行の前でファイルが終わっています");
inline constexpr char kFormatReasonEmptyLine[] = QT_TRANSLATE_NOOP("mavo", "%1の行が空です");
inline constexpr char kFormatReasonShortRow[] = QT_TRANSLATE_NOOP("mavo", "%1の行の値が見出しの後に %2 個です。%3 個必要です");
inline constexpr char kTextReasonOutputIsInput[] = QT_TRANSLATE_NOOP("mavo", "入力ファイルそのものです。別の結果ファイルを選んでください");
inline constexpr char kFormatReasonDiverged[] = QT_TRANSLATE_NOOP("mavo", "%1 回目で発散しました: 重みが有限の数でなくなりました (学習率 %2, %3)");
inline constexpr char kTextCountInputs[] = QT_TRANSLATE_NOOP("mavo", "入力");
inline constexpr char kTextCountHidden[] = QT_TRANSLATE_NOOP("mavo", "中間ノード");
inline constexpr char kTextCountOutputs[] = QT_TRANSLATE_NOOP("mavo", "出力");
inline constexpr char kTextCountPatterns[] = QT_TRANSLATE_NOOP("mavo", "パターン");
inline constexpr char kTextSectionSizes[] = QT_TRANSLATE_NOOP("mavo", "大きさ");
inline constexpr char kFormatSectionInputWeights[] = QT_TRANSLATE_NOOP("mavo", "入力 %1 の重み");
inline constexpr char kTextSectionHiddenThresholds[] = QT_TRANSLATE_NOOP("mavo", "中間層の閾値");
inline constexpr char kFormatSectionHiddenWeights[] = QT_TRANSLATE_NOOP("mavo", "中間ノード %1 の重み");
inline constexpr char kTextSectionOutputThresholds[] = QT_TRANSLATE_NOOP("mavo", "出力層の閾値");

// ---- training report ----
// Filled with the epoch count and kTextTrainCompleted or kTextTrainStopped.
inline constexpr char kFormatTrainReport[] = QT_TRANSLATE_NOOP("mavo", "%d 回で学習を%sしました");
inline constexpr char kTextTrainCompleted[] = QT_TRANSLATE_NOOP("mavo", "完了");
inline constexpr char kTextTrainStopped[] = QT_TRANSLATE_NOOP("mavo", "中止");

// ---- the window that watches a training run ----
inline constexpr char kTextProgressCaption[] = QT_TRANSLATE_NOOP("mavo", "学習の経過");
// Filled with the epochs trained so far.
inline constexpr char kFormatProgressEpochs[] = QT_TRANSLATE_NOOP("mavo", "学習回数: %d 回");
// Filled with the epochs per second since the run began.
inline constexpr char kFormatProgressRate[] = QT_TRANSLATE_NOOP("mavo", "速さ: 毎秒 %.0f 回");
// Filled with the hours, minutes and seconds since the run began.
inline constexpr char kFormatProgressElapsed[] = QT_TRANSLATE_NOOP("mavo", "経過時間: %d:%02d:%02d");
// Filled with the largest output error of the last tolerance test.
inline constexpr char kFormatProgressLargestError[] = QT_TRANSLATE_NOOP("mavo", "最大誤差: %.6g");
// Filled with the mean squared error of the last test over every pattern and output.
inline constexpr char kFormatProgressMeanSquared[] = QT_TRANSLATE_NOOP("mavo", "平均二乗誤差: %.6g");
// Shown while a modal box (About, for one) holds the run.
inline constexpr char kTextProgressPaused[] = QT_TRANSLATE_NOOP("mavo", "一時停止中");
// The key of the two curves of the error plot.
inline constexpr char kTextProgressKeyLargest[] = QT_TRANSLATE_NOOP("mavo", "最大");
inline constexpr char kTextProgressKeySquared[] = QT_TRANSLATE_NOOP("mavo", "平均二乗");
// Filled with the failing patterns and all patterns of the last test.
inline constexpr char kFormatProgressFailed[] = QT_TRANSLATE_NOOP("mavo", "不合格のパターン: %u / %u");
// Followed by the failing patterns of each output, in output order.
inline constexpr char kTextProgressPerOutput[] = QT_TRANSLATE_NOOP("mavo", "出力ごとの不合格:");
// Stands for the outputs that the line has no room for.
inline constexpr char kTextProgressMore[] = QT_TRANSLATE_NOOP("mavo", "…");
// Titles of the two plots, of the largest error and of the failing patterns.
inline constexpr char kTextProgressPlotError[] = QT_TRANSLATE_NOOP("mavo", "最大誤差 (対数目盛)");
inline constexpr char kTextProgressPlotFailed[] = QT_TRANSLATE_NOOP("mavo", "不合格のパターン数");
// Axis labels of the plots: a power of ten, a count, an epoch count.
inline constexpr char kFormatPlotDecade[] = "1e%d";
inline constexpr char kFormatPlotCount[] = "%u";
inline constexpr char kFormatPlotEpochs[] = QT_TRANSLATE_NOOP("mavo", "%d 回");
// The button that stops the run, as a right-button press on the diagram does.
inline constexpr char kTextProgressGrid[] = QT_TRANSLATE_NOOP("mavo", "パターン×出力の合否 (緑: 許容内, 赤: 許容外)");
inline constexpr char kTextProgressGridClick[] =
    QT_TRANSLATE_NOOP("mavo", "パターン×出力の合否: 行をクリックするとそのパターンを入力します");
inline constexpr char kTextProgressStop[] = QT_TRANSLATE_NOOP("mavo", "学習を中止");
// Going back in the run, after its report: the caption of the slider, what
// it shows (a snapshot, filled with its epoch count, or the current network),
// the note on a snapshot whose values are not all finite, the button, and
// what Undo takes back.
inline constexpr char kTextReplayCaption[] =
    QT_TRANSLATE_NOOP("mavo", "経過をたどる: スライダーの位置の時点のネットワークを図と合否表に表示します");
inline constexpr char kFormatReplayEpochs[] = QT_TRANSLATE_NOOP("mavo", "学習 %d 回の時点のネットワーク");
inline constexpr char kTextReplayCurrent[] = QT_TRANSLATE_NOOP("mavo", "現在のネットワーク");
inline constexpr char kTextReplayNotFinite[] = QT_TRANSLATE_NOOP("mavo", "(有限でない値を含みます)");
inline constexpr char kTextReplayUse[] = QT_TRANSLATE_NOOP("mavo", "このネットワークを使う(&U)");
inline constexpr char kTextChangeReplay[] = QT_TRANSLATE_NOOP("mavo", "経過のネットワークを使う");
// In place of the Stop button's text from a stop request until the run ends
// at its next progress call.
inline constexpr char kTextProgressStopping[] = QT_TRANSLATE_NOOP("mavo", "中止しています...");

#endif // MAVO_VIEWER_TEXTS_H
