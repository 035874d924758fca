// cmd_import_data.cpp - mavo-cli import-data: a spreadsheet's CSV (a header
// row of column names, one row per pattern) as a training or evaluation file.
//
// Numbers are taken as the text of their field: the file written holds the
// same text, so the engine reads the very double that atof gives for it.
// Scaled values are computed in double and written with as many significant
// digits (at most 17) as it takes to read back the same bits.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "csv_table.h"
#include "nn_output.h"
#include "nn_text.h"
#include "report.h"

namespace mavocli {

// Turns a table with a header row into the engine's text format for training or evaluation.
// importData works in a fixed order: options and file names, parsing, choice of columns, checking
// of the fields, scaling, building the texts in memory, and writing through writeOutputs at the
// end. Because of that order, bad data is refused before an output is opened. The helpers return
// an empty optional for success or a Failure, which runImportData turns into a message and an exit
// status. Column records carry the decisions about each column from the checks to the output.
static const Option kOptions[] = {
    {"output", 'o', "OUT.csv",
     "the file to write (required); with --one-hot also OUT.csv.classes, with --scale also "
     "OUT.csv.scale"},
    {"inputs", 0, "COLUMNS",
     "the input columns: names or 0-based numbers and ranges, separated by commas "
     "(sepal_length,petal_width or 0-3); default every column that is not an output"},
    {"outputs", 0, "COLUMNS", "the output columns, written the same way; default the last column"},
    {"one-hot", 0, "COLUMN",
     "a column of class names that becomes one output per class (1 for its class, 0 for the "
     "others); it is the output column unless --outputs names it among others"},
    {"classes", 0, "A,B,C", "the classes of --one-hot in output order; default their order of "
                            "first appearance"},
    {"classes-from", 0, "FILE.classes", "the classes of --one-hot as an earlier import wrote them"},
    {"scale", 0, "minmax",
     "map every input and numeric output column to [0, 1] by its smallest and largest value, "
     "and write the scaling to OUT.csv.scale"},
    {"scale-from", 0, "FILE.scale", "scale as an earlier import did (its OUT.csv.scale)"},
    {"tolerance", 0, "T[,T...]", "the tolerance of every output, or one per output (default 0.1)"},
    {"rates", 0, "W,T", "the weight rate and the threshold rate (default 0.5,0.5)"},
    {"eval", 0, nullptr,
     "write an evaluation input file (inputs only, no rates or tolerances) instead"},
    {"sep", 0, "SEP", "the separator: , or ; or tab (default: the one the header row uses)"},
    {"decimal-comma", 0, nullptr,
     "numbers have a decimal comma (1,5), as spreadsheets in many European languages save them; "
     "the separator must then be ; or tab"},
};

namespace {

// The defaults are text, like an option's value, so they pass through the same numberList check
// and are copied into the file as they stand.
constexpr char kDefaultTolerance[] = "0.1";
constexpr char kDefaultRates[] = "0.5,0.5";

// A failure of the import: the line for standard error and the exit status.
struct Failure {
    // An empty message means that the reason has already been printed; runImportData then adds
    // nothing.
    std::string message;
    // Failures of the data need no status of their own; errors in the command line set kExitUsage.
    int status = kExitFailed;
};

// One chosen column: its place in a row's fields and how its values are written. oneHot and scaled
// are never both true, since class names have no range.
struct Column {
    size_t index = 0;
    bool oneHot = false;
    bool scaled = false;
    double low = 0.0, high = 0.0; // the scaling, when scaled
};

// Strips blanks and tabs at both ends, and nothing else: a line end inside a quoted field stays.
// Text of blanks alone gives an empty string, which callers treat as a missing value.
std::string trimmed(const std::string &text)
{
    size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos)
        return {};
    size_t end = text.find_last_not_of(" \t");
    return text.substr(start, end - start + 1);
}

// Splits at commas and trims the items. Empty items are kept, so "a, b,,c" gives "a", "b", "" and
// "c", and an empty text gives one empty item, never an empty list. A column whose name holds a
// comma can therefore be chosen only by its number.
std::vector<std::string> splitList(const std::string &text)
{
    std::vector<std::string> items;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        // For the last item comma is npos; the length is then far too large and substr cuts it at
        // the end of the text.
        items.push_back(trimmed(text.substr(start, comma - start)));
        if (comma == std::string::npos)
            return items;
        start = comma + 1;
    }
}

