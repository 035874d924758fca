// bench_train - training speed of mavo against FANN on the same networks,
// starting weights and data, measured in one process in interleaved rounds
// (mavo, FANN, mavo, FANN, ...) and printed as epochs per second.
//
//   bench_train [--data DIR] [--work DIR] [--rounds N] [--seconds S]
//               [--fann-test first|full] [--only NAME] [--mavo-only]
//               [--sigmoid libc|exact] [--threads N]
//
// --mavo-only times mavo alone (for a profiler) and prints no RESULT lines.
// --sigmoid chooses mavo's sigmoid as mavo-cli --sigmoid does (the default:
// MAVO_SIGMOID, else libc); the one in use is printed in the header.
// --threads gives mavo's run up to N threads inside each pattern, as
// mavo-cli train --threads does (the default, 0: one per CPU this process may
// use, for the networks large enough to gain from them; 1: one thread); the
// header says how many each workload takes. FANN has no threaded incremental
// training and runs on one thread.
//
// Equal work. A mavo epoch is one tolerance test followed by one training
// pass (one back-propagation step per pattern, in file order). The rules of
// the test run every pattern; mavo's test ends at the first pattern with an
// output outside its tolerance, since the training pass that follows makes
// the rest of it unobservable, so with the tolerances of -1 of the bench
// files it runs one pattern and the run trains exactly the epochs it is
// allowed. FANN's epoch does the work our epoch does: fann_run over every
// pattern, then fann_train_epoch with incremental training, learning rate
// 0.5, momentum 0, the linear error function and FANN_SIGMOID at steepness
// 0.5 in both layers, which is 1 / (1 + exp(-x)) with the derivative
// y (1 - y), as mavo's. --fann-test first gives FANN mavo's shortcut too
// (fann_run up to the first pattern outside its tolerance); the other rule is
// always measured in the same rounds and shown in the last column.
// mavo reads the training file inside NNTrainFile. The file read is taken
// out: t(k) is the time of NNTrainFile with interval k and no callback (k
// epochs), and mavo's rate is (N - 1) / (t(N) - t(1)). N is chosen per
// workload so that the N epochs of either side last at least S seconds.
#include "nn_sigmoid.h"
#include "nn_trainthreads.h"
#include "nnet.h"

#include <doublefann.h>

#include "bench_common.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kLcgMultiplier = 6364136223846793005ull;
constexpr uint64_t kLcgIncrement = 1442695040888963407ull;

struct Data {
    uint32_t numInput = 0, numOutput = 0, count = 0;
    std::vector<double> tolerances;
    std::vector<double> rows; // per pattern: the inputs, then the targets
};

// Reads a training data file: five header values, the tolerances, then the
// patterns; tokens separated by runs of comma, blank, tab, CR and LF.
bool readData(const std::string &path, Data &data)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    std::string text;
    char buf[65536];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, got);
    std::fclose(f);
    std::vector<double> values;
    const char *p = text.c_str();
    for (;;) {
        while (*p && std::strchr(", \t\r\n", *p))
            ++p;
        if (!*p)
            break;
        char *end = nullptr;
        values.push_back(std::strtod(p, &end));
        if (end == p)
            return false;
        p = end;
    }
    if (values.size() < 5)
        return false;
    data.numInput = uint32_t(values[0]);
    data.numOutput = uint32_t(values[1]);
    data.count = uint32_t(values[2]);
    const size_t width = data.numInput + data.numOutput;
    if (values.size() < 5 + data.numOutput + width * data.count)
        return false;
    data.tolerances.assign(values.begin() + 5, values.begin() + 5 + data.numOutput);
    data.rows.assign(values.begin() + 5 + data.numOutput, values.begin() + 5 + data.numOutput + width * data.count);
    return true;
}

