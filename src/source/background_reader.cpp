#include "source/background_reader.h"

#include <chrono>

namespace source {
namespace {

constexpr size_t kBlock = 64 * 1024;
// How long one read may wait before the thread looks at the stop flag again.
constexpr base::Duration kReadWait = 200 * base::kMillisecond;

}  // namespace

EventFunc BackgroundReader::Events() {
  return [this](const SourceEvent& e) {
    ReadItem item;
    item.kind = ReadItem::Kind::kEvent;
    item.event = e;
    Push(std::move(item));
  };
}

void BackgroundReader::Start(ByteSource& src) {
  src_ = &src;
  thread_ = std::thread([this, &src] { Run(src); });
}

void BackgroundReader::Push(ReadItem item) {
  std::unique_lock<std::mutex> lock(mu_);
  if (item.kind == ReadItem::Kind::kData) {
    // Keeps memory bounded when the owner falls behind; events are never held back.
    cv_.wait(lock, [this] { return stopping_ || queued_bytes_ < max_queued_; });
    queued_bytes_ += item.data.size();
  }
  queue_.push_back(std::move(item));
  cv_.notify_all();
}

void BackgroundReader::Run(ByteSource& src) {
  std::vector<uint8_t> buf(kBlock);
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (stopping_) return;
    }
    ReadResult r = src.Read(buf, kReadWait);
    if (r.status == ReadStatus::kData) {
      ReadItem item;
      item.data.assign(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(r.n));
      Push(std::move(item));
    } else if (r.status == ReadStatus::kEnd) {
      ReadItem item;
      item.kind = ReadItem::Kind::kEnd;
      item.err = std::move(r.err);
      Push(std::move(item));
      return;
    }
  }
}

std::optional<ReadItem> BackgroundReader::Next(base::Duration wait) {
  std::unique_lock<std::mutex> lock(mu_);
  if (!cv_.wait_for(lock, std::chrono::nanoseconds(wait), [this] { return !queue_.empty(); })) {
    return std::nullopt;
  }
  ReadItem item = std::move(queue_.front());
  queue_.pop_front();
  if (item.kind == ReadItem::Kind::kData) queued_bytes_ -= item.data.size();
  cv_.notify_all();
  return item;
}

void BackgroundReader::Stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  src_->Cancel();
  thread_.join();
}

}  // namespace source
