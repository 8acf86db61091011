/*
 * Runs posted jobs on one worker thread: post() queues a job and wakes run(), which takes jobs
 * from the front until the destructor stops it.
 */
#include "shell/command_thread.h"

namespace ovek::shell {

CommandThread::CommandThread() : worker_([this] { run(); }) {}

CommandThread::~CommandThread() {
  {
    std::lock_guard hold(mutex_);
    stopping_ = true;
    // Jobs not yet started are dropped; join() still waits for the one running.
    jobs_.clear();
  }
  wake_.notify_one();
  worker_.join();
}

void CommandThread::post(std::function<void()> job) {
  {
    std::lock_guard hold(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void CommandThread::run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock hold(mutex_);
      wake_.wait(hold, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

}  // namespace ovek::shell