// Writes the large generated workload: 256-256-64, 2000 patterns from a
// 64-bit LCG seeded with 12345, value = (state >> 11) / 2^53; per pattern 256
// inputs rounded to 6 decimals, then 64 targets, 1 when the value is below
// 0.5, else 0; rates 0.5 / 0.5, tolerances -1.
bool writeGenerated(const std::string &path)
{
    FILE *f = std::fopen(path.c_str(), "w");
    if (!f)
        return false;
    uint64_t state = 12345;
    auto next = [&state] {
        state = state * kLcgMultiplier + kLcgIncrement;
        return double(state >> 11) / 9007199254740992.0;
    };
    std::fprintf(f, "256,64,2000,0.5,0.5\n");
    for (int o = 0; o < 64; ++o)
        std::fprintf(f, o ? ",-1" : "-1");
    std::fprintf(f, "\n");
    for (int p = 0; p < 2000; ++p) {
        for (int i = 0; i < 256; ++i)
            std::fprintf(f, "%.6f,", next());
        for (int o = 0; o < 64; ++o)
            std::fprintf(f, o < 63 ? "%d," : "%d\n", next() < 0.5 ? 1 : 0);
    }
    return std::fclose(f) == 0;
}

// mavo's starting record: srand(1), then NNCreate's random weights.
struct Start {
    uint32_t numInput, numHidden, numOutput;
    std::vector<double> weights, thresholds;
};

Start makeStart(uint32_t in, uint32_t hidden, uint32_t out)
{
    std::srand(1);
    NNet *net = NNCreate(in, hidden, out);
    if (!net) {
        std::fprintf(stderr, "bench_train: NNCreate failed\n");
        std::exit(1);
    }
    Start s{in, hidden, out, {}, {}};
    s.weights.assign(net->weights, net->weights + size_t(hidden) * (in + out));
    s.thresholds.assign(net->thresholds, net->thresholds + hidden + out);
    NNFree(net);
    return s;
}

NNet *mavoNet(const Start &s)
{
    NNet *net = NNCreate(s.numInput, s.numHidden, s.numOutput);
    std::copy(s.weights.begin(), s.weights.end(), net->weights);
    std::copy(s.thresholds.begin(), s.thresholds.end(), net->thresholds);
    return net;
}

// Threads of mavo's runs (NNTrainFileThreads).
uint32_t gThreads = 0;

// Seconds of NNTrainFile with interval epochs (and so that many epochs),
// file read included.
double mavoSeconds(const Start &s, const std::string &path, int32_t epochs)
{
    NNet *net = mavoNet(s);
    const auto start = bench::Clock::now();
    const int32_t done = NNTrainFileThreads(net, path.c_str(), epochs, nullptr, nullptr, nullptr, gThreads, nullptr);
    const double seconds = bench::secondsSince(start);
    NNFree(net);
    if (done != epochs) {
        std::fprintf(stderr, "bench_train: mavo trained %d epochs, expected %d\n", done, epochs);
        std::exit(1);
    }
    return seconds;
}

// Puts mavo's starting weights and thresholds into FANN's network. FANN
// numbers its neurons through all layers, each layer ending in a bias neuron
// whose weight into a node plays the part of the threshold; the connection
// array lists the connections in the order of FANN's weight storage.
void loadFannWeights(struct fann *ann, const Start &s)
{
    const unsigned total = fann_get_total_connections(ann);
    std::vector<struct fann_connection> links(total);
    fann_get_connection_array(ann, links.data());
    const unsigned firstHidden = s.numInput + 1, hiddenBias = firstHidden + s.numHidden;
    const unsigned firstOutput = hiddenBias + 1;
    for (unsigned c = 0; c < total; ++c) {
        const unsigned from = links[c].from_neuron, to = links[c].to_neuron;
        double w;
        if (to >= firstHidden && to < hiddenBias) {
            const unsigned h = to - firstHidden;
            w = from == s.numInput ? s.thresholds[h] : s.weights[size_t(h) * s.numInput + from];
        } else {
            const unsigned o = to - firstOutput;
            w = from == hiddenBias ? s.thresholds[s.numHidden + o]
                                   : s.weights[size_t(s.numInput) * s.numHidden + size_t(o) * s.numHidden +
                                               (from - firstHidden)];
        }
        ann->weights[c] = w; // no bulk setter: fann_set_weight searches every connection
    }
}

