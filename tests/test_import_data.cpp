// Tests of mavo-cli import-data: the CSV reader in this process, and the
// command run as a user runs it, its files compared with values computed
// here from the same texts, and a network trained and evaluated from them
// compared with the engine run in this process on the same files.
#include "cli_run.h"
#include "csv_table.h"
#include "nnet.h"
#include "paramfiles.h"
#include "test_net.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using mavotest::CliRun;
using mavotest::NetPtr;
using mavotest::TempDir;
using mavotest::fileExists;
using mavotest::listDir;
using mavotest::readFile;
using mavotest::writeFile;

namespace {

// The iris files of examples/, which the README walks through.
const std::string kExamples = std::string(MAVO_EXAMPLES) + "/";

// Runs mavo-cli in the folder dir, where the files go by their names.
CliRun runInDir(const TempDir &dir, const std::vector<std::string> &args)
{
    return mavotest::runCli(dir, args, "/dev/null", dir.path());
}

// getline drops the LF and reports no extra line after a final line end, so "a\nb\n" gives two
// elements and an empty text gives none. The line counts asserted below depend on that. A CR
// before the LF would stay in the element.
std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

// Splits at every comma and knows nothing of quotes, so it suits only rows of plain numbers and
// names without commas. An empty field in the middle is kept, but one after a trailing comma is
// lost: "1,,2" gives three fields, "1," gives one.
std::vector<std::string> fields(const std::string &line)
{
    std::vector<std::string> result;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, ',');)
        result.push_back(field);
    return result;
}

// Compares the bytes, which is stricter than ==: +0 and -0 differ, and a NaN equals a NaN of the
// same bits. A value that is off by one unit in the last place fails.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// ---- the CSV reader ----

