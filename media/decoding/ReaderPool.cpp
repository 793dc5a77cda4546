// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "ReaderPool.h"

#include <algorithm>
#include <system_error>

#include "Report.h"

namespace mc {
namespace {

constexpr std::chrono::milliseconds kEndWait{1000};

double seconds(ReaderPool::Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

std::shared_ptr<ReaderPool> ReaderPool::start(int threads, Clock::duration stuckAfter) {
  std::shared_ptr<ReaderPool> pool(new ReaderPool(std::max(threads, 1), stuckAfter));
  for (std::size_t i = 0; i < pool->slots_.size(); ++i) {
    try {
      pool->threads_.emplace_back([pool, i] { pool->run(i); });
    } catch (const std::system_error& e) {
      report("cannot start a thread to read clips: %s", e.what());
      break;
    }
  }
  if (pool->threads_.empty()) return nullptr;
  const std::lock_guard<std::mutex> lock(pool->lock_);
  pool->slots_.resize(pool->threads_.size());
  return pool;
}

ReaderPool::ReaderPool(int threads, Clock::duration stuckAfter)
    : stuckAfter_(stuckAfter), slots_(static_cast<std::size_t>(threads)) {}

ReaderPool::~ReaderPool() {
  // Reached once every thread has let go: all have ended or were left.
  for (std::thread& t : threads_)
    if (t.joinable()) t.detach();
}

void ReaderPool::stop() {
  std::unique_lock<std::mutex> lock(lock_);
  quit_ = true;
  changed_.notify_all();
  const bool ended = changed_.wait_for(lock, kEndWait, [&] { return running_ == 0; });
  lock.unlock();
  if (!ended) report("a thread reading a clip is stuck; leaving it behind");
  for (std::thread& t : threads_) {
    if (!t.joinable()) continue;
    if (ended) {
      t.join();
    } else {
      t.detach();
    }
  }
}

bool ReaderPool::stuck(const Slot& s, Clock::time_point now) const {
  return s.reading && now - s.since >= stuckAfter_;
}

int ReaderPool::stuckReads() {
  const std::lock_guard<std::mutex> lock(lock_);
  const Clock::time_point now = Clock::now();
  return static_cast<int>(
      std::count_if(slots_.begin(), slots_.end(), [&](const Slot& s) { return stuck(s, now); }));
}

std::shared_ptr<ClipReader> ReaderPool::read(std::shared_ptr<SoundFile> clip, bool isAlert,
                                             std::function<void()> onSound) {
  std::unique_lock<std::mutex> lock(lock_);
  const Clock::time_point now = Clock::now();
  int stuckCount = 0;
  const Slot* stuckOnThisFile = nullptr;
  for (const Slot& s : slots_) {
    if (!stuck(s, now)) continue;
    ++stuckCount;
    if (s.file == clip->id()) stuckOnThisFile = &s;
  }
  const int cap = static_cast<int>(slots_.size()) - (isAlert ? 0 : 1);
  // Without a stuck read nothing is refused, even a pool of one thread.
  if (stuckOnThisFile != nullptr || (stuckCount > 0 && stuckCount >= cap)) {
    if (!saidStuck_) {
      if (stuckOnThisFile != nullptr) {
        report("cannot play %s: reading it has been stuck for %.1f s", clip->path().c_str(),
               seconds(now - stuckOnThisFile->since));
      } else {
        report("cannot play %s: reads of %d other files are stuck", clip->path().c_str(),
               stuckCount);
      }
    }
    saidStuck_ = true;
    return nullptr;
  }
  auto reader = std::make_shared<ClipReader>(std::move(clip), weak_from_this(), std::move(onSound));
  reader->enqueue();
  queue_.push_back(reader);
  lock.unlock();
  changed_.notify_one();
  return reader;
}

void ReaderPool::schedule(const std::shared_ptr<ClipReader>& reader) {
  {
    const std::lock_guard<std::mutex> lock(lock_);
    queue_.push_back(reader);
  }
  // Signalled with the lock let go, so that the thread woken need not wait
  // for it at once.
  changed_.notify_one();
}

std::shared_ptr<ClipReader> ReaderPool::nextJob() {
  for (auto it = queue_.begin(); it != queue_.end();) {
    std::shared_ptr<ClipReader> reader = it->lock();
    if (!reader || reader->cancelled()) {
      it = queue_.erase(it);  // let go of meanwhile: nothing to read
      continue;
    }
    const bool fileBusy = std::any_of(slots_.begin(), slots_.end(), [&](const Slot& s) {
      return s.reading && s.file == reader->file();
    });
    if (!fileBusy) {
      queue_.erase(it);
      return reader;
    }
    ++it;
  }
  return nullptr;
}

void ReaderPool::run(std::size_t slot) {
  std::unique_lock<std::mutex> lock(lock_);
  ++running_;
  for (;;) {
    std::shared_ptr<ClipReader> job;
    changed_.wait(lock, [&] { return quit_ || (job = nextJob()) != nullptr; });
    if (quit_) break;
    Slot& mine = slots_[slot];
    mine.reading = true;
    mine.file = job->file();
    mine.since = Clock::now();
    job->dequeued();
    lock.unlock();
    // Every piece read is progress: only a single read that hangs is stuck.
    while (job->readPiece()) {
      const std::lock_guard<std::mutex> relock(lock_);
      mine.since = Clock::now();
    }
    lock.lock();
    const bool wasStuck = stuck(mine, Clock::now());
    mine.reading = false;
    if (wasStuck) saidStuck_ = false;  // the next time is a new story
    // No one else is woken: a job left queued because this thread read its
    // file is taken by this thread itself, at the top of the loop.
    lock.unlock();
    job.reset();  // the last share of a reader let go of closes its file here
    lock.lock();
  }
  --running_;
  changed_.notify_all();
}

}  // namespace mc