// A decimal number as a spreadsheet writes one: sign, digits with at most one
// full stop, an exponent; no words (inf, nan), no trailing text, no blanks.
bool isNumber(const std::string &text)
{
    // Accepts "-1.5e3", ".5" and "5."; refuses ".", "1e", "1,5" and "1.5x". Checking the form
    // first matters because atof stops quietly at the first character that it cannot use.
    size_t i = 0, n = text.size();
    if (i < n && (text[i] == '+' || text[i] == '-'))
        ++i;
    size_t digits = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9')
        ++i, ++digits;
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && text[i] >= '0' && text[i] <= '9')
            ++i, ++digits;
    }
    // Digits on both sides of the full stop are counted together, so one side may be empty but not
    // both.
    if (digits == 0)
        return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            ++i;
        size_t exponent = 0;
        while (i < n && text[i] >= '0' && text[i] <= '9')
            ++i, ++exponent;
        if (exponent == 0)
            return false;
    }
    return i == n;
}

// The shortest of %.15g, %.16g and %.17g that reads back as the same double
// (17 digits always do).
std::string exactText(double value)
{
    // 0.1 is settled at 15 digits as "0.1"; one third needs 16, "0.3333333333333333". The buffer
    // has room for a sign, 17 digits, the point and an exponent.
    char buffer[40];
    for (int digits = 15; digits < 17; ++digits) {
        nnSnprintf(buffer, sizeof buffer, "%.*g", digits, value);
        double back = nnAtof(buffer);
        // Comparing the bytes, not the values, keeps the sign of a zero: -0.0 and 0.0 are equal as
        // numbers.
        if (std::memcmp(&back, &value, sizeof value) == 0)
            return buffer;
    }
    nnSnprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

// Appends the file to text, so callers pass an empty string. Reading in blocks until the end needs
// no size beforehand and so works on a pipe too; binary mode leaves the line ends to the CSV
// parser.
bool readWholeFile(const std::string &path, std::string &text, std::string &problem)
{
    std::FILE *in = std::fopen(path.c_str(), "rb");
    if (!in) {
        problem = path + ": cannot open: " + std::strerror(errno);
        return false;
    }
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
        text.append(buffer, n);
    // The stream's error flag must be read before fclose ends the stream. A short read alone could
    // be the end of the file.
    bool ok = !std::ferror(in);
    if (!ok)
        problem = path + ": cannot read: " + std::strerror(errno ? errno : EIO);
    std::fclose(in);
    return ok;
}

// How one column is named in a message: "column 3 (petal_length)".
std::string columnName(const CsvTable &table, size_t index)
{
    return "column " + std::to_string(index) + " (" + table.header.fields[index] + ")";
}

// The columns that the list names, in its order: names of the header first, then
// 0-based numbers and ranges "2-5".
std::optional<Failure> selectColumns(const CsvTable &table, const std::string &option,
                                     const std::string &list, std::vector<size_t> &columns)
{
    // Names come first, so a column headed "2" is chosen by "2" wherever it stands. If several
    // columns share a name, the leftmost is taken.
    const std::vector<std::string> &names = table.header.fields;
    for (const std::string &item : splitList(list)) {
        bool found = false;
        for (size_t c = 0; c < names.size() && !found; ++c)
            if (trimmed(names[c]) == item) {
                columns.push_back(c);
                found = true;
            }
        if (found)
            continue;
        // The search starts at 1, so a leading minus sign is not taken for a range. "2-5" gives
        // first 2 and last 5 and adds columns 2, 3, 4 and 5; a lone "3" has no dash, so last
        // equals first.
        size_t dash = item.find('-', 1);
        std::optional<uint64_t> first = parseUnsigned(item.substr(0, dash), UINT32_MAX);
        std::optional<uint64_t> last =
            dash == std::string::npos ? first : parseUnsigned(item.substr(dash + 1), UINT32_MAX);
        // Testing last against the header also bounds first and the loop below. The message lists
        // the columns with their numbers so that the user can correct the option.
        if (!first || !last || *first > *last || *last >= names.size()) {
            std::string known;
            for (size_t c = 0; c < names.size(); ++c)
                known += (c ? ", " : "") + std::to_string(c) + " " + names[c];
            return Failure{"--" + option + ": the file has no column '" + item + "' (columns: " +
                           known + ")"};
        }
        for (uint64_t c = *first; c <= *last; ++c)
            columns.push_back(size_t(c));
    }
    // Looks at the finished list, so overlaps between items are found as well: "0-2,1" names
    // column 1 twice.
    for (size_t i = 0; i < columns.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (columns[i] == columns[j])
                return Failure{"--" + option + ": " + columnName(table, columns[i]) +
                               " is named twice"};
    return std::nullopt;
}

// A file that an earlier import wrote beside its output: a header row of
// the column names header (joined by commas), then rows of as many fields.
std::optional<Failure> readSideFile(const std::string &path, const char *kind,
                                    std::initializer_list<const char *> header, CsvTable &table)
{
    std::string text, problem;
    if (!readWholeFile(path, text, problem))
        return Failure{problem};
    if (!parseCsv(text, ',', table, problem))
        return Failure{path + ":" + problem};
    // The number of columns must agree because the callers index the fields of a row by fixed
    // positions.
    if (table.header.fields.size() != header.size()) {
        std::string names;
        for (const char *name : header) {
            if (!names.empty())
                names += ',';
            names += name;
        }
        return Failure{path + ":1: not a " + kind + " file (the header is not '" + names + "')"};
    }
    return std::nullopt;
}

// The classes of a .classes file: a header row, then "output,class" rows.
std::optional<Failure> readClassesFile(const std::string &path, std::vector<std::string> &classes)
{
    CsvTable table;
    if (auto bad = readSideFile(path, ".classes", {"output", "class"}, table))
        return bad;
    // The position of a row in the file gives the class its output number; the number in the first
    // field is not consulted.
    for (const CsvRow &row : table.rows)
        classes.push_back(row.fields[1]);
    return std::nullopt;
}

// The scaling of a .scale file: a header row, then "column,minimum,maximum".
struct Scaling {
    // Scalings are matched by the column's name, not its place, so held-out data may have its
    // columns in another order.
    std::string name;
    double low, high;
};

std::optional<Failure> readScaleFile(const std::string &path, std::vector<Scaling> &scalings)
{
    CsvTable table;
    if (auto bad = readSideFile(path, ".scale", {"column", "minimum", "maximum"}, table))
        return bad;
    for (const CsvRow &row : table.rows) {
        // Checked here because the conversion below has no way to report a bad number.
        if (!isNumber(row.fields[1]) || !isNumber(row.fields[2]))
            return Failure{path + ":" + std::to_string(row.line) + ": the minimum and maximum must be numbers"};
        scalings.push_back({row.fields[0], nnAtof(row.fields[1].c_str()), nnAtof(row.fields[2].c_str())});
    }
    return std::nullopt;
}

// Numbers separated by commas, each checked; count 0 takes any count.
std::optional<Failure> numberList(const std::string &option, const std::string &text,
                                  std::vector<std::string> &values)
{
    // The values stay text so that they can be copied unchanged into the file. How many there must
    // be is the caller's business; an empty option gives one empty item, which isNumber refuses.
    values = splitList(text);
    for (const std::string &value : values)
        if (!isNumber(value))
            return Failure{"--" + option + ": '" + value + "' is not a number", kExitUsage};
    return std::nullopt;
}

// A file written beside the others; all are committed only when every one of
// them was written in full.
struct Output {
    // The text is complete before a file is opened, so no error in the data can arise halfway
    // through the writing.
    std::string path;
    std::string text;
};

// Works in two passes: first open and write each file, then commit them, or abort those opened if
// something failed.
std::optional<Failure> writeOutputs(const std::vector<Output> &outputs)
{
    std::vector<NNAtomicFile> files(outputs.size());
    // Counts the files that the second pass has to finish, by commit or by abort. A file that
    // failed to open is not counted, since there is nothing to close.
    size_t opened = 0;
    std::optional<Failure> failure;
    for (; opened < outputs.size(); ++opened) {
        // Cleared so that a failure message does not pick up the error number of an earlier call.
        errno = 0;
        if (!nnAtomicOpen(&files[opened], outputs[opened].path.c_str())) {
            failure = Failure{writeFailure(outputs[opened].path, errno)};
            break;
        }
        const std::string &text = outputs[opened].text;
        if (std::fwrite(text.data(), 1, text.size(), files[opened].stream) != text.size()) {
            failure = Failure{writeFailure(outputs[opened].path, errno)};
            // This file is open although its write failed, so it is counted to make the second
            // pass abort it. If the second of three files fails here, opened becomes 2 and files 0
            // and 1 are aborted.
            ++opened;
            break;
        }
    }
    for (size_t i = 0; i < opened; ++i) {
        // Also true after a failed commit in this same loop, so the files that follow it are
        // aborted and not committed.
        if (failure) {
            nnAtomicAbort(&files[i]);
            continue;
        }
        errno = 0;
        if (!nnAtomicCommit(&files[i]))
            failure = Failure{writeFailure(outputs[i].path, errno)};
    }
    return failure;
}

// Returns an empty optional after the files are in place and the summary is printed.
std::optional<Failure> importData(const Args &args)
{
    const std::string &dataPath = args.positional()[0];
    const std::string dataName = displayName(dataPath);
    std::optional<std::string> outPath = args.value("output");
    if (!outPath || outPath->empty())
        return Failure{"the output file is missing (-o OUT.csv)", kExitUsage};
    const bool evalFile = args.has("eval");
    std::optional<std::string> scaleMode = args.value("scale");
    std::optional<std::string> scaleFrom = args.value("scale-from");
    std::optional<std::string> oneHot = args.value("one-hot");
    if (scaleMode && *scaleMode != "minmax")
        return Failure{"--scale takes minmax, not '" + *scaleMode + "'", kExitUsage};
    if (scaleMode && scaleFrom)
        return Failure{"--scale and --scale-from exclude each other", kExitUsage};
    // Combinations of options are refused before any file is touched, and with the usage status.
    if ((args.has("classes") || args.has("classes-from")) && !oneHot)
        return Failure{"--classes and --classes-from need --one-hot", kExitUsage};
    if (args.has("classes") && args.has("classes-from"))
        return Failure{"--classes and --classes-from exclude each other", kExitUsage};
    if (evalFile && (args.has("tolerance") || args.has("rates")))
        return Failure{"an evaluation file has no tolerances or rates", kExitUsage};
    // Zero asks parseCsv to find the separator from the header row; table.separator then holds the
    // one in use.
    char separator = 0;
    if (std::optional<std::string> sep = args.value("sep")) {
        if (*sep == "," || *sep == ";")
            separator = (*sep)[0];
        else if (*sep == "tab" || *sep == "\t" || *sep == "\\t")
            separator = '\t';
        else
            return Failure{"--sep takes , or ; or tab, not '" + *sep + "'", kExitUsage};
    }
    std::vector<std::string> tolerances, rates;
    // Just the form of the numbers is checked here. Their count has to wait until the classes are
    // known, as a one-hot column may become many outputs.
    if (auto bad = numberList("tolerance", args.value("tolerance").value_or(kDefaultTolerance), tolerances))
        return bad;
    if (auto bad = numberList("rates", args.value("rates").value_or(kDefaultRates), rates))
        return bad;
    if (rates.size() != 2)
        return Failure{"--rates takes two numbers, the weight rate and the threshold rate", kExitUsage};

    // What is written, and what must never be one of the files read.
    const std::string classesPath = *outPath + ".classes", scalePath = *outPath + ".scale";
    // The side files are named after the output and listed under the same conditions as they are
    // written at the end, so a new side file must be added in both places.
    std::vector<std::string> written = {*outPath};
    if (oneHot)
        written.push_back(classesPath);
    if (scaleMode)
        written.push_back(scalePath);
    std::vector<std::string> read = {dataPath};
    for (const char *option : {"scale-from", "classes-from"})
        if (std::optional<std::string> path = args.value(option))
            read.push_back(*path);
    for (const std::string &out : written) {
        // The check prints its own message, hence the empty one here.
        if (checkOutputName(args, out) != kExitOk)
            return Failure{"", kExitUsage};
        // Checked before the data is read and for each pair of files, so a side file such as
        // OUT.csv.scale cannot replace the file given to --scale-from.
        for (const std::string &in : read)
            if (!outputIsNoInput(out, {in}))
                return Failure{"", kExitFailed};
    }

    std::string text, problem;
    if (!readWholeFile(inputPath(dataPath), text, problem))
        return Failure{problem};
    CsvTable table;
    if (!parseCsv(text, separator, table, problem))
        return Failure{dataName + ":" + problem};
    // The later steps count on at least one row: the search for a range takes its first value from
    // it.
    if (table.rows.empty())
        return Failure{dataName + ": no rows of data after the header"};
    const bool decimalComma = args.has("decimal-comma");
    // With a comma as separator, "1,5" has already been split into two fields by now. The test
    // uses the separator actually found, so it has to follow the parsing.
    if (decimalComma && table.separator == ',')
        return Failure{dataName + ": the separator is a comma, so --decimal-comma cannot tell "
                                  "the decimal commas apart (use --sep ; or --sep tab)"};

    std::vector<size_t> outputIndexes, inputIndexes;
    // The default goes through the same parser as an option: the --one-hot column if there is one,
    // otherwise the number of the last column, "4" for five columns.
    if (auto bad = selectColumns(table, "outputs",
                                 args.value("outputs").value_or(oneHot ? *oneHot
                                     : std::to_string(table.header.fields.size() - 1)),
                                 outputIndexes))
        return bad;
    std::optional<size_t> oneHotIndex;
    if (oneHot) {
        std::vector<size_t> named;
        if (auto bad = selectColumns(table, "one-hot", *oneHot, named))
            return bad;
        // The option is parsed as a list, so "a,b" or "0-1" gets this far and is refused here.
        if (named.size() != 1)
            return Failure{"--one-hot takes one column", kExitUsage};
        oneHotIndex = named[0];
        bool isOutput = false;
        for (size_t c : outputIndexes)
            isOutput = isOutput || c == *oneHotIndex;
        // Can fail only when --outputs was given without this column; the default for the outputs
        // is the one-hot column itself.
        if (!isOutput)
            return Failure{"--one-hot: " + columnName(table, *oneHotIndex) + " is not an output column"};
    }
    if (std::optional<std::string> chosen = args.value("inputs")) {
        if (auto bad = selectColumns(table, "inputs", *chosen, inputIndexes))
            return bad;
    } else {
        // Without --inputs the remaining columns become inputs in the order of the file, so the
        // overlap test below matters only when --inputs is given.
        for (size_t c = 0; c < table.header.fields.size(); ++c) {
            bool isOutput = false;
            for (size_t o : outputIndexes)
                isOutput = isOutput || o == c;
            if (!isOutput)
                inputIndexes.push_back(c);
        }
    }
    for (size_t c : inputIndexes)
        for (size_t o : outputIndexes)
            if (c == o)
                return Failure{columnName(table, c) + " is both an input and an output"};
    if (inputIndexes.empty())
        return Failure{"no input columns: the file has only the output column"};

    // The classes of the one-hot column, as given or in order of first appearance.
    std::vector<std::string> classes;
    if (std::optional<std::string> list = args.value("classes"))
        classes = splitList(*list);
    else if (std::optional<std::string> path = args.value("classes-from")) {
        if (auto bad = readClassesFile(*path, classes))
            return bad;
    }
    // Must be taken before the rows are scanned, because the scan itself adds to classes. Later it
    // tells a fixed list, where an unknown class is an error, from one that is still growing.
    const bool classesGiven = !classes.empty();
    // The index returned is also the number of the class among the one-hot outputs. The list is
    // captured by reference, so classes added during the scan are found at once.
    auto classIndex = [&](const std::string &name) -> std::optional<size_t> {
        for (size_t k = 0; k < classes.size(); ++k)
            if (classes[k] == name)
                return k;
        return std::nullopt;
    };

    // Every field checked, and the numbers of every scaled column's range.
    std::vector<Column> inputs, outputs;
    for (size_t c : inputIndexes)
        inputs.push_back({c, false, scaleMode || scaleFrom});
    for (size_t c : outputIndexes)
        outputs.push_back({c, oneHotIndex && c == *oneHotIndex, false});
    for (Column &column : outputs)
        column.scaled = !column.oneHot && (scaleMode || scaleFrom);
    // Holds pointers into inputs and outputs, so neither vector may grow from here on. Changes
    // made through it, such as the ranges, are seen by the loops that write the rows.
    std::vector<Column *> all;
    for (Column &column : inputs)
        all.push_back(&column);
    // An evaluation file contains no targets, so its output columns may be empty or hold words.
    // With --one-hot they are still checked, because the classes are needed for the count and the
    // .classes file.
    if (!evalFile || oneHotIndex)
        for (Column &column : outputs)
            all.push_back(&column);
    for (CsvRow &row : table.rows) {
        for (Column *column : all) {
            std::string &field = row.fields[column->index];
            // The field is changed in the table itself, so the later passes see the trimmed and
            // converted text without repeating this work.
            field = trimmed(field);
            std::string where = dataName + ":" + std::to_string(row.line) + ": " +
                                columnName(table, column->index) + ": ";
            if (field.empty())
                return Failure{where + "the value is missing"};
            if (column->oneHot) {
                // Rows holding b, a, b make b output 0 and a output 1 when no list was given; with
                // a given list an unknown name ends the import.
                if (!classIndex(field)) {
                    if (classesGiven)
                        return Failure{where + "the class '" + field + "' is not one of the classes given"};
                    classes.push_back(field);
                }
                continue;
            }
            // A decimal comma becomes the full stop that the training file
            // and atof need; the number is otherwise copied as it stands.
            if (decimalComma)
                for (char &c : field)
                    if (c == ',')
                        c = '.';
            // Comes after the change of decimal commas, so "1,5" is judged as "1.5" with
            // --decimal-comma and refused without it.
            if (!isNumber(field))
                return Failure{where + "'" + field + "' is not a number"};
        }
    }
    if (oneHotIndex && classes.size() < 2)
        return Failure{dataName + ": " + columnName(table, *oneHotIndex) + " holds only the class '" +
                       (classes.empty() ? std::string() : classes[0]) +
                       "'; one-hot outputs need two classes or more"};
    // A single tolerance serves for any number of outputs. Otherwise the count is that of the
    // expanded outputs: a one-hot column of three classes beside one numeric column needs four.
    if (!evalFile && tolerances.size() != 1) {
        size_t count = 0;
        for (const Column &column : outputs)
            count += column.oneHot ? classes.size() : 1;
        if (tolerances.size() != count)
            return Failure{"--tolerance: " + std::to_string(tolerances.size()) + " values for " +
                               std::to_string(count) + " outputs (give one, or one per output)",
                           kExitUsage};
    }

    // The ranges of the scaled columns.
    std::vector<Scaling> saved;
    if (scaleFrom)
        if (auto bad = readScaleFile(*scaleFrom, saved))
            return bad;
    for (Column *column : all) {
        if (!column->scaled)
            continue;
        const std::string &name = table.header.fields[column->index];
        if (scaleFrom) {
            bool found = false;
            // The search does not stop at a match, so if a name occurs twice in the file the later
            // row counts.
            for (const Scaling &scaling : saved)
                if (scaling.name == name) {
                    column->low = scaling.low;
                    column->high = scaling.high;
                    found = true;
                }
            // The pointer comparison asks whether the column belongs to outputs. In an evaluation
            // file a target column may lack a scaling because its values are not written; an input
            // column may not.
            if (!found && (!evalFile || !(column >= &outputs[0] && column < &outputs[0] + outputs.size())))
                return Failure{*scaleFrom + ": no scaling for " + columnName(table, column->index)};
            continue;
        }
        // The flag makes the first row set both ends, so no starting value can distort the range:
        // 2, 5, 3 give low 2 and high 5.
        bool first = true;
        for (const CsvRow &row : table.rows) {
            double value = nnAtof(row.fields[column->index].c_str());
            if (first || value < column->low)
                column->low = value;
            if (first || value > column->high)
                column->high = value;
            first = false;
        }
    }
    // The text of a value as it goes into the file.
    auto valueText = [](const Column &column, const std::string &field) -> std::string {
        // Unscaled numbers are returned as the text of the field and do not pass through a double,
        // which keeps them as they were written.
        if (!column.scaled)
            return field;
        double range = column.high - column.low;
        // With low 2 and high 5 a value of 3 becomes 1/3. A column of one repeated value has range
        // 0 and maps to 0, which avoids a division by zero. A range from --scale-from may give
        // results outside [0, 1].
        double value = range > 0.0 ? (nnAtof(field.c_str()) - column.low) / range : 0.0;
        return exactText(value);
    };

    size_t outputCount = 0;
    // Counts the outputs after expansion, which is what the size line, the tolerances and the
    // summary must agree on.
    for (const Column &column : outputs)
        outputCount += column.oneHot ? classes.size() : 1;
    std::string out = std::to_string(inputs.size()) + "," + std::to_string(outputCount) + "," +
                      std::to_string(table.rows.size());
    if (!evalFile) {
        // The line end here closes the size line of a training file, for example
        // "4,3,150,0.5,0.5"; the tolerances follow on a line of their own. The line end after this
        // block closes the tolerances, or the size line of an evaluation file.
        out += "," + rates[0] + "," + rates[1] + "\n";
        for (size_t k = 0; k < outputCount; ++k)
            out += (k ? "," : "") + tolerances[tolerances.size() == 1 ? 0 : k];
    }
    out += "\n";
    for (const CsvRow &row : table.rows) {
        std::string line;
        // The test for an empty line puts the commas right because a checked value is never empty.
        // There is at least one input, so the targets below can always begin with a comma.
        for (const Column &column : inputs)
            line += (line.empty() ? "" : ",") + valueText(column, row.fields[column.index]);
        for (const Column &column : outputs) {
            if (evalFile)
                break;
            const std::string &field = row.fields[column.index];
            if (column.oneHot) {
                // Dereferenced without a test: the checking loop has either found or added the
                // class of each field that gets here.
                size_t k = *classIndex(field);
                // For the second of three classes this adds ",0,1,0".
                for (size_t m = 0; m < classes.size(); ++m)
                    line += m == k ? ",1" : ",0";
                continue;
            }
            std::string value = valueText(column, field);
            double target = nnAtof(value.c_str());
            // The range is tested on the text that will be written, after scaling. With a saved
            // range of 2 to 5 a target of 6 becomes 1.33 and is refused. The negated form also
            // catches a NaN, for which both comparisons are false.
            if (!(target >= 0.0 && target <= 1.0))
                return Failure{dataName + ":" + std::to_string(row.line) + ": " +
                               columnName(table, column.index) + ": the target " + field +
                               (column.scaled ? " scales to " + value : std::string()) +
                               " is outside [0, 1], which a sigmoid output cannot reach" +
                               (column.scaled ? "" : "; scale it with --scale minmax")};
            line += "," + value;
        }
        out += line + "\n";
    }

    // The result file stands first and the side files follow. Up to this point nothing has been
    // written, so the returns above need no cleaning up.
    std::vector<Output> files = {{*outPath, out}};
    // Written for a list from --classes or --classes-from as well, so the mapping accompanies each
    // one-hot result.
    if (oneHotIndex) {
        std::string text = "output,class\n";
        for (size_t k = 0; k < classes.size(); ++k)
            text += std::to_string(k) + "," + csvField(classes[k], ',') + "\n";
        files.push_back({classesPath, text});
    }
    // Written for --scale alone; with --scale-from the ranges are already in the file that was
    // read.
    if (scaleMode) {
        std::string text = "column,minimum,maximum\n";
        // Uses the same list as the search for the ranges, so each range saved was computed. An
        // evaluation file without --one-hot saves the inputs' ranges only.
        for (const Column *column : all)
            if (column->scaled)
                text += csvField(table.header.fields[column->index], ',') + "," +
                        exactText(column->low) + "," + exactText(column->high) + "\n";
        files.push_back({scalePath, text});
    }
    if (auto bad = writeOutputs(files))
        return bad;

    std::printf("%s: %zu patterns, %zu inputs, %zu outputs%s\n", outPath->c_str(),
                table.rows.size(), inputs.size(), outputCount,
                evalFile ? " (evaluation input)" : "");
    // Runs on across the columns, as the outputs do in the file: a numeric column followed by one
    // of three classes is listed as 0 and then 1 to 3.
    size_t output = 0;
    for (const Column &column : outputs) {
        if (!column.oneHot) {
            std::printf("output %zu: %s\n", output++, table.header.fields[column.index].c_str());
            continue;
        }
        for (const std::string &name : classes)
            std::printf("output %zu: %s = %s\n", output++,
                        table.header.fields[column.index].c_str(), name.c_str());
    }
    return std::nullopt;
}

} // namespace

// Turns the result of importData into the exit status and prints a message where one is still due.
static int runImportData(const Args &args)
{
    std::optional<Failure> failure = importData(args);
    if (!failure)
        return kExitOk;
    if (failure->message.empty()) // already printed
        return failure->status;
    // Errors in the command line go through usageError, which is also given the command; failures
    // of the data or the files are printed as they stand.
    if (failure->status == kExitUsage)
        return usageError(args.command(), failure->message);
    printError(failure->message);
    return failure->status;
}

// Exactly one positional argument is taken, DATA.csv. The result is named by -o, which importData
// itself insists on.
const Command kImportDataCommand = {
    "import-data",
    runImportData,
    "DATA.csv -o OUT.csv [--inputs COLUMNS] [--outputs COLUMNS] [--one-hot COLUMN] "
    "[--classes A,B,C] [--scale minmax] [--scale-from FILE.scale] [--tolerance T] [--rates W,T] "
    "[--eval]",
    "make a training or evaluation file from a spreadsheet's CSV",
    "Reads DATA.csv as spreadsheets and pandas write it: a header row of column\n"
    "names, then one row per pattern; fields in double quotes may hold commas,\n"
    "quotes (doubled) and line ends; a UTF-8 byte-order mark and CR LF line\n"
    "ends are fine; the separator (comma, semicolon or tab) is found from the\n"
    "header row. It writes OUT.csv, a training file: the sizes and the rates,\n"
    "the tolerances, then one line per row with its inputs and its targets.\n"
    "With --eval it writes an evaluation input instead.\n"
    "\n"
    "Numbers use a full stop (or a comma, with --decimal-comma); each is copied\n"
    "as it is written, so the engine reads exactly the value that atof gives\n"
    "for the text. A target must lie in [0, 1], the range of a sigmoid output:\n"
    "scale the data with --scale minmax, which writes the smallest and largest\n"
    "value of every scaled column to OUT.csv.scale, and scale held-out data the\n"
    "same way with --scale-from.\n"
    "With --one-hot the mapping of classes to outputs is printed and written to\n"
    "OUT.csv.classes; --classes-from reads it back for held-out data.\n"
    "\n"
    "A missing value, a word in a number column, a row with another number of\n"
    "fields than the header, an unknown column and a class column of one class\n"
    "are errors with the file and line; nothing is written then. The files are\n"
    "replaced atomically, and none of them may be a file the import reads.\n"
    "DATA.csv - is standard input.\n",
    kOptions,
    1,
    1,
};

} // namespace mavocli
