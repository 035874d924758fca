/* nn_evalpool.h - evaluation of pattern lines on a pool of threads.
 *
 * The input is read in large blocks; the patterns of a block are parsed, run
 * and formatted on one of several threads, and the result lines are written
 * in input order. Each pattern is independent and goes through the same
 * forward pass as NNRun, so the result bytes are the same on one thread and
 * on many. Memory is bounded by the blocks in flight (a few per thread), not
 * by the size of the input.
 *
 * Lines and tokens follow the evaluation input file: a line ends with a line
 * feed (one carriage return before it is dropped), the last line may lack
 * it, tokens are separated by any run of comma, blank, tab and line feed, and
 * the first numInput tokens of a line are its inputs, converted as nnAtof
 * does (the bits of atof); further tokens are ignored.
 *
 * C-callable, no Qt: the CLI and the viewer use it alike.
 */
#ifndef MAVO_NN_EVALPOOL_H
#define MAVO_NN_EVALPOOL_H

#include <stddef.h>
#include <stdint.h>

#include "nnet.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Reads up to capacity bytes of input into buffer. A short count is fine (a
 * pipe gives what has arrived); the lines complete so far are then evaluated
 * before the next read, so results follow a slow stream line by line.
 * Returns: the bytes read, 0 at the end of the input, or -1 on a read error
 * (with errno set). */
typedef long (*NNEvalRead)(void *context, char *buffer, size_t capacity);

/* Writes length bytes of whole result lines. Called for one block at a
 * time, in input order, from whichever thread finished that block.
 * Returns: 1 when all of them were written, 0 on failure (with errno set). */
typedef int (*NNEvalWrite)(void *context, const char *text, size_t length);

/* How a run of NNEvaluateLines ended. */
typedef enum NNEvalEnd {
    NN_EVAL_COMPLETE = 0,   /* every pattern asked for was written */
    NN_EVAL_MISSING = 1,    /* the input ended before patternCount lines */
    NN_EVAL_SHORT_LINE = 2, /* line faultLine has only faultValues values */
    NN_EVAL_LONG_LINE = 3,  /* line faultLine is longer than maxLineBytes */
    NN_EVAL_READ_ERROR = 4, /* reading line faultLine failed (errorNumber) */
    NN_EVAL_WRITE_ERROR = 5,/* writing the results failed (errorNumber) */
    NN_EVAL_NO_MEMORY = 6   /* memory ran out */
} NNEvalEnd;

/* Every pattern line of the input, however many. */
#define NN_EVAL_ALL UINT64_MAX

/* One run: the caller fills the first part, NNEvaluateLines the second. */
typedef struct NNEvalLines {
    NNEvalRead read;
    void *readContext;
    /* Optional: nonzero when a read of readContext would return at once
     * (more input is waiting). After a short read the block goes on filling
     * while it says so, so that a fast pipe gives full blocks and a slow one
     * still has each line evaluated as soon as it arrives. Null: every short
     * read ends the block. */
    int (*ready)(void *readContext);
    NNEvalWrite write;
    void *writeContext;
    uint64_t patternCount; /* lines to evaluate, or NN_EVAL_ALL: until the
                              input ends. Lines after them are never parsed. */
    uint64_t firstLine;    /* the number the first line read has in the
                              caller's file (2 after a header line, 1 for a
                              stream): line numbers of faults count from it */
    size_t maxLineBytes;   /* the most bytes a line may hold before its line
                              feed (carriage return included); a longer line
                              is refused after reading at most this many
                              bytes of it. 0: no limit */
    uint32_t threads;      /* threads that parse and run patterns; 0: one per
                              CPU this process may use (NNEvalThreads(0)) */

    uint64_t evaluated;    /* patterns evaluated and written, in order */
    NNEvalEnd end;
    uint64_t faultLine;    /* the line of the fault (the line after the last
                              one for NN_EVAL_MISSING); 0 when there is none */
    uint32_t faultValues;  /* NN_EVAL_SHORT_LINE: the values the line held */
    int errorNumber;       /* NN_EVAL_READ_ERROR, NN_EVAL_WRITE_ERROR: errno */
} NNEvalLines;

/* Evaluates the pattern lines that job->read gives and writes one line per
 * pattern through job->write: the outputs as "%7.5f" separated by "," and
 * ended by "\n", exactly as NNEvaluateFile writes them. The run stops at the
 * first fault in input order; every line before it has been written, and
 * nothing after it. The weights and thresholds are not changed; the sums and
 * activations are those of the last pattern written (unchanged when none
 * was). The input is read by one thread at a time, in order, the calling
 * thread or one of the pool's.
 * Returns: 1 when the run ended with NN_EVAL_COMPLETE, else 0 (also for a
 * null record, job or callback, with job->end NN_EVAL_NO_MEMORY when job is
 * not null). */
int NNEvaluateLines(NNet *net, NNEvalLines *job);

/* The threads NNEvaluateLines uses when asked for requested (0: one per CPU
 * in this process's affinity mask, at least 1; capped at 256).
 * Returns: that number. */
uint32_t NNEvalThreads(uint32_t requested);

