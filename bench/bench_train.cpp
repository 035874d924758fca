// bench_train - training speed of mavo against FANN (double precision,
// incremental on-line training, no momentum) on the same networks and data,
// measured in one run and printed as ratios.
//
//   bench_train [DATA_DIR] [--epochs-scale X]
//
// mavo's epoch is its whole training loop: the tolerance test (one forward
// pass per pattern) and one back-propagation step per pattern. The data files
// carry tolerances of -1, so a run trains exactly the epochs it is allowed.
// FANN's epoch is fann_train_epoch with FANN_TRAIN_INCREMENTAL (one forward
// pass and one step per pattern), so mavo does one forward pass more.
#include "nnet.h"

#include <doublefann.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

struct Data {
    uint32_t numInput = 0, numOutput = 0;
    std::vector<double> rows; // inputs then targets per pattern
    uint32_t count() const { return uint32_t(rows.size() / (numInput + numOutput)); }
};

// Reads a training data file of ours (plain commas, as the shipped data has).
bool readData(const std::string &path, Data &data)
{
    FILE *f = std::fopen(path.c_str(), "r");
    if (!f)
        return false;
    unsigned in, out, n;
    double wr, tr;
    if (std::fscanf(f, "%u,%u,%u,%lf,%lf", &in, &out, &n, &wr, &tr) != 5) {
        std::fclose(f);
        return false;
    }
    data.numInput = in;
    data.numOutput = out;
    double v;
    for (unsigned o = 0; o < out; ++o)
        if (std::fscanf(f, " ,%lf", &v) != 1 && std::fscanf(f, "%lf", &v) != 1)
            break;
    data.rows.clear();
    while (std::fscanf(f, " ,%lf", &v) == 1 || std::fscanf(f, "%lf", &v) == 1)
        data.rows.push_back(v);
    std::fclose(f);
    data.rows.resize(size_t(n) * (in + out));
    return true;
}

// The large generated workload: 256-256-64, 2000 patterns from a 64-bit LCG.
void generate(Data &data, const std::string &path)
{
    data.numInput = 256;
    data.numOutput = 64;
    uint64_t state = 12345;
    auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return double(state >> 11) / 9007199254740992.0;
    };
    FILE *f = std::fopen(path.c_str(), "w");
    std::fprintf(f, "256,64,2000,0.5,0.5\n");
    for (int o = 0; o < 64; ++o)
        std::fprintf(f, o ? ",-1" : "-1");
    std::fprintf(f, "\n");
    data.rows.clear();
    char buf[32];
    for (int p = 0; p < 2000; ++p) {
        for (int i = 0; i < 256; ++i) {
            std::snprintf(buf, sizeof buf, "%.6f", next());
            data.rows.push_back(std::atof(buf));
            std::fprintf(f, "%s,", buf);
        }
        for (int o = 0; o < 64; ++o) {
            double t = next() < 0.5 ? 1.0 : 0.0;
            data.rows.push_back(t);
            std::fprintf(f, o < 63 ? "%g," : "%g\n", t);
        }
    }
    std::fclose(f);
}

double seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double mavoEpochSeconds(const std::string &path, uint32_t in, uint32_t hidden, uint32_t out, int epochs)
{
    std::srand(1);
    NNet *net = NNCreate(in, hidden, out);
    auto start = std::chrono::steady_clock::now();
    int32_t done = NNTrainFile(net, path.c_str(), epochs, nullptr, nullptr);
    double s = seconds(start);
    NNFree(net);
    if (done != epochs) {
        std::fprintf(stderr, "mavo trained %d epochs, expected %d\n", done, epochs);
        std::exit(1);
    }
    return s / epochs;
}

double fannEpochSeconds(const Data &data, uint32_t hidden, int epochs)
{
    struct fann *ann = fann_create_standard(3, data.numInput, hidden, data.numOutput);
    fann_set_activation_function_hidden(ann, FANN_SIGMOID);
    fann_set_activation_function_output(ann, FANN_SIGMOID);
    fann_set_activation_steepness_hidden(ann, 1.0);
    fann_set_activation_steepness_output(ann, 1.0);
    fann_set_training_algorithm(ann, FANN_TRAIN_INCREMENTAL);
    fann_set_learning_rate(ann, 0.5f);
    fann_set_learning_momentum(ann, 0.0f);
    fann_randomize_weights(ann, -1.0, 1.0);
    const uint32_t n = data.count(), width = data.numInput + data.numOutput;
    struct fann_train_data *train = fann_create_train(n, data.numInput, data.numOutput);
    for (uint32_t p = 0; p < n; ++p) {
        for (uint32_t i = 0; i < data.numInput; ++i)
            train->input[p][i] = data.rows[size_t(p) * width + i];
        for (uint32_t o = 0; o < data.numOutput; ++o)
            train->output[p][o] = data.rows[size_t(p) * width + data.numInput + o];
    }
    auto start = std::chrono::steady_clock::now();
    for (int e = 0; e < epochs; ++e)
        fann_train_epoch(ann, train);
    double s = seconds(start);
    fann_destroy_train(train);
    fann_destroy(ann);
    return s / epochs;
}

} // namespace

int main(int argc, char **argv)
{
    std::string dir = MAVO_DATA_DIR;
    double scale = 1.0;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--epochs-scale") && i + 1 < argc)
            scale = std::atof(argv[++i]);
        else
            dir = argv[i];
    }
    struct Workload { const char *name; std::string path; uint32_t hidden; int epochs; };
    const std::string big = "/tmp/mavo-bench-256-256-64.csv";
    std::vector<Workload> workloads = {
        {"xor 2-3-1", dir + "/bench-xor.csv", 3, 200000},
        {"iris 4-8-3", dir + "/bench-iris.csv", 8, 2000},
        {"digits 64-32-10", dir + "/bench-digits.csv", 32, 20},
        {"generated 256-256-64", big, 256, 3},
    };
    std::printf("%-22s %14s %14s %10s\n", "workload", "mavo s/epoch", "FANN s/epoch", "mavo/FANN");
    for (auto &w : workloads) {
        Data data;
        if (w.path == big)
            generate(data, big);
        else if (!readData(w.path, data)) {
            std::fprintf(stderr, "cannot read %s\n", w.path.c_str());
            return 1;
        }
        const int epochs = std::max(1, int(w.epochs * scale));
        const double m = mavoEpochSeconds(w.path, data.numInput, w.hidden, data.numOutput, epochs);
        const double f = fannEpochSeconds(data, w.hidden, epochs);
        std::printf("%-22s %14.3e %14.3e %10.2f\n", w.name, m, f, m / f);
    }
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak resident memory: %ld KiB\n", usage.ru_maxrss);
    return 0;
}