struct FannSide {
    struct fann *ann = nullptr;
    struct fann_train_data *train = nullptr;
    const Data *data = nullptr;
    const Start *start = nullptr;
};

FannSide makeFann(const Data &data, const Start &s)
{
    FannSide f;
    f.data = &data;
    f.start = &s;
    f.ann = fann_create_standard(3, s.numInput, s.numHidden, s.numOutput);
    fann_set_activation_function_hidden(f.ann, FANN_SIGMOID);
    fann_set_activation_function_output(f.ann, FANN_SIGMOID);
    fann_set_activation_steepness_hidden(f.ann, 0.5);
    fann_set_activation_steepness_output(f.ann, 0.5);
    fann_set_training_algorithm(f.ann, FANN_TRAIN_INCREMENTAL);
    fann_set_train_error_function(f.ann, FANN_ERRORFUNC_LINEAR);
    fann_set_learning_rate(f.ann, 0.5f);
    fann_set_learning_momentum(f.ann, 0.0f);
    const uint32_t width = data.numInput + data.numOutput;
    f.train = fann_create_train(data.count, data.numInput, data.numOutput);
    for (uint32_t p = 0; p < data.count; ++p) {
        const double *row = &data.rows[size_t(p) * width];
        std::copy(row, row + data.numInput, f.train->input[p]);
        std::copy(row + data.numInput, row + width, f.train->output[p]);
    }
    return f;
}

void freeFann(FannSide &f)
{
    fann_destroy_train(f.train);
    fann_destroy(f.ann);
}

// FANN's tolerance test: every pattern when full, else up to the first
// pattern with an output outside its tolerance. Returns: true when all pass.
bool fannTest(FannSide &f, bool full)
{
    const Data &d = *f.data;
    bool met = true;
    for (uint32_t p = 0; p < d.count; ++p) {
        const fann_type *out = fann_run(f.ann, f.train->input[p]);
        for (uint32_t o = 0; o < d.numOutput; ++o) {
            if (std::fabs(out[o] - f.train->output[p][o]) > d.tolerances[o]) {
                met = false;
                break;
            }
        }
        if (!met && !full)
            return false;
    }
    return met;
}

// Seconds of epochs FANN epochs from mavo's starting weights.
double fannSeconds(FannSide &f, int32_t epochs, bool fullTest)
{
    loadFannWeights(f.ann, *f.start);
    const auto start = bench::Clock::now();
    int32_t done = 0;
    while (done < epochs && !fannTest(f, fullTest)) {
        fann_train_epoch(f.ann, f.train);
        ++done;
    }
    const double seconds = bench::secondsSince(start);
    if (done != epochs) {
        std::fprintf(stderr, "bench_train: FANN met the tolerances after %d epochs\n", done);
        std::exit(1);
    }
    return seconds;
}

// The largest output difference of mavo and FANN over the first patterns,
// from the same starting weights and after the same number of epochs: shows
// that both run the same network and train it the same way (FANN holds the
// derivative of an output beyond 0.01..0.99 there, so the two drift apart
// slowly once outputs saturate).
double outputDifference(FannSide &f, const std::string &path, int32_t epochs)
{
    const Data &d = *f.data;
    NNet *net = mavoNet(*f.start);
    loadFannWeights(f.ann, *f.start);
    if (epochs > 0 && NNTrainFile(net, path.c_str(), epochs, nullptr, nullptr) != epochs) {
        NNFree(net);
        return -1.0;
    }
    for (int32_t e = 0; e < epochs; ++e)
        fann_train_epoch(f.ann, f.train);
    std::vector<double> out(d.numOutput);
    double largest = 0.0;
    for (uint32_t p = 0; p < std::min<uint32_t>(d.count, 16); ++p) {
        NNRun(net, f.train->input[p], out.data());
        const fann_type *theirs = fann_run(f.ann, f.train->input[p]);
        for (uint32_t o = 0; o < d.numOutput; ++o)
            largest = std::max(largest, std::fabs(out[o] - theirs[o]));
    }
    NNFree(net);
    return largest;
}

