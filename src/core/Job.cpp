/*
 * Runs a job's work and its follow-up as separate steps, either of which may be empty.
 */
#include "Job.h"

namespace korvesta {

Job::Job(Work work, Apply apply) : m_work(std::move(work)), m_apply(std::move(apply)) {}

Job::~Job() = default;

void Job::run()
{
    if (m_work)
        m_work(*this);
}

std::unique_ptr<Job> Job::apply()
{
    return m_apply ? m_apply(isCancelled()) : nullptr;
}

void Job::cancel()
{
    m_cancel.store(true);
    if (m_onCancel)
        m_onCancel();
}

void Job::runHere(std::unique_ptr<Job> job)
{
    while (job) {
        job->run();
        // apply() returns before the assignment destroys the job it ran on.
        job = job->apply();
    }
}

} // namespace korvesta
