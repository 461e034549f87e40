#include "tasks/mem_block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"

namespace tasks {
namespace {

std::vector<uint8_t> Bytes(size_t n, uint8_t first = 0) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i);
  return b;
}

std::vector<size_t> Fill(const MemBlockSyncList& l) {
  std::vector<size_t> out;
  for (const auto& b : l.Blocks()) out.push_back(b.size());
  return out;
}

TEST(MemBlockTest, WriteTakesWhatFits) {
  auto pool = NewMemBlockPool(4);
  std::unique_ptr<MemBlock> b = pool->Get();
  EXPECT_EQ(b->Write(Bytes(3)), 3u);
  EXPECT_EQ(b->Write(Bytes(3, 10)), 1u);
  EXPECT_EQ(b->Write(Bytes(1)), 0u);
  EXPECT_EQ(b->write_idx, 4);
  EXPECT_EQ(b->data, (std::vector<uint8_t>{0, 1, 2, 10}));
}

TEST(MemBlockTest, Release2Pool) {
  auto pool = NewMemBlockPool(8);
  {
    SCOPED_TRACE("block of the pool's size goes back");
    std::unique_ptr<MemBlock> b = pool->Get();
    b->tag = "t";
    MemBlock::Release2Pool(b);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(pool->FreeCount(), 1u);
  }
  {
    SCOPED_TRACE("a resized block is detached and stays with its holder");
    std::unique_ptr<MemBlock> b = pool->Get();
    EXPECT_EQ(pool->FreeCount(), 0u);
    b->data.resize(3);
    b->tag = "t";
    MemBlock::Release2Pool(b);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->ownerPool.expired());
    EXPECT_TRUE(b->data.empty());
    EXPECT_TRUE(b->tag.IsEmpty());
    EXPECT_EQ(pool->FreeCount(), 0u);
  }
  {
    SCOPED_TRACE("a block without a pool is left alone");
    auto b = std::make_unique<MemBlock>();
    b->data.resize(8);
    b->tag = "t";
    MemBlock::Release2Pool(b);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->tag, base::Value("t"));
    EXPECT_EQ(b->data.size(), 8u);
  }
}

TEST(MemBlockTest, PoolHandsOutCleanBlocks) {
  auto pool = NewMemBlockPool(4);
  std::unique_ptr<MemBlock> b = pool->Get();
  (void)b->Write(Bytes(4));
  b->read_idx = 2;
  MemBlock::Release2Pool(b);
  std::unique_ptr<MemBlock> again = pool->Get();
  EXPECT_EQ(again->write_idx, 0);
  EXPECT_EQ(again->read_idx, 0);
  EXPECT_TRUE(again->tag.IsEmpty());
  EXPECT_EQ(again->data.size(), 4u);
  EXPECT_EQ(again->ownerPool.lock(), pool);
  EXPECT_THROW((void)NewMemBlockPool(0), base::FatalError);
}

