<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="ja_JP">
<context>
    <name>mavo</name>
    <message>
        <source>mavo バージョン 1.0</source>
        <translation>mavo version 1.0</translation>
    </message>
    <message>
        <source>ファイル(&amp;F)</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>評価(&amp;E)</source>
        <translation>&amp;Evaluate</translation>
    </message>
    <message>
        <source>学習(&amp;T)</source>
        <translation>&amp;Training</translation>
    </message>
    <message>
        <source>バージョン情報(&amp;A)...</source>
        <translation>&amp;About...</translation>
    </message>
    <message>
        <source>新規作成(&amp;C)...</source>
        <translation>&amp;Create New...</translation>
    </message>
    <message>
        <source>ファイルから読込(&amp;L)...</source>
        <translation>&amp;Load from File...</translation>
    </message>
    <message>
        <source>CSVファイルからインポート(&amp;I)...</source>
        <translation>&amp;Import from CSV File...</translation>
    </message>
    <message>
        <source>CSVファイルにエクスポート(&amp;E)...</source>
        <translation>&amp;Export to CSV File...</translation>
    </message>
    <message>
        <source>C言語テーブルを保存(&amp;G)...</source>
        <translation>Save C Table (&amp;G)...</translation>
    </message>
    <message>
        <source>ファイルを評価(&amp;F)...</source>
        <translation>Evaluate a &amp;File...</translation>
    </message>
    <message>
        <source>ファイルから学習(&amp;F)...</source>
        <translation>Train from a &amp;File...</translation>
    </message>
    <message>
        <source>学習内容を乱数で初期化(&amp;I)...</source>
        <translation>&amp;Initialise with Random Values...</translation>
    </message>
    <message>
        <source>閾値:%5.2g</source>
        <translation>Thresh:%5.2g</translation>
    </message>
    <message>
        <source>%5.2g → %5.2g</source>
        <translation>%5.2g → %5.2g</translation>
    </message>
    <message>
        <source>ニューラルネットの作成</source>
        <translation>Create a Neural Network</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>入力層</source>
        <translation>Input</translation>
    </message>
    <message>
        <source>中間層</source>
        <translation>Hidden</translation>
    </message>
    <message>
        <source>出力層</source>
        <translation>Output</translation>
    </message>
    <message>
        <source>入力層に 1 以上を指定してください</source>
        <translation>Give the input layer 1 or more nodes</translation>
    </message>
    <message>
        <source>中間層に 1 以上を指定してください</source>
        <translation>Give the hidden layer 1 or more nodes</translation>
    </message>
    <message>
        <source>出力層に 1 以上を指定してください</source>
        <translation>Give the output layer 1 or more nodes</translation>
    </message>
    <message>
        <source>0 以上の整数を入力してください</source>
        <translation>Enter a whole number, 0 or more</translation>
    </message>
    <message>
        <source>作成できませんでした</source>
        <translation>The network could not be created</translation>
    </message>
    <message>
        <source>ニューラルネット・パラメータ(*.mvo)|*.mvo||</source>
        <translation>Neural network parameters (*.mvo)|*.mvo||</translation>
    </message>
    <message>
        <source>ニューラルネット・パラメータ(*.csv)|*.csv||</source>
        <translation>Neural network parameters (*.csv)|*.csv||</translation>
    </message>
    <message>
        <source>C言語ソース(*.c)|*.c||</source>
        <translation>C source (*.c)|*.c||</translation>
    </message>
    <message>
        <source>評価データ(*.csv)|*.csv||</source>
        <translation>Evaluation data (*.csv)|*.csv||</translation>
    </message>
    <message>
        <source>結果データ(*.csv)|*.csv||</source>
        <translation>Result data (*.csv)|*.csv||</translation>
    </message>
    <message>
        <source>教育データ(*.csv)|*.csv||</source>
        <translation>Training data (*.csv)|*.csv||</translation>
    </message>
    <message>
        <source>temp.mvo</source>
        <translation>temp.mvo</translation>
    </message>
    <message>
        <source>temp.csv</source>
        <translation>temp.csv</translation>
    </message>
    <message>
        <source>temp.c</source>
        <translation>temp.c</translation>
    </message>
    <message>
        <source>読み込めませんでした</source>
        <translation>The file could not be read</translation>
    </message>
    <message>
        <source>保存できませんでした</source>
        <translation>The file could not be saved</translation>
    </message>
    <message>
        <source>インポートできませんでした</source>
        <translation>The file could not be imported</translation>
    </message>
    <message>
        <source>エクスポートできませんでした</source>
        <translation>The file could not be exported</translation>
    </message>
    <message>
        <source>テーブルが保存できませんでした</source>
        <translation>The table could not be saved</translation>
    </message>
    <message>
        <source>評価できませんでした</source>
        <translation>The file could not be evaluated</translation>
    </message>
    <message>
        <source>学習できませんでした</source>
        <translation>The network could not be trained</translation>
    </message>
    <message>
        <source>%d 回で学習を%sしました</source>
        <translation>%d epochs: training %s</translation>
    </message>
    <message>
        <source>完了</source>
        <translation>completed</translation>
    </message>
    <message>
        <source>中止</source>
        <translation>stopped</translation>
    </message>
    <message>
        <source>学習の経過</source>
        <translation>Training Progress</translation>
    </message>
    <message>
        <source>学習回数: %d 回</source>
        <translation>Epochs: %d</translation>
    </message>
    <message>
        <source>速さ: 毎秒 %.0f 回</source>
        <translation>Speed: %.0f epochs per second</translation>
    </message>
    <message>
        <source>経過時間: %d:%02d:%02d</source>
        <translation>Elapsed time: %d:%02d:%02d</translation>
    </message>
    <message>
        <source>最大誤差: %.6g</source>
        <translation>Largest error: %.6g</translation>
    </message>
    <message>
        <source>不合格のパターン: %u / %u</source>
        <translation>Failing patterns: %u / %u</translation>
    </message>
    <message>
        <source>出力ごとの不合格:</source>
        <translation>Failing per output:</translation>
    </message>
    <message>
        <source>…</source>
        <translation>…</translation>
    </message>
    <message>
        <source>最大誤差 (対数目盛)</source>
        <translation>Largest error (log scale)</translation>
    </message>
    <message>
        <source>不合格のパターン数</source>
        <translation>Failing patterns</translation>
    </message>
    <message>
        <source>%d 回</source>
        <translation>%d</translation>
    </message>
    <message>
        <source>ファイルに保存(&amp;S)...</source>
        <translation>&amp;Save to File...</translation>
    </message>
    <message>
        <source>アプリケーションを終了(&amp;X)</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <source>学習を中止</source>
        <translation>Stop Training</translation>
    </message>
    <message>
        <source>編集(&amp;D)</source>
        <translation>E&amp;dit</translation>
    </message>
    <message>
        <source>元に戻す(&amp;U)</source>
        <translation>&amp;Undo</translation>
    </message>
    <message>
        <source>表示(&amp;V)</source>
        <translation>&amp;View</translation>
    </message>
    <message>
        <source>すべてのリンクを描く(&amp;A)</source>
        <translation>&amp;All Links</translation>
    </message>
    <message>
        <source>選択外のリンクを薄く描く(&amp;F)</source>
        <translation>&amp;Faint Links for Unselected Nodes</translation>
    </message>
    <message>
        <source>選択したノードのリンクだけ描く(&amp;S)</source>
        <translation>Only the &amp;Selected Node&apos;s Links</translation>
    </message>
    <message>
        <source>新規作成</source>
        <translation>New</translation>
    </message>
    <message>
        <source>読込</source>
        <translation>Load</translation>
    </message>
    <message>
        <source>インポート</source>
        <translation>Import</translation>
    </message>
    <message>
        <source>乱数で初期化</source>
        <translation>Random values</translation>
    </message>
    <message>
        <source>学習</source>
        <translation>Training</translation>
    </message>
    <message>
        <source>値の編集</source>
        <translation>Edited value</translation>
    </message>
    <message>
        <source>%1 — mavo</source>
        <translation>%1 — mavo</translation>
    </message>
    <message>
        <source>%1* — mavo</source>
        <translation>%1* — mavo</translation>
    </message>
    <message>
        <source>名称未設定</source>
        <translation>Untitled</translation>
    </message>
    <message>
        <source>「%1」の変更を保存しますか?</source>
        <translation>Save the changes to “%1”?</translation>
    </message>
    <message>
        <source>学習した値が乱数で置き換えられます。よろしいですか?</source>
        <translation>The trained values will be replaced by random values. Go on?</translation>
    </message>
    <message>
        <source>ファイルが指定されていません</source>
        <translation>no file was given</translation>
    </message>
    <message>
        <source>開けません: %1</source>
        <translation>cannot open: %1</translation>
    </message>
    <message>
        <source>読めません: %1</source>
        <translation>cannot read: %1</translation>
    </message>
    <message>
        <source>書き込めません: %1</source>
        <translation>cannot write: %1</translation>
    </message>
    <message>
        <source>メモリが足りません</source>
        <translation>out of memory</translation>
    </message>
    <message>
        <source>ファイルが空です: 見出しの行がありません</source>
        <translation>the file is empty: the header line is missing</translation>
    </message>
    <message>
        <source>行が %1 バイトより長く、ここに要る行の長さを超えています</source>
        <translation>the line is longer than %1 bytes, more than a line here can need</translation>
    </message>
    <message>
        <source>見出しの値が %1 個です。%2 個必要です</source>
        <translation>the header has %1 values, %2 are needed</translation>
    </message>
    <message>
        <source>%1の数が 0 です</source>
        <translation>the number of %1 is 0</translation>
    </message>
    <message>
        <source>%1 (%2): %3 を超えています</source>
        <translation>%1 %2: more than %3</translation>
    </message>
    <message>
        <source>ネットワークの入力は %1 個ですが、ファイルでは %2 個です</source>
        <translation>the network has %1 inputs, the file announces %2</translation>
    </message>
    <message>
        <source>ネットワークの出力は %1 個ですが、ファイルでは %2 個です</source>
        <translation>the network has %1 outputs, the file announces %2</translation>
    </message>
    <message>
        <source>%2 個の値の %1 パターンは表として大きすぎます</source>
        <translation>%1 patterns of %2 values make too large a pattern table</translation>
    </message>
    <message>
        <source>許容誤差の行がありません: ファイルが見出しで終わっています</source>
        <translation>the tolerance line is missing: the file ends after the header</translation>
    </message>
    <message>
        <source>許容誤差の値が %1 個です。出力ごとに 1 個、%2 個必要です</source>
        <translation>the tolerance line has %1 values, %2 are needed (one per output)</translation>
    </message>
    <message>
        <source>パターン %1 がありません: 予告された %3 個のうち %2 個でファイルが終わっています</source>
        <translation>pattern %1 is missing: the file ends after %2 of %3 announced patterns</translation>
    </message>
    <message>
        <source>パターン %1 の値が %2 個です。%3 個必要です</source>
        <translation>pattern %1 has %2 values, %3 are needed</translation>
    </message>
    <message>
        <source>パラメータファイルではありません (MAVO の印がありません)</source>
        <translation>not a parameter file (no MAVO magic)</translation>
    </message>
    <message>
        <source>途中で切れています: %1 バイト必要ですが、%2 バイトしかありません</source>
        <translation>cut off: %1 bytes needed, %2 present</translation>
    </message>
    <message>
        <source>ノードが %1 個になり、4294967295 を超えます</source>
        <translation>the network would have %1 nodes, more than 4294967295</translation>
    </message>
    <message>
        <source>重みが %1 個になり、4294967295 を超えます</source>
        <translation>the network would have %1 weights, more than 4294967295</translation>
    </message>
    <message>
        <source>大きさ %2, %3, %4 のパラメータは %1 バイトになり、4294967295 を超えます</source>
        <translation>the parameter image of sizes %2, %3, %4 would be %1 bytes, more than 4294967295</translation>
    </message>
    <message>
        <source>%1の行の前でファイルが終わっています</source>
        <translation>the file ends before the line of %1</translation>
    </message>
    <message>
        <source>%1の行が空です</source>
        <translation>the line of %1 is empty</translation>
    </message>
    <message>
        <source>%1の行の値が見出しの後に %2 個です。%3 個必要です</source>
        <translation>the line of %1 has %2 values after its label, %3 are needed</translation>
    </message>
    <message>
        <source>入力ファイルそのものです。別の結果ファイルを選んでください</source>
        <translation>is the input file itself; choose another result file</translation>
    </message>
    <message>
        <source>%1 回目で発散しました: 重みが有限の数でなくなりました (学習率 %2, %3)</source>
        <translation>diverged at epoch %1: weights are no longer finite numbers (learning rates %2, %3)</translation>
    </message>
    <message>
        <source>入力</source>
        <translation>inputs</translation>
    </message>
    <message>
        <source>中間ノード</source>
        <translation>hidden nodes</translation>
    </message>
    <message>
        <source>出力</source>
        <translation>outputs</translation>
    </message>
    <message>
        <source>パターン</source>
        <translation>patterns</translation>
    </message>
    <message>
        <source>大きさ</source>
        <translation>sizes</translation>
    </message>
    <message>
        <source>入力 %1 の重み</source>
        <translation>weights of input %1</translation>
    </message>
    <message>
        <source>中間層の閾値</source>
        <translation>hidden thresholds</translation>
    </message>
    <message>
        <source>中間ノード %1 の重み</source>
        <translation>weights of hidden node %1</translation>
    </message>
    <message>
        <source>出力層の閾値</source>
        <translation>output thresholds</translation>
    </message>
    <message>
        <source>中止しています...</source>
        <translation>stopping...</translation>
    </message>
    <message>
        <source>&apos;%1&apos; は %2 と読まれます</source>
        <translation>&apos;%1&apos; read as %2</translation>
    </message>
    <message>
        <source>平均二乗誤差: %.6g</source>
        <translation>Mean squared error: %.6g</translation>
    </message>
    <message>
        <source>一時停止中</source>
        <translation>paused</translation>
    </message>
    <message>
        <source>最大</source>
        <translation>largest</translation>
    </message>
    <message>
        <source>平均二乗</source>
        <translation>mean squared</translation>
    </message>
    <message>
        <source>この値の理由</source>
        <translation>Why this value</translation>
    </message>
    <message>
        <source>この値の理由(&amp;W)</source>
        <translation>&amp;Why this value</translation>
    </message>
    <message>
        <source>中間層か出力層のノードを選ぶと、その和の内訳が出ます</source>
        <translation>Select a hidden or output node to see what makes its sum</translation>
    </message>
    <message>
        <source>入力 %u</source>
        <translation>input %u</translation>
    </message>
    <message>
        <source>中間 %u</source>
        <translation>hidden %u</translation>
    </message>
    <message>
        <source>出力 %u</source>
        <translation>output %u</translation>
    </message>
    <message>
        <source>閾値: %.17g</source>
        <translation>threshold: %.17g</translation>
    </message>
    <message>
        <source>和: %.17g</source>
        <translation>sum: %.17g</translation>
    </message>
    <message>
        <source>出力値: %.17g</source>
        <translation>activation: %.17g</translation>
    </message>
    <message>
        <source>今の重みでは和は %.17g (最後の順伝播の後に重みが変わりました)</source>
        <translation>with the present weights the sum is %.17g (the weights changed after the last forward pass)</translation>
    </message>
    <message>
        <source>和の内訳 (活性値 × 重み、大きい順)</source>
        <translation>terms of the sum (activation × weight, largest first)</translation>
    </message>
    <message>
        <source>入力への感度 (偏微分、大きい順)</source>
        <translation>sensitivity to the inputs (partial derivative, largest first)</translation>
    </message>
    <message>
        <source>閾値</source>
        <translation>threshold</translation>
    </message>
    <message>
        <source>重みの変化を強調(&amp;C)</source>
        <translation>Highlight weight &amp;changes</translation>
    </message>
    <message>
        <source>パターン×出力の合否 (緑: 許容内, 赤: 許容外)</source>
        <translation>Patterns × outputs (green: within tolerance, red: outside)</translation>
    </message>
    <message>
        <source>パターン×出力の合否: 行をクリックするとそのパターンを入力します</source>
        <translation>Patterns × outputs: click a row to put its pattern into the inputs</translation>
    </message>
    <message>
        <source>経過をたどる: スライダーの位置の時点のネットワークを図と合否表に表示します</source>
        <translation>Replay: the diagram and the grid show the network at the slider&apos;s point of the run</translation>
    </message>
    <message>
        <source>学習 %d 回の時点のネットワーク</source>
        <translation>Network after %d epochs</translation>
    </message>
    <message>
        <source>現在のネットワーク</source>
        <translation>Current network</translation>
    </message>
    <message>
        <source>(有限でない値を含みます)</source>
        <translation>(holds values that are not finite)</translation>
    </message>
    <message>
        <source>このネットワークを使う(&amp;U)</source>
        <translation>&amp;Use this network</translation>
    </message>
    <message>
        <source>経過のネットワークを使う</source>
        <translation>Use network from the run</translation>
    </message>
    <message>
        <source>テスト付きC言語テーブルを保存(&amp;T)...</source>
        <translation>Save C Table with &amp;Tests...</translation>
    </message>
    <message>
        <source>テスト付きC言語テーブル</source>
        <translation>C Table with Tests</translation>
    </message>
    <message>
        <source>テストベクトルの数(&amp;N):</source>
        <translation>&amp;Number of test vectors:</translation>
    </message>
    <message>
        <source>入力は 0 から 1 に散らした値(&amp;S)</source>
        <translation>Inputs &amp;spread over 0 to 1</translation>
    </message>
    <message>
        <source>入力はデータファイルの先頭のパターン(&amp;D):</source>
        <translation>Inputs from the first patterns of a &amp;data file:</translation>
    </message>
    <message>
        <source>参照(&amp;B)...</source>
        <translation>&amp;Browse...</translation>
    </message>
    <message>
        <source>テストの入力が読めませんでした</source>
        <translation>The test inputs could not be read</translation>
    </message>
</context>
</TS>
