/*
 * Appends bytes to a list of fixed-size blocks that are drawn from a pool and given back to it. A
 * write fills the last block and then takes new ones; Reset, also run by the destructor, sends the
 * blocks back through their weak link to the pool. The list's lock is held for the whole of a
 * write, a reset or a copy.
 */
#include "tasks/mem_block.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "base/sprintf.h"

namespace tasks {

size_t MemBlock::Write(std::span<const uint8_t> bytes) {
  // Zero when the holder shrank data below write_idx, where a plain subtraction would wrap.
  const size_t room = data.size() > write_idx ? data.size() - write_idx : 0;
  const size_t n = std::min(room, bytes.size());
  if (n > 0) std::memcpy(data.data() + write_idx, bytes.data(), n);
  write_idx = static_cast<uint16_t>(write_idx + n);
  return n;
}

void MemBlock::Release2Pool(std::unique_ptr<MemBlock>& block) {
  if (block == nullptr) return;
  std::shared_ptr<MemBlockPool> pool = block->ownerPool.lock();
  if (pool == nullptr) return;
  block->tag = base::Value();
  if (block->data.size() == pool->block_size()) {
    pool->put(std::move(block));
    return;
  }
  // Resized by its holder: the pool only hands out blocks of its own size.
  block->ownerPool.reset();
  block->data = std::vector<uint8_t>();
}

MemBlockPool::MemBlockPool(uint16_t block_size)
    : block_size_(block_size), pool_([block_size] {
        auto b = std::make_unique<MemBlock>();
        b->data.resize(block_size);
        return b;
      }) {}

std::unique_ptr<MemBlock> MemBlockPool::Get() {
  std::unique_ptr<MemBlock> b(pool_.Get());
  b->write_idx = 0;
  b->read_idx = 0;
  b->tag = base::Value();
  // A weak link, since idle blocks holding a shared one would keep their own pool alive for ever.
  b->ownerPool = weak_from_this();
  return b;
}

std::shared_ptr<MemBlockPool> NewMemBlockPool(uint16_t block_size) {
  // With size 0 each block would take no bytes and the loop in MemBlockSyncList::Write would never
  // end.
  if (block_size == 0) throw base::FatalError("NewMemBlockPool: block size 0");
  return std::make_shared<MemBlockPool>(block_size);
}

MemBlockSyncList::MemBlockSyncList(std::shared_ptr<MemBlockPool> pool, int64_t max_size)
    : max_size_(max_size), memlst_(std::move(pool)) {}

MemBlockSyncList::~MemBlockSyncList() {
  Reset();
}

base::Result<int64_t> MemBlockSyncList::Write(std::span<const uint8_t> bytes) {
  std::unique_lock<std::shared_mutex> lock(lock_);
  const int64_t count = static_cast<int64_t>(bytes.size());
  // Refused whole, before a byte is copied: with a limit of 10 and 8 held, 3 bytes fail and 2 fit.
  if (max_size_ > 0 && size_ + count > max_size_) {
    return {0, base::Error::New(base::Sprintf(kMemBlockSizeError, max_size_))};
  }
  // With 4-byte blocks and 3 bytes in the last, a write of 6 puts 1 there, 4 in a new block and 1
  // in another.
  size_t done = 0;
  if (dlist_.Count() > 0) {
    Node* last = dlist_.fixedTail()->pre;
    done += last->Value->Write(bytes);
  }
  while (done < bytes.size()) {
    if (memlst_ == nullptr) throw base::FatalError("MemBlockSyncList: written after Close");
    std::unique_ptr<MemBlock> block = memlst_->Get();
    done += block->Write(bytes.subspan(done));
    dlist_.Append(syncx::NewDlinknodeFromPool(std::move(block)));
  }
  size_ += count;
  return {count, base::Error()};
}

void MemBlockSyncList::Reset() {
  std::unique_lock<std::shared_mutex> lock(lock_);
  while (Node* node = dlist_.RemoveFirst()) {
    MemBlock::Release2Pool(node->Value);
    // Frees a block that the pool did not take, for example because the pool is gone, so the
    // recycled node holds nothing.
    node->Value.reset();
    syncx::release2Pool(node);
  }
  size_ = 0;
}

int64_t MemBlockSyncList::Size() const {
  std::shared_lock<std::shared_mutex> lock(lock_);
  return size_;
}

void MemBlockSyncList::Close() {
  std::unique_lock<std::shared_mutex> lock(lock_);
  memlst_.reset();
}

std::vector<std::vector<uint8_t>> MemBlockSyncList::Blocks() const {
  std::vector<std::vector<uint8_t>> out;
  std::shared_lock<std::shared_mutex> lock(lock_);
  for (Node* n = dlist_.fixedHead()->next; n != dlist_.fixedTail(); n = n->next) {
    const MemBlock& b = *n->Value;
    // Bytes past write_idx may be left from an earlier use of the block.
    out.emplace_back(b.data.begin(), b.data.begin() + b.write_idx);
  }
  return out;
}

std::shared_ptr<MemBlockSyncList> NewMemBlockSyncList(std::shared_ptr<MemBlockPool> pool,
                                                      int64_t max_size) {
  return std::make_shared<MemBlockSyncList>(std::move(pool), max_size);
}

}  // namespace tasks
