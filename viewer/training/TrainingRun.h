// TrainingRun.h - a training run on a thread of its own, its progress calls
// handed to the user-interface thread one at a time.
//
// The run is one call of NNTrainFileEx on the worker thread, on the record it
// is given. At every progress callback the worker copies that callback's
// figures into a CTrainingProgressCall, hands it to the user-interface thread
// (the ProgressCall signal, queued) and waits until Answer() gives the
// callback's result; only then does the engine go on. So between Answer() and
// the next ProgressCall the worker owns the record and nothing else may touch
// it, while during a ProgressCall (until Answer) the record stands still at
// that callback's epoch and the user-interface thread may read and change it.
// Every bit of the run is that of the same call made on one thread: the
// engine neither knows nor cares which thread calls it.
#ifndef MAVO_VIEWER_TRAINING_TRAININGRUN_H
#define MAVO_VIEWER_TRAINING_TRAININGRUN_H

#include <QByteArray>
#include <QObject>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "nn_report.h"
#include "nnet.h"

class QThread;

// The figures of one progress callback, a copy of the engine's.
struct CTrainingProgressCall {
    int32_t epochs = 0;
    NNTrainStats stats{};                 // failedPerOutput is null here
    std::vector<uint32_t> failedPerOutput; // per output, when the run gathers them
};

class CTrainingRun final : public QObject {
    Q_OBJECT

public:
    // stats: the figures NNTrainFileEx fills (may be null), with
    // numOutput counts behind failedPerOutput when that is set.
    // report: filled as NNTrainFileReport fills it (may be null); read it
    // once Finished.
    CTrainingRun(NNet *net, QByteArray path, int32_t interval, NNTrainStats *stats, uint32_t numOutput,
                 NNReadReport *report = nullptr);
    // Waits for the worker; a run still waiting for an answer is told to stop.
    ~CTrainingRun() override;

    void Start();
    // The result of the callback behind the last ProgressCall: nonzero to go
    // on, 0 to stop. Call it once per ProgressCall.
    void Answer(int goOn);

    bool Finished() const { return m_finished; }
    // NNTrainFileEx's result, once Finished.
    int32_t Result() const { return m_result; }

signals:
    // On the user-interface thread; the worker waits for Answer().
    void ProgressCall(const CTrainingProgressCall &call);
    // On the user-interface thread, after the worker has ended.
    void Done();

private:
    static int Callback(NNet *net, int32_t epochs, void *context);

    NNet *m_net;
    QByteArray m_path;
    int32_t m_interval;
    NNTrainStats *m_stats;
    uint32_t m_numOutput;
    NNReadReport *m_report;
    QThread *m_thread = nullptr;

    std::mutex m_mutex;
    std::condition_variable m_answered;
    bool m_haveAnswer = false;
    bool m_stopping = false; // the owner is going: every callback stops
    int m_answer = 1;
    bool m_finished = false;
    int32_t m_result = -1;
};

#endif // MAVO_VIEWER_TRAINING_TRAININGRUN_H
