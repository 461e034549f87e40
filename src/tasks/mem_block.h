// A locked byte stream kept as a chain of fixed-size blocks taken from a block pool, with
// an optional limit on the bytes it holds.
//
//   auto list = tasks::NewMemBlockSyncList(tasks::NewMemBlockPool(4096), 1 << 20);
//   auto [n, err] = list->Write(bytes);  // err: the limit was reached, nothing written
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/value.h"
#include "sync/dlinklist.h"
#include "sync/object_pool.h"

namespace tasks {

inline constexpr std::string_view kMemBlockSizeError = "超过最大允许写入大小[%d], 写入失败!";

class MemBlockPool;

// One block; belongs to one holder at a time (a list, under its lock, or a pool).
struct MemBlock {
  uint16_t write_idx = 0;  // bytes written into data
  uint16_t read_idx = 0;   // bytes consumed from data
  std::vector<uint8_t> data;
  base::Value tag;
  // Weak: the pool keeps its free blocks, so a strong link back would keep both alive.
  std::weak_ptr<MemBlockPool> ownerPool;

  // Copies as many bytes as fit between write_idx and the end of data; returns the count.
  size_t Write(std::span<const uint8_t> bytes);

  // Without a pool nothing happens. Otherwise the tag is emptied and a block whose data has
  // the pool's block size goes back to the pool (`block` becomes null); a block of another
  // size is detached instead (no pool, no data) and stays with the caller.
  static void Release2Pool(std::unique_ptr<MemBlock>& block);
};

// Safe for use from any thread. Made by NewMemBlockPool only.
class MemBlockPool : public std::enable_shared_from_this<MemBlockPool> {
 public:
  explicit MemBlockPool(uint16_t block_size);  // use NewMemBlockPool
  MemBlockPool(const MemBlockPool&) = delete;
  MemBlockPool& operator=(const MemBlockPool&) = delete;

  uint16_t block_size() const { return block_size_; }
  // A block of block_size bytes with nothing written or read and no tag.
  std::unique_ptr<MemBlock> Get();
  // Blocks waiting in the pool.
  size_t FreeCount() const { return pool_.FreeCount(); }

 private:
  friend struct MemBlock;
  void put(std::unique_ptr<MemBlock> block) { pool_.Put(block.release()); }

  const uint16_t block_size_;
  syncx::ObjectPool<MemBlock> pool_;
};

// Throws base::FatalError for a block size of 0: no byte would ever fit.
std::shared_ptr<MemBlockPool> NewMemBlockPool(uint16_t block_size);

// Safe for use from any thread.
class MemBlockSyncList {
 public:
  // `max_size` 0 or less: no limit.
  MemBlockSyncList(std::shared_ptr<MemBlockPool> pool, int64_t max_size);
  ~MemBlockSyncList();
  MemBlockSyncList(const MemBlockSyncList&) = delete;
  MemBlockSyncList& operator=(const MemBlockSyncList&) = delete;

  // Appends all the bytes, filling the last block first and then new blocks from the
  // pool; returns the count. When they would take the list past max_size nothing is
  // written and the error says so. Writing a new block after Close throws
  // base::FatalError.
  base::Result<int64_t> Write(std::span<const uint8_t> bytes);
  // Empties the list, giving every block back to its pool.
  void Reset();
  // Bytes held in all blocks.
  int64_t Size() const;
  // Lets go of the pool; the list must not be written afterwards.
  void Close();

  int64_t max_size() const { return max_size_; }
  // The bytes written into each block, oldest first.
  std::vector<std::vector<uint8_t>> Blocks() const;

 private:
  using Node = syncx::DLinkNode<std::unique_ptr<MemBlock>>;

  const int64_t max_size_;
  mutable std::shared_mutex lock_;
  int64_t size_ = 0;                      // guarded by lock_
  std::shared_ptr<MemBlockPool> memlst_;  // guarded by lock_
  // guarded by lock_; mutable because the list's walking accessors are not const
  mutable syncx::DLinklist<std::unique_ptr<MemBlock>> dlist_;
};

std::shared_ptr<MemBlockSyncList> NewMemBlockSyncList(std::shared_ptr<MemBlockPool> pool,
                                                      int64_t max_size);

}  // namespace tasks
