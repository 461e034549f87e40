#include "plugins/create_factory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace plugins {
namespace {

t_createfun Returning(int v) {
  return [v](const std::vector<base::Value>&) -> base::Result<base::Value> {
    return {base::Value(v), base::Error()};
  };
}

int Made(const CreateFactory& f, const std::string& name) {
  t_createfun fn = f.GetCreateFunc(name);
  if (!fn) return -1;
  base::Result<base::Value> r = fn({});
  EXPECT_FALSE(r.err);
  return static_cast<int>(r.value.AsInt());
}

TEST(CreateFactoryTest, StartsEmpty) {
  CreateFactory f;
  EXPECT_TRUE(f.RegisteredNames().empty());
  EXPECT_FALSE(f.GetCreateFunc("core.cmd"));
  EXPECT_TRUE(f.GetBean("anything").IsEmpty());
}

TEST(CreateFactoryTest, RegistersInOrder) {
  CreateFactory f;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(f.RegisterCreate("b", Returning(2)));
  EXPECT_FALSE(f.RegisterCreate("a", Returning(1)));
  EXPECT_FALSE(f.RegisterCreate("c", Returning(3)));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(f.RegisteredNames(), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(Made(f, "a"), 1);
  EXPECT_EQ(Made(f, "b"), 2);
  EXPECT_EQ(Made(f, "c"), 3);
}

TEST(CreateFactoryTest, DuplicateKeepsTheFirstAndPrintsOneLine) {
  CreateFactory f;
  ASSERT_FALSE(f.RegisterCreate("core.cmd", Returning(1)));
  testing::internal::CaptureStderr();
  base::Error err = f.RegisterCreate("core.cmd", Returning(2));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "core.cmd is registed\n");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "core.cmd is registed!");
  EXPECT_EQ(Made(f, "core.cmd"), 1);
  EXPECT_EQ(f.RegisteredNames(), (std::vector<std::string>{"core.cmd"}));
}

TEST(CreateFactoryTest, RacingRegistrationsOfOneNameKeepOne) {
  constexpr int kThreads = 8;
  CreateFactory f;
  std::atomic<int> go{0};
  std::atomic<int> accepted{0};
  std::atomic<int> winner{-1};
  std::vector<std::thread> threads;
  testing::internal::CaptureStderr();
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      go.fetch_add(1);
      while (go.load() < kThreads) std::this_thread::yield();
      if (!f.RegisterCreate("x", Returning(i))) {
        accepted.fetch_add(1);
        winner.store(i);
      }
    });
  }
  for (auto& t : threads) t.join();
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(accepted.load(), 1);
  EXPECT_EQ(Made(f, "x"), winner.load());
  std::string want;
  for (int i = 1; i < kThreads; ++i) want += "x is registed\n";
  EXPECT_EQ(printed, want) << "one whole line per refusal";
}

TEST(CreateFactoryTest, TheProcessWideFactoryIsOne) {
  EXPECT_EQ(&DefaultCreateFactory(), &DefaultCreateFactory());
}

}  // namespace
}  // namespace plugins