TEST(MemBlockSyncListTest, WritesFillTheLastBlockThenNewOnes) {
  struct Case {
    const char* name;
    uint16_t block_size;
    std::vector<size_t> writes;
    std::vector<size_t> want_fill;
  };
  const Case cases[] = {
      {"ten bytes in blocks of four", 4, {10}, {4, 4, 2}},
      {"then three more", 4, {10, 3}, {4, 4, 4, 1}},
      {"exactly one block", 4, {4}, {4}},
      {"one block and one byte", 4, {4, 1}, {4, 1}},
      {"empty write", 4, {0}, {}},
      {"small writes share a block", 8, {3, 3, 3}, {8, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemBlockSyncList l(NewMemBlockPool(c.block_size), 0);
    std::vector<uint8_t> all;
    uint8_t next = 0;
    int64_t total = 0;
    for (size_t n : c.writes) {
      const std::vector<uint8_t> b = Bytes(n, next);
      next = static_cast<uint8_t>(next + n);
      all.insert(all.end(), b.begin(), b.end());
      auto [count, err] = l.Write(b);
      EXPECT_FALSE(err) << err.Message();
      EXPECT_EQ(count, static_cast<int64_t>(n));
      total += static_cast<int64_t>(n);
    }
    EXPECT_EQ(Fill(l), c.want_fill);
    EXPECT_EQ(l.Size(), total);
    std::vector<uint8_t> joined;
    for (const auto& b : l.Blocks()) joined.insert(joined.end(), b.begin(), b.end());
    EXPECT_EQ(joined, all) << "bytes in order";
  }
}

TEST(MemBlockSyncListTest, SizeLimit) {
  struct Case {
    const char* name;
    int64_t max_size;
    size_t held;
    size_t write;
    bool want_ok;
  };
  const Case cases[] = {
      {"one byte over", 100, 90, 11, false},
      {"up to the limit", 100, 90, 10, true},
      {"no limit", 0, 90, 1000, true},
      {"negative is no limit", -1, 90, 1000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemBlockSyncList l(NewMemBlockPool(16), c.max_size);
    ASSERT_FALSE(l.Write(Bytes(c.held)).err);
    const std::vector<size_t> before = Fill(l);
    auto [count, err] = l.Write(Bytes(c.write));
    if (c.want_ok) {
      EXPECT_FALSE(err) << err.Message();
      EXPECT_EQ(count, static_cast<int64_t>(c.write));
      EXPECT_EQ(l.Size(), static_cast<int64_t>(c.held + c.write));
    } else {
      ASSERT_TRUE(err);
      EXPECT_EQ(err.Message(), "超过最大允许写入大小[100], 写入失败!");
      EXPECT_EQ(count, 0);
      EXPECT_EQ(l.Size(), static_cast<int64_t>(c.held));
      EXPECT_EQ(Fill(l), before) << "nothing written";
    }
  }
}

TEST(MemBlockSyncListTest, ResetReturnsTheBlocksForReuse) {
  auto pool = NewMemBlockPool(4);
  MemBlockSyncList l(pool, 0);
  ASSERT_FALSE(l.Write(Bytes(10)).err);
  l.Reset();
  EXPECT_EQ(l.Size(), 0);
  EXPECT_TRUE(l.Blocks().empty());
  EXPECT_EQ(pool->FreeCount(), 3u);

  ASSERT_FALSE(l.Write(Bytes(10, 50)).err);
  EXPECT_EQ(pool->FreeCount(), 0u) << "the three blocks are reused";
  EXPECT_EQ(Fill(l), (std::vector<size_t>{4, 4, 2}));
  EXPECT_EQ(l.Blocks().front(), (std::vector<uint8_t>{50, 51, 52, 53})) << "written afresh";
  EXPECT_EQ(l.Size(), 10);
}

TEST(MemBlockSyncListTest, DestroyingTheListReturnsItsBlocks) {
  auto pool = NewMemBlockPool(4);
  {
    MemBlockSyncList l(pool, 0);
    ASSERT_FALSE(l.Write(Bytes(9)).err);
  }
  EXPECT_EQ(pool->FreeCount(), 3u);
}

TEST(MemBlockSyncListTest, NoNewBlockAfterClose) {
  MemBlockSyncList l(NewMemBlockPool(4), 0);
  ASSERT_FALSE(l.Write(Bytes(2)).err);
  l.Close();
  EXPECT_THROW((void)l.Write(Bytes(5)), base::FatalError);
}

TEST(MemBlockSyncListTest, ConcurrentWritersLoseNoByte) {
  constexpr int kThreads = 4;
  constexpr int kWrites = 200;
  MemBlockSyncList l(NewMemBlockPool(7), 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&l] {
      for (int k = 0; k < kWrites; ++k) {
        EXPECT_FALSE(l.Write(Bytes(3)).err);
        (void)l.Size();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(l.Size(), kThreads * kWrites * 3);
  size_t sum = 0;
  for (size_t n : Fill(l)) sum += n;
  EXPECT_EQ(sum, static_cast<size_t>(kThreads * kWrites * 3));
}

}  // namespace
}  // namespace tasks
