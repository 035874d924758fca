// nn_team.h - a few threads that run one short job together, again and
// again: the calling thread and the team's own threads each run the job
// with their member number, and the call returns once every member has
// finished it. Between jobs the team's threads wait by spinning on a
// generation counter for a while, since the next job usually comes within
// microseconds; when none comes (a progress callback, the end of a run) they
// park on a condition variable. No lock is taken while jobs follow each
// other.
//
// Internal to the engine. One team serves one caller at a time.
#ifndef MAVO_NN_TEAM_H
#define MAVO_NN_TEAM_H

#include <cstdint>

// Every function is out of line, and the header names no type of the
// standard library's threads: the team serves loops compiled with more than
// one instruction set, and an inline function instantiated in each of them
// could be linked from a build the processor cannot run.
class NNTeam {
public:
    typedef void (*Job)(void *context, uint32_t member);

    // The most members a team has.
    static constexpr uint32_t kMaxMembers = 64;

    NNTeam();
    NNTeam(const NNTeam &) = delete;
    NNTeam &operator=(const NNTeam &) = delete;
    // Stops the team's threads and waits for them.
    ~NNTeam();

    // Starts members - 1 threads (members at most kMaxMembers), once.
    // Returns: the members of the team, the caller included: fewer than
    // asked when a thread could not be started, 1 when none could.
    uint32_t start(uint32_t members);
    uint32_t members() const;

    // Runs job(context, m) for every member m, member 0 on the calling
    // thread, and returns when all have returned. Everything the caller wrote
    // before the call is seen by every member, and everything the members
    // wrote is seen by the caller after it.
    void run(Job job, void *context);

    // Inside a job, called by every member alike (the same number of times
    // in each job): returns once every member has reached its matching call.
    // Everything a member wrote before the call is seen by every member after
    // it. Much cheaper than a new job: each member only marks how far it
    // got and reads how far the others got.
    void meet(uint32_t member);

private:
    struct State;
    State *m_state;
};

#endif