/* NNEvaluateFile with the patterns parsed and run on threads threads (0: one
 * per CPU, as NNEvalThreads): the same result file, byte for byte, the same
 * result and the same file left behind after a fault. */
int32_t NNEvaluateFileThreads(NNet *net, const char *inputPath, const char *resultPath,
                              uint32_t threads);

/* NNEvaluateFileThreads that says why it failed, as NNEvaluateFileReport
 * (nnet.h) does; NNEvaluateFileReport is this function on one thread. */
int32_t NNEvaluateFileThreadsReport(NNet *net, const char *inputPath, const char *resultPath,
                                    uint32_t threads, NNReadReport *report);

/* The header-less form, for a stream of pattern lines (standard input, a
 * pipe, one piece of a split input): every line of the input at inputPath is
 * a pattern line, numbered from 1; the network gives the sizes; the tokens,
 * the longest line and the bits are those of an evaluation input file. The
 * result lines go to resultPath as NNEvaluateFileThreadsReport writes them
 * (a descriptor such as /dev/stdout in place, line after line as they are
 * computed). A refused line is reported as the file form reports it, with
 * its line number in the stream ("pattern N" is then line N); every line
 * before it has been written. An empty input is no fault.
 * Returns: 1 when every line was evaluated and written, else 0; *evaluated
 * (when not null) is the number of result lines written either way. */
int NNEvaluateStreamReport(NNet *net, const char *inputPath, const char *resultPath, uint32_t threads,
                           uint64_t *evaluated, NNReadReport *report);

/* NNEvaluateStreamReport for a piece of an evaluation input file behind a
 * copy of the file's header line, as GNU parallel --header 1 gives each job
 * (or the whole file): the header is read and checked as the file form
 * checks it (the network's numbers of inputs and outputs), the lines keep
 * the numbers they have in such a file (the header is line 1), and the
 * input may end before the announced pattern count without a fault. Lines
 * after the announced count are not read, as in the file form. An input
 * without a header line is refused as an empty file is.
 * Returns: 1 when every pattern line was evaluated and written, else 0;
 * *evaluated (when not null) is the number of result lines written. */
int NNEvaluatePieceReport(NNet *net, const char *inputPath, const char *resultPath, uint32_t threads,
                          uint64_t *evaluated, NNReadReport *report);

/* One part of an evaluation input file, for processes that evaluate a file
 * together (GNU parallel on one machine, or on several that share it): its
 * whole pattern lines are the bytes [from, to) of the file, and before is
 * the number of pattern lines of the file before from. */
typedef struct NNEvalPart {
    uint64_t from;
    uint64_t to;
    uint64_t before;
} NNEvalPart;

/* Cuts the pattern lines of the evaluation input file at inputPath (a
 * regular file) into at most parts parts of about equal bytes, each of whole
 * lines (a line belongs to the part its first byte lies in), and counts the
 * lines before each, on threads threads (0: one per CPU, as NNEvalThreads):
 * one reading of the file shared by the threads. The header is checked as
 * the file form checks it. Parts that would hold no line, and parts after the
 * announced patterns (the file form never reads them), are left out; a file
 * without pattern lines gives one empty part, which the last part's check
 * then refuses as the file form does.
 * Returns: the number of parts written to out (room for parts), at least 1;
 * 0 with the report filled (the file form's refusal of the header, a file
 * that cannot be read at places: "cannot read: Illegal seek"). */
uint32_t NNEvaluatePlan(const NNet *net, const char *inputPath, uint32_t parts, uint32_t threads,
                        NNEvalPart *out, NNReadReport *report);

/* Evaluates one part of the file at inputPath, as NNEvaluatePlan gave it,
 * through the same pool and the same result lines as the file form: the
 * header is checked, lines and patterns keep their numbers in the file, a
 * refusal is the one the file form gives for that line, lines after the
 * announced count are not read, and only the last part (to the file's end)
 * can find announced patterns missing. A part whose ends are not line ends
 * of the file is refused (NN_READ_PART_MISMATCH) before anything is
 * written.
 * With into = 0 the part's result lines go to resultPath as
 * NNEvaluateStreamReport writes them, so the parts' results joined in
 * order are the file form's. With into != 0 they are written at their place
 * in the regular file resultPath (made when missing, never truncated before
 * the result's end): pattern i's line at i times the line's bytes, every
 * line being numOutput x 8 bytes long ("%7.5f" of values in [0, 1] or NaN,
 * then "," or "\n"); the part that holds the last announced pattern cuts the
 * file to the result's size. When every part has been evaluated into the
 * same file, it holds the file form's bytes; after a refused part it holds
 * some of them and is to be discarded.
 * Returns: 1 when every line of the part was evaluated and written, else 0;
 * *evaluated (when not null) is the number of result lines written. */
int NNEvaluatePartReport(NNet *net, const char *inputPath, const NNEvalPart *part, const char *resultPath,
                         int into, uint32_t threads, uint64_t *evaluated, NNReadReport *report);

#ifdef __cplusplus
}
#endif

#endif /* MAVO_NN_EVALPOOL_H */