TEST(CsvTable, ReadsWhatSpreadsheetsWrite)
{
    struct Case {
        const char *name;
        std::string text;
        char separator; // 0: detect
        char detected;
        std::vector<std::vector<std::string>> rows; // header first
        std::vector<uint64_t> lines;                // of the data rows
    };
    // The byte-order mark is a string literal of its own because a hex escape takes in every hex
    // digit that follows: written together, \xBF would swallow the "a" of the header. A text
    // without any separator, as in the one-column case, is expected to report a comma.
    const Case cases[] = {
        {"plain LF", "a,b\n1,2\n3,4\n", 0, ',', {{"a", "b"}, {"1", "2"}, {"3", "4"}}, {2, 3}},
        {"CR LF, no last line end", "a,b\r\n1,2\r\n3,4", 0, ',', {{"a", "b"}, {"1", "2"}, {"3", "4"}}, {2, 3}},
        {"byte-order mark", "\xEF\xBB\xBF" "a,b\r\n1,2\r\n", 0, ',', {{"a", "b"}, {"1", "2"}}, {2}},
        {"quoted separators, quotes and line ends",
         "name,note\n\"x, y\",\"say \"\"hi\"\"\"\n\"two\r\nlines\",\"\"\nlast,z\n", 0, ',',
         {{"name", "note"}, {"x, y", "say \"hi\""}, {"two\r\nlines", ""}, {"last", "z"}}, {2, 3, 5}},
        {"empty fields", "a,b,c\n,,\n", 0, ',', {{"a", "b", "c"}, {"", "", ""}}, {2}},
        {"semicolons found", "a;b;\"c;d\"\n1,5;2;3\n", 0, ';', {{"a", "b", "c;d"}, {"1,5", "2", "3"}}, {2}},
        {"tabs found", "a\tb\n1\t2\n", 0, '\t', {{"a", "b"}, {"1", "2"}}, {2}},
        {"separator given", "a,b;c\n1,2;3\n", ';', ';', {{"a,b", "c"}, {"1,2", "3"}}, {2}},
        {"empty lines skipped", "a,b\n\n1,2\r\n\r\n3,4\n\n", 0, ',', {{"a", "b"}, {"1", "2"}, {"3", "4"}}, {3, 5}},
        {"one column", "a\n1\n", 0, ',', {{"a"}, {"1"}}, {2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        mavocli::CsvTable table;
        std::string problem;
        ASSERT_TRUE(mavocli::parseCsv(c.text, c.separator, table, problem)) << problem;
        EXPECT_EQ(table.separator, c.detected);
        EXPECT_EQ(table.header.fields, c.rows[0]);
        // This has to stop the case on a mismatch, because the loop below uses r to index c.rows
        // and c.lines, which would be read past their ends if the reader returned too many rows.
        ASSERT_EQ(table.rows.size(), c.rows.size() - 1);
        for (size_t r = 0; r < table.rows.size(); ++r) {
            EXPECT_EQ(table.rows[r].fields, c.rows[r + 1]);
            EXPECT_EQ(table.rows[r].line, c.lines[r]);
        }
    }
}

TEST(CsvTable, RefusesBrokenQuotingAndRaggedRowsWithTheirLine)
{
    struct Case {
        std::string text;
        std::string problem;
    };
    const Case cases[] = {
        {"a,b\n1,\"open\n2,3\n", "2: a quoted field (field 2) is never closed"},
        {"a,b\n1,\"x\"y\n", "2: field 2 has text after its closing quote"},
        {"a,b\n1,2\n\"multi\nline\",2,3\n", "3: 3 fields, the header has 2"},
        {"a,b\n1,2\n3\n", "3: 1 field, the header has 2"},
        {"", "1: no header row (the file is empty)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        mavocli::CsvTable table;
        std::string problem;
        EXPECT_FALSE(mavocli::parseCsv(c.text, 0, table, problem));
        EXPECT_EQ(problem, c.problem);
    }
}

TEST(CsvTable, WrittenFieldsReadBack)
{
    // Each name after the first tests another thing that can be lost on the way: the separator,
    // the quote, spaces at the ends, a line end, and an empty text. The empty name stands last, so
    // the reader must also return a final field that has nothing in it.
    const std::vector<std::string> names = {"plain", "a, b", "say \"x\"", " padded ", "two\nlines", ""};
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i)
            text += ',';
        text += mavocli::csvField(names[i], ',');
    }
    mavocli::CsvTable table;
    std::string problem;
    // The separator is passed rather than detected, so the outcome depends on the quoting alone.
    ASSERT_TRUE(mavocli::parseCsv(text + "\n", ',', table, problem)) << problem;
    EXPECT_EQ(table.header.fields, names);
}

// ---- the command ----

// The iris examples: a sample number, four measurements, the species in
// quotes and a note column with quoted commas, quotes and a line break; a
// byte-order mark and CR LF line ends, as a spreadsheet saves them.
TEST(ImportData, IrisFromASpreadsheetTrainsAndEvaluatesAHeldOutFile)
{
    TempDir dir;
    const std::string train = kExamples + "iris-train.csv", heldOut = kExamples + "iris-heldout.csv";
    // Column numbers start at 0, so "1-4" leaves out the sample number in column 0 and takes the
    // four measurements. The species is column 5, which is why the checks below read fields[1 + c]
    // and fields[5].
    CliRun run = runInDir(dir, {"import-data", train, "--inputs", "1-4", "--one-hot", "species",
                              "--scale", "minmax", "--tolerance", "0.2", "-o", "train.csv"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "train.csv: 24 patterns, 4 inputs, 3 outputs\n"
                       "output 0: species = Iris setosa\n"
                       "output 1: species = Iris versicolor\n"
                       "output 2: species = Iris virginica\n");
    EXPECT_EQ(readFile(dir.file("train.csv.classes")),
              "output,class\n0,Iris setosa\n1,Iris versicolor\n2,Iris virginica\n");

    // Every written value against (x - min) / (max - min) of the source text,
    // computed here from the fixture's own rows.
    mavocli::CsvTable source;
    std::string problem;
    ASSERT_TRUE(mavocli::parseCsv(readFile(train), 0, source, problem)) << problem;
    double low[4], high[4];
    for (int c = 0; c < 4; ++c) {
        // Both bounds start from the first row instead of from zero; otherwise a column of
        // positive values would get a minimum of 0 that occurs in no row.
        low[c] = high[c] = std::atof(source.rows[0].fields[1 + c].c_str());
        for (const mavocli::CsvRow &row : source.rows) {
            low[c] = std::fmin(low[c], std::atof(row.fields[1 + c].c_str()));
            high[c] = std::fmax(high[c], std::atof(row.fields[1 + c].c_str()));
        }
    }
    std::vector<std::string> written = lines(readFile(dir.file("train.csv")));
    // A training file has two lines before its patterns, the counts with the rates and then the
    // tolerances, so source row r is found at written[2 + r].
    ASSERT_EQ(written.size(), 2 + source.rows.size());
    // Inputs, outputs, patterns, then the two rates, which are 0.5 unless --rates is given.
    EXPECT_EQ(written[0], "4,3,24,0.5,0.5");
    // The single value of --tolerance is repeated for each of the three outputs.
    EXPECT_EQ(written[1], "0.2,0.2,0.2");
    const char *const oneHot[] = {"1,0,0", "0,1,0", "0,0,1"};
    for (size_t r = 0; r < source.rows.size(); ++r) {
        SCOPED_TRACE("row " + std::to_string(r));
        std::vector<std::string> values = fields(written[2 + r]);
        ASSERT_EQ(values.size(), 7u);
        for (int c = 0; c < 4; ++c) {
            double x = std::atof(source.rows[r].fields[1 + c].c_str());
            // Equal bits are possible only if the tool does the same two subtractions and one
            // division in double, and writes enough digits for atof to get the same double back.
            EXPECT_TRUE(sameBits(std::atof(values[c].c_str()), (x - low[c]) / (high[c] - low[c])))
                << values[c];
        }
        const std::string &species = source.rows[r].fields[5];
        int k = species == "Iris setosa" ? 0 : species == "Iris versicolor" ? 1 : 2;
        EXPECT_EQ(values[4] + "," + values[5] + "," + values[6], oneHot[k]);
    }
    std::vector<std::string> scale = lines(readFile(dir.file("train.csv.scale")));
    // One heading and one row for each of the four inputs; the one-hot outputs have no range. Row
    // 3 therefore belongs to the third input, whose bounds are low[2] and high[2].
    ASSERT_EQ(scale.size(), 5u);
    EXPECT_EQ(scale[0], "column,minimum,maximum");
    EXPECT_EQ(scale[3].substr(0, scale[3].find(',')), "petal length (cm)");
    EXPECT_TRUE(sameBits(std::atof(fields(scale[3])[1].c_str()), low[2]));
    EXPECT_TRUE(sameBits(std::atof(fields(scale[3])[2].c_str()), high[2]));

    // The held-out rows, scaled with the training file's ranges.
    run = runInDir(dir, {"import-data", heldOut, "--inputs", "1-4", "--one-hot", "species",
                       "--classes-from", "train.csv.classes", "--scale-from", "train.csv.scale",
                       "--eval", "-o", "held.csv"});
    ASSERT_EQ(run.status, 0) << run.err;
    mavocli::CsvTable held;
    ASSERT_TRUE(mavocli::parseCsv(readFile(heldOut), 0, held, problem)) << problem;
    std::vector<std::string> heldLines = lines(readFile(dir.file("held.csv")));
    // An evaluation file has neither rates nor a tolerance line, so its six patterns follow the
    // counts directly and the first one is at index 1, not 2.
    ASSERT_EQ(heldLines.size(), 7u);
    EXPECT_EQ(heldLines[0], "4,3,6");
    std::vector<std::string> firstRow = fields(heldLines[1]);
    ASSERT_EQ(firstRow.size(), 4u);
    double x = std::atof(held.rows[0].fields[1].c_str());
    EXPECT_TRUE(sameBits(std::atof(firstRow[0].c_str()), (x - low[0]) / (high[0] - low[0])));
    // The ranges came from --scale-from, so no new ones are written. A second set taken from the
    // held-out rows would not fit the network trained on the first.
    EXPECT_FALSE(fileExists(dir.file("held.csv.scale")));

    // Trained to completion by the tool, and by the engine here: the same run.
    ASSERT_EQ(runInDir(dir, {"create", "4", "5", "3", "--seed", "1", "-o", "iris.mvo"}).status, 0);
    // Training changes iris.mvo in place; the same file is loaded below for the comparison of
    // weights and is then used by eval.
    run = runInDir(dir, {"train", "iris.mvo", "train.csv", "--quiet"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The seed must be set before NNCreate and must equal the --seed given to create. With other
    // starting weights neither the epoch count nor the trained weights could be expected to agree.
    std::srand(1);
    NetPtr reference(NNCreate(4, 5, 3));
    int32_t epochs = NNTrainFile(reference.get(), dir.file("train.csv").c_str(), 0, nullptr, nullptr);
    ASSERT_GT(epochs, 0);
    EXPECT_EQ(run.out, std::to_string(epochs) + " epochs, completed\n");
    NetPtr trained(NNLoad(dir.file("iris.mvo").c_str()));
    ASSERT_TRUE(trained);
    // A 4-5-3 network has 5 * 4 weights on the input side and 5 * 3 on the output side, 35 in all.
    for (uint32_t i = 0; i < 5 * (4 + 3); ++i)
        ASSERT_TRUE(sameBits(trained->weights[i], reference->weights[i])) << i;

    run = runInDir(dir, {"eval", "iris.mvo", "held.csv", "-o", "-"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The result is the number of patterns evaluated, the six held-out rows. The reference goes
    // through a file because its text is compared byte for byte with what eval prints for "-o -".
    ASSERT_EQ(NNEvaluateFile(reference.get(), dir.file("held.csv").c_str(),
                             dir.file("reference.txt").c_str()), 6);
    EXPECT_EQ(run.out, readFile(dir.file("reference.txt")));
}

// A small table for the option cases: two inputs, a numeric target, a class.
const char kSmall[] = "x,y,target,kind\n"
                      "0.5,-3,0.25,b\n"
                      "1e-3,7,1,a\n"
                      "2,0,0,b\n";

TEST(ImportData, OptionsChooseColumnsClassesToleranceRatesAndKind)
{
    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::string file; // what OUT.csv holds
    };
    // kSmall as a spreadsheet saves it where the decimal mark is a comma.
    const std::string semicolons = "x;y;target;kind\n0,5;-3;0,25;b\n1e-3;7;1;a\n2;0;0;b\n";
    // Unscaled numbers are expected as the source spells them, so 1e-3 stays 1e-3. Given classes
    // fix the order of the outputs: with "a,b" the kind b becomes 0,1, but in order of appearance
    // b comes first and becomes 1,0. In the scaled case y runs from -3 to 7, so 0 becomes (0 + 3)
    // / 10 = 0.3, while the target already spans 0 to 1 and keeps its values.
    const Case cases[] = {
        {"the last column is the output by default",
         {"--outputs", "2", "--inputs", "0,1"},
         "2,1,3,0.5,0.5\n0.1\n0.5,-3,0.25\n1e-3,7,1\n2,0,0\n"},
        {"outputs by name, the rest are inputs",
         {"--outputs", "target", "--inputs", "x,y", "--tolerance", "0.05", "--rates", "0.3,0.7"},
         "2,1,3,0.3,0.7\n0.05\n0.5,-3,0.25\n1e-3,7,1\n2,0,0\n"},
        {"one-hot with the classes given",
         {"--one-hot", "kind", "--classes", "a,b", "--inputs", "0,1", "--tolerance", "0.1,0.2"},
         "2,2,3,0.5,0.5\n0.1,0.2\n0.5,-3,0,1\n1e-3,7,1,0\n2,0,0,1\n"},
        {"one-hot in order of first appearance, beside a numeric output",
         {"--outputs", "target,kind", "--one-hot", "kind", "--inputs", "0-1"},
         "2,3,3,0.5,0.5\n0.1,0.1,0.1\n0.5,-3,0.25,1,0\n1e-3,7,1,0,1\n2,0,0,1,0\n"},
        {"an evaluation file has the inputs only",
         {"--outputs", "target", "--inputs", "x,y", "--eval"},
         "2,1,3\n0.5,-3\n1e-3,7\n2,0\n"},
        {"decimal commas of a semicolon file",
         {"--outputs", "target", "--inputs", "x", "--decimal-comma"},
         "1,1,3,0.5,0.5\n0.1\n0.5,0.25\n1e-3,1\n2,0\n"},
        {"scaled inputs and target",
         {"--outputs", "target", "--inputs", "y", "--scale", "minmax"},
         "1,1,3,0.5,0.5\n0.1\n0,0.25\n1,1\n0.3,0\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so that no output or side file of an earlier case can
        // satisfy a later one.
        TempDir dir;
        // The decimal-comma case needs the other spelling of the table; the expected file is still
        // written with points and commas.
        bool decimalComma = std::find(c.args.begin(), c.args.end(), "--decimal-comma") != c.args.end();
        ASSERT_TRUE(writeFile(dir.file("data.csv"), decimalComma ? semicolons : kSmall));
        std::vector<std::string> args = {"import-data", "data.csv", "-o", "out.csv"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CliRun run = runInDir(dir, args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(readFile(dir.file("out.csv")), c.file);
    }
}

TEST(ImportData, EveryNumberKeepsTheBitsThatAtofGivesItsText)
{
    // Near the ends of the double range, halfway cases and long mantissas.
    const char *const texts[] = {"0.1", "0.30000000000000004", "2.2250738585072011e-308",
                                 "4.9e-324", "1.7976931348623157e308", "-0", "+.5", "5.",
                                 "1E5", "123456789012345678901234567890",
                                 "9007199254740993", "0.1000000000000000055511151231257827"};
    std::string csv = "value,target\n";
    for (const char *text : texts)
        csv += std::string(text) + ",0\n";
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("numbers.csv"), csv));
    // Without column options the last column is the output and the rest are inputs. The target is
    // 0 in every row, which keeps it inside the permitted range.
    CliRun run = runInDir(dir, {"import-data", "numbers.csv", "-o", "out.csv"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> written = lines(readFile(dir.file("out.csv")));
    ASSERT_EQ(written.size(), 2 + std::size(texts));
    // The comparison is of texts, not of values: a number copied character for character gives
    // atof the same bits, whereas reformatting could change the spelling of "+.5" or "5." even
    // where the value survived.
    for (size_t i = 0; i < std::size(texts); ++i)
        EXPECT_EQ(fields(written[2 + i])[0], texts[i]);

    // Scaled, every value is the double of (x - min) / (max - min).
    run = runInDir(dir, {"import-data", "numbers.csv", "--inputs", "value", "--outputs", "target",
                       "--scale", "minmax", "-o", "scaled.csv"});
    ASSERT_EQ(run.status, 0) << run.err;
    written = lines(readFile(dir.file("scaled.csv")));
    // With these texts low ends as -0 and high as the largest double, so high - low stays finite.
    // The quotients reach the bottom of the range: 0.1 becomes a subnormal near 5.6e-310 and
    // 4.9e-324 underflows to 0, so the scaled output must carry subnormals exactly too.
    double low = std::atof(texts[0]), high = low;
    for (const char *text : texts) {
        low = std::fmin(low, std::atof(text));
        high = std::fmax(high, std::atof(text));
    }
    for (size_t i = 0; i < std::size(texts); ++i)
        EXPECT_TRUE(sameBits(std::atof(fields(written[2 + i])[0].c_str()),
                             (std::atof(texts[i]) - low) / (high - low)))
            << texts[i];
}

TEST(ImportData, BadDataIsNamedWithLineAndColumnAndNothingIsWritten)
{
    struct Case {
        const char *name;
        std::string csv;
        std::vector<std::string> args;
        // 1 where the data, the columns or the files are at fault, 2 where an option's own value
        // is, such as one number for --rates or a tolerance count that does not fit the outputs.
        int status;
        std::string message; // a part of standard error
    };
    const Case cases[] = {
        {"missing value", "a,b,t\n1,2,0\n1,,1\n", {}, 1, "data.csv:3: column 1 (b): the value is missing"},
        {"word in an input column", "a,b,t\n1,2,0\n1,two,1\n", {}, 1,
         "data.csv:3: column 1 (b): 'two' is not a number"},
        {"trailing text after a number", "a,b,t\n1,2x,0\n", {}, 1, "data.csv:2: column 1 (b): '2x' is not a number"},
        {"decimal comma", "a;b;t\n1,5;2;0\n", {}, 1, "data.csv:2: column 0 (a): '1,5' is not a number"},
        {"ragged row", "a,b,t\n1,2,0\n1,2\n", {}, 1, "data.csv:3: 2 fields, the header has 3"},
        {"unclosed quote", "a,b,t\n1,2,\"0\n", {}, 1, "data.csv:2: a quoted field (field 3) is never closed"},
        {"unknown column", "a,b,t\n1,2,0\n", {"--inputs", "a,c"}, 1, "--inputs: the file has no column 'c'"},
        {"range past the last column", "a,b,t\n1,2,0\n", {"--inputs", "0-5"}, 1, "no column '0-5'"},
        {"one class only", "a,kind\n1,x\n2,x\n", {"--one-hot", "kind"}, 1,
         "column 1 (kind) holds only the class 'x'; one-hot outputs need two classes or more"},
        {"a class that is not given", "a,kind\n1,x\n2,y\n", {"--one-hot", "kind", "--classes", "x,z"}, 1,
         "data.csv:3: column 1 (kind): the class 'y' is not one of the classes given"},
        {"target above 1", "a,t\n1,0\n2,5.5\n", {}, 1,
         "data.csv:3: column 1 (t): the target 5.5 is outside [0, 1], which a sigmoid output cannot "
         "reach; scale it with --scale minmax"},
        {"negative target", "a,t\n1,-0.5\n", {}, 1, "data.csv:2: column 1 (t): the target -0.5 is outside [0, 1]"},
        {"a column both input and output", "a,b,t\n1,2,0\n", {"--inputs", "a,t"}, 1,
         "column 2 (t) is both an input and an output"},
        {"no data rows", "a,t\n", {}, 1, "data.csv: no rows of data after the header"},
        {"tolerances do not match the outputs", "a,t\n1,0\n", {"--tolerance", "0.1,0.2"}, 2,
         "--tolerance: 2 values for 1 outputs"},
        {"rates need two numbers", "a,t\n1,0\n", {"--rates", "0.5"}, 2, "--rates takes two numbers"},
        {"output is the input", "a,t\n1,0\n", {"-o", "./data.csv"}, 1,
         "./data.csv: is data.csv itself, an input of this command"},
        {"decimal comma with comma separators", "a,t\n1,0\n", {"--decimal-comma"}, 1,
         "data.csv: the separator is a comma, so --decimal-comma cannot tell"},
        {"--scale takes minmax only", "a,t\n1,0\n", {"--scale", "zscore"}, 2, "--scale takes minmax"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_TRUE(writeFile(dir.file("data.csv"), c.csv));
        // An output file that exists beforehand shows whether a failing run opens or truncates it
        // before all of the input has been checked.
        ASSERT_TRUE(writeFile(dir.file("out.csv"), "old\n"));
        std::vector<std::string> args = {"import-data", "data.csv", "-o", "out.csv"};
        // The arguments of the case come last, so in the case where the output is the input its
        // "-o ./data.csv" has to take effect over "-o out.csv". The differing spelling also means
        // that comparing the two names as text would not be enough to recognise the file.
        args.insert(args.end(), c.args.begin(), c.args.end());
        CliRun run = runInDir(dir, args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(readFile(dir.file("out.csv")), "old\n");
        // This matters most where the output names the input: the source must survive the refused
        // run byte for byte.
        EXPECT_EQ(readFile(dir.file("data.csv")), c.csv);
        // A temporary file left behind, or a .classes or .scale file written before the error was
        // found, would show up in this listing.
        EXPECT_EQ(listDir(dir.path()), "data.csv\nout.csv\n") << "only the two files stay";
    }
}

} // namespace