struct Workload {
    const char *name;    // the name in the RESULT line
    const char *label;   // the name in the table
    std::string path;
    uint32_t numInput, hidden, numOutput; // the sizes of its network
};

} // namespace

int main(int argc, char **argv)
{
    std::string dataDir = MAVO_DATA_DIR, workDir = "/tmp";
    int rounds = 7;
    double target = 0.3;
    bool fullTest = true, mavoOnly = false;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool more = i + 1 < argc;
        if (arg == "--data" && more)
            dataDir = argv[++i];
        else if (arg == "--work" && more)
            workDir = argv[++i];
        else if (arg == "--rounds" && more)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--seconds" && more)
            target = std::atof(argv[++i]);
        else if (arg == "--only" && more)
            only = argv[++i];
        else if (arg == "--mavo-only")
            mavoOnly = true;
        else if (arg == "--threads" && more)
            gThreads = uint32_t(std::max(0, std::atoi(argv[++i])));
        else if (arg == "--sigmoid" && more) {
            if (!nnSigmoidChoose(argv[++i])) {
                std::fprintf(stderr, "bench_train: --sigmoid takes libc or exact\n");
                return 2;
            }
        }
        else if (arg == "--fann-test" && more) {
            const std::string mode = argv[++i];
            if (mode != "first" && mode != "full") {
                std::fprintf(stderr, "bench_train: --fann-test takes first or full\n");
                return 2;
            }
            fullTest = mode == "full";
        } else {
            std::fprintf(stderr,
                         "usage: bench_train [--data DIR] [--work DIR] [--rounds N] [--seconds S] "
                         "[--fann-test first|full] [--only NAME] [--mavo-only] [--sigmoid libc|exact] "
                         "[--threads N]\n");
            return 2;
        }
    }

    const std::string big = workDir + "/bench-256-256-64.csv";
    if ((only.empty() || only == "256-256-64") && !writeGenerated(big)) {
        std::fprintf(stderr, "bench_train: cannot write %s\n", big.c_str());
        return 1;
    }
    const std::vector<Workload> workloads = {
        {"xor", "xor 2-3-1", dataDir + "/bench-xor.csv", 2, 3, 1},
        {"iris", "iris 4-8-3", dataDir + "/bench-iris.csv", 4, 8, 3},
        {"digits", "digits 64-32-10", dataDir + "/bench-digits.csv", 64, 32, 10},
        {"256-256-64", "generated 256-256-64", big, 256, 256, 64},
    };

    bench::printMachine("bench_train");
    std::printf("training: %d interleaved rounds (mavo, FANN), each side at least %.2f s per measurement\n", rounds,
                target);
    std::printf("mavo: NNTrainFileThreads, file read taken out: eps = (N-1) / (t(N) - t(1)); sigmoid %s\n",
                nnSigmoidName());
    std::printf("mavo threads (--threads %u%s):", gThreads, gThreads == 0 ? ", automatic" : "");
    for (const Workload &w : workloads) {
        if (!only.empty() && only != w.name)
            continue;
        const NNet sizes = {w.numInput, w.hidden, w.numOutput, nullptr, nullptr, nullptr, nullptr};
        std::printf(" %s %u", w.name, NNTrainThreads(&sizes, gThreads));
    }
    std::printf("; FANN: 1 thread\n");
    std::printf("FANN %s (double): fann_run %s, then fann_train_epoch (incremental, rate 0.5, momentum 0, "
                "sigmoid steepness 0.5, linear error)\n",
                MAVO_FANN_VERSION, fullTest ? "over every pattern" : "up to the first pattern outside its tolerance");
    std::printf("columns: medians over the rounds; ratio = median of mavo eps / FANN eps per round; read ms = "
                "t(1) less one epoch,\n  the file read taken out of mavo eps; start diff = largest output "
                "difference of mavo and FANN\n  over the first 16 patterns from the same starting weights (1-ep diff: "
                "after one epoch of each)\n  %s\n",
                fullTest ? "ratio first = the ratio against FANN testing up to the first failing pattern, as mavo"
                         : "ratio full = the ratio against FANN testing every pattern in every epoch (more\n  "
                           "work than mavo's test does), measured in the same rounds");
    std::printf("\n%-22s %9s %12s %12s %8s %15s %9s %10s %10s %11s\n", "workload", "epochs N", "mavo eps",
                "FANN eps", "ratio", "ratio min..max", "read ms", "start diff", "1-ep diff",
                fullTest ? "ratio first" : "ratio full");

    std::vector<std::string> results;
    for (const Workload &w : workloads) {
        if (!only.empty() && only != w.name)
            continue;
        Data data;
        if (!readData(w.path, data)) {
            std::fprintf(stderr, "bench_train: cannot read %s\n", w.path.c_str());
            return 1;
        }
        const Start start = makeStart(data.numInput, w.hidden, data.numOutput);
        FannSide fann = makeFann(data, start);
        const double diff = mavoOnly ? 0.0 : outputDifference(fann, w.path, 0);
        const double trainedDiff = mavoOnly ? 0.0 : outputDifference(fann, w.path, 1);

        // Calibration: double N until both sides take a tenth of the target,
        // then scale it up to the target.
        int32_t n = 2;
        for (;;) {
            const double m = mavoSeconds(start, w.path, n) - mavoSeconds(start, w.path, 1);
            const double f = mavoOnly ? m : fannSeconds(fann, n, fullTest);
            const double shortest = std::min(m, f);
            if (shortest >= target / 10 || n >= (1 << 28)) {
                if (shortest < target)
                    n = int32_t(std::min(2e9, std::ceil(n * target * 1.5 / std::max(shortest, 1e-9))));
                break;
            }
            n *= 2;
        }

        // Each round: mavo, FANN, and, for the table only, FANN with a test
        // of every pattern (the other rule of the two).
        const bool other = !mavoOnly;
        std::vector<double> mavoEps, fannEps, ratios, otherRatios, reads;
        for (int r = 0; r < rounds; ++r) {
            const double one = mavoSeconds(start, w.path, 1);
            const double all = mavoSeconds(start, w.path, n);
            const double m = double(n - 1) / (all - one);
            const double f = mavoOnly ? m : double(n) / fannSeconds(fann, n, fullTest);
            if (other)
                otherRatios.push_back(m / (double(n) / fannSeconds(fann, n, !fullTest)));
            mavoEps.push_back(m);
            fannEps.push_back(f);
            ratios.push_back(m / f);
            reads.push_back(one - 1.0 / m);
        }
        freeFann(fann);
        const double ratio = bench::median(ratios);
        char range[64];
        std::snprintf(range, sizeof range, "%.2f..%.2f", *std::min_element(ratios.begin(), ratios.end()),
                      *std::max_element(ratios.begin(), ratios.end()));
        if (mavoOnly)
            std::printf("%-22s %9d %12.1f %12s %8s %15s %9.2f %10s %10s %11s\n", w.label, n, bench::median(mavoEps),
                        "-", "-", "-", bench::median(reads) * 1e3, "-", "-", "-");
        else
            std::printf("%-22s %9d %12.1f %12.1f %8.2f %15s %9.2f %10.1e %10.1e %11.2f\n", w.label, n,
                        bench::median(mavoEps), bench::median(fannEps), ratio, range, bench::median(reads) * 1e3, diff,
                        trainedDiff, bench::median(otherRatios));
        std::fflush(stdout);
        char line[256];
        std::snprintf(line, sizeof line, "RESULT %s mavo_eps=%.1f fann_eps=%.1f ratio=%.2f", w.name,
                      bench::median(mavoEps), bench::median(fannEps), ratio);
        if (!mavoOnly)
            results.push_back(line);
    }
    std::printf("\n");
    for (const std::string &line : results)
        std::printf("%s\n", line.c_str());
    return 0;
}
