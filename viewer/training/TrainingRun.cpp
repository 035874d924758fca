// TrainingRun.cpp - the worker thread of a training run.
#include "training/TrainingRun.h"

#include <QThread>

// Runs one training call on a worker thread and relays its progress to the thread this object
// lives in. Callback queues ProgressCall and blocks until Answer supplies the return value; when
// the engine returns, a queued lambda stores the result and emits Done. m_mutex guards the answer
// and stop flags, and net, stats and report are used by the worker but not freed here.
CTrainingRun::CTrainingRun(NNet *net, QByteArray path, int32_t interval, NNTrainStats *stats, uint32_t numOutput,
                           NNReadReport *report)
    : m_net(net), m_path(std::move(path)), m_interval(interval), m_stats(stats), m_numOutput(numOutput),
      m_report(report)
{
}

CTrainingRun::~CTrainingRun()
{
    if (!m_thread)
        return;
    {
        // m_answer releases a callback already waiting, m_stopping ends later ones at once. The
        // lock must be gone before wait(), as the worker needs the mutex to wake.
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        m_answer = 0;
        m_haveAnswer = true;
        m_answered.notify_one();
    }
    m_thread->wait();
    delete m_thread;
}

void CTrainingRun::Start()
{
    m_thread = QThread::create([this] {
        const int32_t result =
            NNTrainFileReport(m_net, m_path.constData(), m_interval, Callback, this, m_stats, m_report);
        QMetaObject::invokeMethod(
            this,
            [this, result] {
                // Runs on the object's thread, so the worker has ended before Done is emitted.
                m_thread->wait();
                m_result = result;
                m_finished = true;
                emit Done();
            },
            Qt::QueuedConnection);
    });
    m_thread->start();
}

void CTrainingRun::Answer(int goOn)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_answer = goOn;
    m_haveAnswer = true;
    m_answered.notify_one();
}

int CTrainingRun::Callback(NNet *net, int32_t epochs, void *context)
{
    (void)net;
    auto *run = static_cast<CTrainingRun *>(context);
    CTrainingProgressCall call;
    call.epochs = epochs;
    if (run->m_stats) {
        call.stats = *run->m_stats;
        call.stats.failedPerOutput = nullptr;
        if (run->m_stats->failedPerOutput)
            call.failedPerOutput.assign(run->m_stats->failedPerOutput,
                                        run->m_stats->failedPerOutput + run->m_numOutput);
    }
    {
        const std::lock_guard<std::mutex> lock(run->m_mutex);
        if (run->m_stopping)
            return 0;
        // Cleared before the signal is queued; clearing it later could erase a quick Answer and
        // leave the worker waiting forever.
        run->m_haveAnswer = false;
    }
    QMetaObject::invokeMethod(
        run, [run, call = std::move(call)] { emit run->ProgressCall(call); }, Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(run->m_mutex);
    // The predicate covers an Answer that came before the wait, and spurious wakeups.
    run->m_answered.wait(lock, [run] { return run->m_haveAnswer; });
    return run->m_answer;
}
